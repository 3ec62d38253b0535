/*
 * Maps the command of a control packet by direction and writes it back over the same two header
 * bytes, reporting whether it changed.
 */
#include "testing/netem_proxy/engine_command_rewrite.h"

#include "engine/transport/common/control_packet.h"

namespace sorvetil::netem {

namespace {

uint16_t RewrittenCommand(Direction direction, uint16_t command) {
  if (direction == Direction::kForward) {
    if (command == ostrel::CMD_RTP_U2R_RTP) return ostrel::CMD_RTP_D2P_RTP;
    if (command == ostrel::CMD_RTP_U2R_RTCP) return ostrel::CMD_RTP_D2P_RTCP;
  } else if (command == ostrel::CMD_RTP_D2P_RTCP) {
    return ostrel::CMD_RTP_U2R_RTCP;
  }
  return command;
}

}  // namespace

bool rewrite_engine_command(Direction direction, uint8_t* bytes, size_t size) {
  // The size is tested first because it guards the reads of bytes 1 to 3.
  if (size < ostrel::kControlPacketHeaderSize || bytes[1] != ostrel::kControlPacketVersion)
    return false;
  // The command is big-endian: 0x01 0xF6 is 502, and 602 is 0x02 0x5A, so both bytes must be
  // written.
  uint16_t command = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
  uint16_t rewritten = RewrittenCommand(direction, command);
  if (rewritten == command) return false;
  bytes[2] = static_cast<uint8_t>(rewritten >> 8);
  bytes[3] = static_cast<uint8_t>(rewritten);
  return true;
}

}  // namespace sorvetil::netem
