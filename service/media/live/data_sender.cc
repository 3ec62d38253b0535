#include "service/media/live/data_sender.h"

#include "base/logging.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/live/private_road/private_data_sender_impl.h"
#include "service/media/live/rtp_data_sender_impl.h"

namespace media {

// static
scoped_refptr<DataSender> DataSender::Create(LiveEventHandler* handler, int32_t protocol) {
  if (protocol == kProtocolRtp)
    return scoped_refptr<DataSender>(new RTPDataSenderImpl(handler));
  // The private road reports everything through its handler; without one it cannot run.
  if (!handler) {
    LOG(ERROR) << "no event handler for the data sender of protocol " << protocol;
    return nullptr;
  }
  return scoped_refptr<DataSender>(new PrivateDataSenderImpl(handler));
}

}  // namespace media
