#include "engine/sessions/superlogic/rtp_enc_annexb_reader.h"

#include <cstring>

namespace ostrel {
namespace {

constexpr char kAnnexbReaderLocation[] = "GetAnnexbNALU";

int start_code_length(const uint8_t* data, int remaining) {
  if (remaining >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
    return 3;
  if (remaining >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)
    return 4;
  return 0;
}

}  // namespace

int read_annexb_nal_unit(const uint8_t* data, int remaining, NalSlot* slot, RtpEncErrorSink* sink) {
  const int code_length = start_code_length(data, remaining);
  if (code_length == 0) {
    sink->OnError(kH264RtpError, kAnnexbReaderLocation,
                  "GetAnnexbNALU failed not found start code 0x000001 or 0x00000001");
    return -1;
  }
  // The scan stops three bytes short of the end, so a start code can only be found where at
  // least its own bytes fit; a 4-byte code also needs a byte after it.
  int end = remaining;
  for (int i = code_length; i + 3 < remaining; ++i) {
    if (data[i] != 0 || data[i + 1] != 0)
      continue;
    if (data[i + 2] == 1 || (data[i + 2] == 0 && i + 4 < remaining && data[i + 3] == 1)) {
      end = i;
      break;
    }
  }
  const int length = end - code_length;
  if (length == 0) {
    sink->OnError(kH264RtpError, kAnnexbReaderLocation, "GetAnnexbNALU failed nalu->len 0");
    return -1;
  }
  const uint8_t* unit = data + code_length;
  std::memcpy(slot->data.get(), unit, static_cast<size_t>(length));
  slot->header.start_code_length = code_length;
  slot->header.length = length;
  slot->header.forbidden_bit = unit[0] & 0x80;
  slot->header.nal_ref_idc = unit[0] & 0x60;
  slot->header.nal_unit_type = unit[0] & 0x1F;
  return end;
}

}  // namespace ostrel
