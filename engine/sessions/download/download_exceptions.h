// The play session's own exception: the SDP could not be fetched within the retry phases.
#ifndef ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_EXCEPTIONS_H_
#define ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_EXCEPTIONS_H_

#include <string>

#include "engine/transport/util/base_exception.h"

namespace ostrel {

class DownloadSdpException : public BaseException {
 public:
  explicit DownloadSdpException(const std::string& message)
      : BaseException("DownloadSdpException", message) {}
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_DOWNLOAD_EXCEPTIONS_H_
