// Reads one NAL unit of an Annex B byte stream: the start code in front of it, its bytes up to
// the next start code (or the end of the frame), and its header fields.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_ANNEXB_READER_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_ANNEXB_READER_H_

#include <cstdint>

#include "engine/sessions/superlogic/rtp_enc_error_sink.h"
#include "engine/sessions/superlogic/rtp_enc_nal_slot.h"

namespace ostrel {

// Reads the unit that begins at `data` (with its start code) into `slot`, whose buffer holds at
// least `remaining` bytes. Returns the bytes consumed (start code plus unit) or -1 after telling
// `sink` why: no start code at `data`, or an empty unit.
int read_annexb_nal_unit(const uint8_t* data, int remaining, NalSlot* slot, RtpEncErrorSink* sink);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_ANNEXB_READER_H_
