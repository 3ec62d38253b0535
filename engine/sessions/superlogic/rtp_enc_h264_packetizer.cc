/*
 * Turns one H.264 access unit into RTP packets laid back to back in the caller's buffer. Packetize
 * settles the stream's clock and numbering, lets the splitter sort the frame's NAL units into
 * slots, and passes a range of slots to WritePackets. That writes a unit whole when it fits into
 * the payload limit and as FU-A fragments otherwise. Failures inside travel up as negative
 * numbers, and the caller gets 0 for them.
 */
#include "engine/sessions/superlogic/rtp_enc_h264_packetizer.h"

#include <cstring>

#include "engine/sessions/superlogic/rtp_enc_video_extension.h"
#include "engine/transport/common/big_endian.h"

namespace ostrel {
namespace {

constexpr char kWriterLocation[] = "FF_RTP_PACKAGE";
constexpr char kPackageLocation[] = "Package_H264_RTP";
constexpr int kRtpHeaderSize = 12;
constexpr int kPayloadOffset = kRtpHeaderSize + kVideoHeaderExtensionSize;
constexpr uint8_t kRtpVersionWithExtension = 0x90;
constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kFuAType = 28;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
constexpr uint32_t kVideoClockKhz = 90;
// Packet lengths travel as 16-bit signed values, so a packet may not be longer than this.
constexpr int kMaxMaxPayload = 32767 - H264RtpPacketizer::kMaxPacketOverhead;

}  // namespace

// Packetize calls this for every frame, so it must do nothing while started. The first start after
// a Release numbers from 0 again, but the SSRC and the clock origin are kept.
void H264RtpPacketizer::Start() {
  if (started_)
    return;
  sequence_number_ = 0;
  splitter_.Start();
  started_ = true;
}

void H264RtpPacketizer::Release() {
  splitter_.Release();
  started_ = false;
}

int H264RtpPacketizer::Packetize(uint32_t ssrc, const uint8_t* data, int size, uint8_t* out,
                                 int16_t* lens, int width, int height, uint32_t timestamp_ms,
                                 int max_payload, RtpEncErrorSink* sink) {
  Start();
  // A new SSRC is a new stream for the receivers: its numbering and clock start afresh.
  if (!had_first_call_) {
    had_first_call_ = true;
    first_timestamp_ms_ = timestamp_ms;
    last_ssrc_ = ssrc;
  } else if (ssrc != last_ssrc_) {
    last_ssrc_ = ssrc;
    first_timestamp_ms_ = timestamp_ms;
    sequence_number_ = 0;
  }
  // A frame 40 ms after the origin gets 40 * 90 = 3600. The unsigned arithmetic wraps, as RTP time
  // stamps do.
  const uint32_t rtp_timestamp = (timestamp_ms - first_timestamp_ms_) * kVideoClockKhz;

  if (size > kMaxH264FrameSize) {
    sink->OnError(kH264RtpError, kPackageLocation,
                  FormatRtpEncError("too large frame size %d", size));
    return 0;
  }
  // Stays -1 for a bad payload limit or a missing buffer, so both reach the common failure exit
  // below.
  int result = -1;
  // The lower bound matters as well, because WritePackets divides by this value.
  if (max_payload < 1 || max_payload > kMaxMaxPayload) {
    sink->OnError(kH264RtpError, kPackageLocation,
                  FormatRtpEncError("invalid max payload %d", max_payload));
  } else if (data != nullptr && out != nullptr && lens != nullptr) {
    // A missing buffer is handled like an empty frame.
    const int end = splitter_.Split(data, size, sink);
    if (end >= 0) {
      // A frame that starts with an IDR is sent from the SPS slot on, which puts the parameter
      // sets in front of it; other frames skip those slots. When `end` equals the first slot
      // nothing is written, and the result is 0 without an error.
      const int first =
          splitter_.StartsWithIdr(end) ? H264NalSplitter::kSpsSlot : H264NalSplitter::kFirstFrameSlot;
      result = WritePackets(first, end, rtp_timestamp, ssrc, out, lens, width, height,
                            max_payload, sink);
    } else {
      result = end;
    }
  }
  // This report comes on top of the one naming the cause, so one refused frame can produce two.
  if (result < 0) {
    sink->OnError(kH264RtpError, kPackageLocation,
                  FormatRtpEncError("FF_RTP_PACKAGE failed num_pakage %d", result));
    return 0;
  }
  return result;
}

int H264RtpPacketizer::WritePackets(int first, int end, uint32_t rtp_timestamp, uint32_t ssrc,
                                    uint8_t* out, int16_t* lens, int width, int height,
                                    int max_payload, RtpEncErrorSink* sink) {
  int count = 0;
  uint8_t* at = out;
  uint8_t* last_packet = nullptr;
  for (int index = first; index < end; ++index) {
    const NalSlot& unit = splitter_.slot(index);
    const int length = unit.header.length;
    const int type = unit.header.nal_unit_type;
    const int ref_idc = unit.header.nal_ref_idc;
    if (length == 0) {
      sink->OnError(kH264RtpError, kWriterLocation,
                    FormatRtpEncError("nal size too small len %d type %d", length, type));
      return -1;
    }
    // With a limit of 1000, a unit of 2500 bytes gives last fragment 2 with 500 bytes. A unit of
    // 2000 divides evenly and would leave an empty third fragment, so it is corrected to last
    // fragment 1 with 1000 bytes.
    int last_fragment = length / max_payload;
    int last_size = length % max_payload;
    if (last_size == 0) {
      --last_fragment;
      last_size = max_payload;
    }
    for (int k = 0; k <= last_fragment; ++k) {
      // The caller has room for kMaxPacketsPerFrame lengths and packets: refuse the next one
      // before any of its bytes are written.
      if (count == kMaxPacketsPerFrame) {
        sink->OnError(kH264RtpError, kWriterLocation,
                      FormatRtpEncError("idx too large %d", kMaxPacketsPerFrame + 1));
        return -1;
      }
      uint8_t* payload = at + kPayloadOffset;
      int payload_length = 0;
      // Both fields keep their bit positions from the NAL header, so OR joins them again: 0x60 and
      // 5 give 0x65.
      const uint8_t header_byte = static_cast<uint8_t>(ref_idc | type);
      if (last_fragment == 0) {
        payload[0] = header_byte;
        std::memcpy(payload + 1, unit.data.get() + 1, static_cast<size_t>(length - 1));
        payload_length = length;
      } else {
        // For an IDR unit with header 0x65 the first byte is 0x7C in every fragment. The second is
        // 0x85 in the first fragment, 0x05 in the middle and 0x45 in the last.
        payload[0] = static_cast<uint8_t>(ref_idc | kFuAType);
        payload[1] = static_cast<uint8_t>(type | (k == 0 ? kFuStart : 0) |
                                          (k == last_fragment ? kFuEnd : 0));
        // The first fragment drops the NAL header byte: the FU bytes carry its fields.
        const int from = k == 0 ? 1 : k * max_payload;
        // The first fragment is one byte shorter, so fragment k still begins at k * max_payload:
        // with a limit of 1000 they cover bytes 1 to 999, 1000 to 1999 and so on.
        const int bytes = k == 0 ? max_payload - 1 : (k == last_fragment ? last_size : max_payload);
        std::memcpy(payload + 2, unit.data.get() + from, static_cast<size_t>(bytes));
        payload_length = bytes + 2;
      }
      const int packet_length = kPayloadOffset + payload_length;
      at[0] = kRtpVersionWithExtension;
      at[1] = kPayloadType;
      store_be16(at + 2, sequence_number_++);
      store_be32(at + 4, rtp_timestamp);
      store_be32(at + 8, ssrc);
      write_video_header_extension(at + kRtpHeaderSize, packet_length, type, ref_idc,
                                   index == first, width, height);
      lens[count++] = static_cast<int16_t>(packet_length);
      last_packet = at;
      at += packet_length;
    }
  }
  // The marker tells receivers that the access unit is complete. It is set after the loop, when
  // the last packet is known.
  if (last_packet != nullptr)
    last_packet[1] |= kMarkerBit;
  return count;
}

}  // namespace ostrel
