// The figures of one send session of a publish transport, as the statistics record and the
// counter report show them.
#ifndef ENGINE_SESSIONS_UPLOAD_SEND_SESSION_FIGURES_H_
#define ENGINE_SESSIONS_UPLOAD_SEND_SESSION_FIGURES_H_

#include <cstdint>

#include "engine/sessions/upload/rtp_upload_report.h"

namespace ostrel {

class RTPTrans;

// Reads the session of `payload_type` (96 video, 97 audio) under the transport's mutex. A
// missing session gives `exists` false and zeros; a dead one its SSRC, `alive` false and zeros.
UploadSendSessionFigures ReadSendSessionFigures(RTPTrans* transport, int payload_type);
// Bytes sent by the live session of `payload_type`; 0 when it is missing or dead.
uint64_t ReadSendSessionBytes(RTPTrans* transport, int payload_type);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_SEND_SESSION_FIGURES_H_
