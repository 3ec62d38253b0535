// Failures of the publish session's own protocol steps. The session loop catches them, like
// every ostrel::BaseException, and reconnects.
#ifndef ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_EXCEPTIONS_H_
#define ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_EXCEPTIONS_H_

#include <string>

#include "engine/transport/util/base_exception.h"

namespace ostrel {

// The server's answer to the publish request could not be read or refused the stream.
class RTPUploadDecodeAckException : public BaseException {
 public:
  explicit RTPUploadDecodeAckException(const std::string& text);
  RTPUploadDecodeAckException(const RTPUploadDecodeAckException& other);
};

// A packet of the host could not be wrapped as a control packet.
class RTPUploadEncodePacketException : public BaseException {
 public:
  explicit RTPUploadEncodePacketException(const std::string& text);
  RTPUploadEncodePacketException(const RTPUploadEncodePacketException& other);
};

// The channel failed while the session waited for the server's answer.
class RTPUploadReceivingException : public BaseException {
 public:
  explicit RTPUploadReceivingException(const std::string& text);
  RTPUploadReceivingException(const RTPUploadReceivingException& other);
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_EXCEPTIONS_H_
