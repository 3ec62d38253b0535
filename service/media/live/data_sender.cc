#include "service/media/live/data_sender.h"

#include "base/logging.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/live/rtp_data_sender_impl.h"

namespace media {

// static
scoped_refptr<DataSender> DataSender::Create(LiveEventHandler* handler, int32_t protocol) {
  if (protocol == kProtocolRtp)
    return scoped_refptr<DataSender>(new RTPDataSenderImpl(handler));
  LOG(INFO) << "no data sender for protocol " << protocol;
  return nullptr;
}

}  // namespace media
