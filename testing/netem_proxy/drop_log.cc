/*
 * Formats each dropped packet as one text line and writes it to an opened file or, without one, to
 * standard error.
 */
#include "testing/netem_proxy/drop_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace sorvetil::netem {

std::string FormatDropLine(int64_t elapsed_us, Direction direction,
                           const PacketDescription& packet) {
  char line[160];
  // Whole seconds and the remainder are printed separately, so 1234567 becomes 1.234567 and the
  // zero padding turns 5 into 0.000005. Even the widest values fit in 160 bytes, so the remaining
  // size passed to the later calls cannot wrap around.
  int used = std::snprintf(line, sizeof(line), "drop t=%" PRId64 ".%06" PRId64 " dir=%s ",
                           elapsed_us / 1000000, elapsed_us % 1000000, DirectionName(direction));
  if (packet.is_control_packet) {
    used += std::snprintf(line + used, sizeof(line) - used, "cmd=%u len=%u",
                          unsigned{packet.command}, packet.length);
  } else {
    used += std::snprintf(line + used, sizeof(line) - used, "cmd=none len=%u", packet.length);
  }
  if (packet.has_rtp_sequence) {
    std::snprintf(line + used, sizeof(line) - used, " rtp_seq=%u",
                  unsigned{packet.rtp_sequence});
  }
  return line;
}

DropLog::~DropLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool DropLog::Open(const std::string& path, std::string* error) {
  if (path.empty() || path == "-") return true;
  // The new file is opened before the old one is closed, so a failure leaves the current output in
  // use.
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    *error = "cannot open drop log " + path + ": " + std::strerror(errno);
    return false;
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  return true;
}

void DropLog::Record(int64_t elapsed_us, Direction direction, const PacketDescription& packet) {
  FILE* out = file_ != nullptr ? file_ : stderr;
  std::fprintf(out, "%s\n", FormatDropLine(elapsed_us, direction, packet).c_str());
  std::fflush(out);
}

}  // namespace sorvetil::netem
