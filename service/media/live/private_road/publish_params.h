// Where the private publisher publishes: the upload-address service's answer, handed from the
// resolver to the publish connection by value.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_PARAMS_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_PARAMS_H_

#include <cstdint>
#include <string>

#include "net/address_list.h"

namespace media {

struct PublishParams {
  // The decimal value of the stream id text's leading digits.
  int32_t stream_number = 0;
  // Exactly one endpoint: the media server's IPv4 address and TCP port.
  net::AddressList addresses;
  std::string upload_token;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_PARAMS_H_
