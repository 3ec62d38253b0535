/*
 * Builds the three exceptions by handing BaseException a fixed type name and a message made of a
 * fixed prefix and the caller's text, so that a logged error tells which protocol step failed.
 */
#include "engine/sessions/upload/rtp_upload_exceptions.h"

namespace ostrel {

RTPUploadDecodeAckException::RTPUploadDecodeAckException(const std::string& text)
    : BaseException("RTPUploadDecodeAckException", "rtp upload decode ack error, err: " + text) {}
// Defaulted here and not in the header, so the copy is compiled in one place.
RTPUploadDecodeAckException::RTPUploadDecodeAckException(const RTPUploadDecodeAckException& other) =
    default;

RTPUploadEncodePacketException::RTPUploadEncodePacketException(const std::string& text)
    : BaseException("RTPUploadEncodePacketException",
                    "rtp upload encode packet error, err: " + text) {}
RTPUploadEncodePacketException::RTPUploadEncodePacketException(
    const RTPUploadEncodePacketException& other) = default;

RTPUploadReceivingException::RTPUploadReceivingException(const std::string& text)
    : BaseException("RTPUploadReceivingException", "rtp upload receiving error: " + text) {}
RTPUploadReceivingException::RTPUploadReceivingException(const RTPUploadReceivingException& other) =
    default;

}  // namespace ostrel
