/*
 * Turns the bytes of one connection into FLV payload, with replies and counts made on the way. In
 * private mode Feed passes them through the framer, and OnPacket sorts the completed packets by
 * command; a state request has to come before FLV data, because data packets are matched against
 * the stream id it leaves in accepted_id_. In FLV mode the framer is bypassed and Payload gets the
 * bytes directly. The first protocol error stays in error_ and blocks later input, while FLV
 * errors stay with the walker and do not stop the connection.
 */
#include "testing/private_server/private_sink_session.h"

#include <algorithm>

#include "testing/private_server/sink_wire_bytes.h"

namespace sorvetil::private_server {

namespace {

constexpr uint16_t kCommandStateRequest = 354;
constexpr uint16_t kCommandStateAnswer = 355;
constexpr uint16_t kCommandFlvData = 356;
constexpr size_t kStateRequestSize = 69;
// 8 header bytes, 16 of stream id and 2 of state.
constexpr uint32_t kStateAnswerSize = 26;
constexpr size_t kFlvDataFixedSize = 29;
constexpr size_t kStreamIdOffset = 8;   // in 355 and 356
constexpr size_t kRequestIdOffset = 12;  // in 354

void AppendU16(uint16_t value, std::string* out) {
  out->push_back(static_cast<char>(value >> 8));
  out->push_back(static_cast<char>(value & 0xFF));
}

void AppendU32(uint32_t value, std::string* out) {
  AppendU16(static_cast<uint16_t>(value >> 16), out);
  AppendU16(static_cast<uint16_t>(value & 0xFFFF), out);
}

}  // namespace

// The tag callback holds `this`, so the session has to stay at one address while it lives.
PrivateSinkSession::PrivateSinkSession(SinkMode mode, PayloadCallback on_payload)
    : mode_(mode),
      on_payload_(std::move(on_payload)),
      walker_([this](const FlvTag& tag) { OnTag(tag); }) {}

bool PrivateSinkSession::Feed(const uint8_t* data, size_t size, std::string* reply) {
  if (!error_.empty())
    return false;
  counts_.bytes_in += size;
  if (mode_ == SinkMode::kFlv) {
    Payload(data, size);
    return true;
  }
  // The framer goes on cutting packets after a handler has set error_, so its own error is taken
  // only while error_ is empty: the first cause is the one kept.
  if (!framer_.Feed(data, size,
                    [&](const std::vector<uint8_t>& packet) { OnPacket(packet, reply); }) &&
      error_.empty()) {
    error_ = framer_.error();
  }
  return error_.empty();
}

bool PrivateSinkSession::Finish() {
  if (error_.empty() && framer_.mid_packet())
    error_ = "the connection ended inside a packet";
  // Settled only here: before Finish, flv_error() can report the walker's own errors but not a cut
  // tag.
  payload_cut_ = !walker_.at_boundary();
  return error_.empty();
}

std::string PrivateSinkSession::flv_error() const {
  if (!walker_.error().empty())
    return walker_.error();
  return payload_cut_ ? "the payloads ended inside a tag" : std::string();
}

void PrivateSinkSession::OnPacket(const std::vector<uint8_t>& packet, std::string* reply) {
  if (!error_.empty())
    return;  // The rest of a broken connection's bytes mean nothing.
  const uint16_t command = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
  if (command == kCommandStateRequest) {
    OnStateRequest(packet, reply);
  } else if (command == kCommandFlvData) {
    OnFlvData(packet);
  } else {
    error_ = "unknown command " + std::to_string(command);
  }
}

void PrivateSinkSession::OnStateRequest(const std::vector<uint8_t>& packet, std::string* reply) {
  if (packet.size() != kStateRequestSize) {
    error_ = "request of stream state of " + std::to_string(packet.size()) + " bytes, 69 expected";
    return;
  }
  if (ReadU32(&packet[8]) != 2 || packet[68] != 0) {
    error_ = "request of stream state with a wrong fixed field";
    return;
  }
  std::array<uint8_t, 16> id;
  std::copy_n(packet.begin() + kRequestIdOffset, id.size(), id.begin());
  // A later request replaces the id, so data under a different earlier id is refused from then on.
  accepted_id_ = id;
  ++counts_.requests;
  reply->push_back(static_cast<char>(0xFF));
  reply->push_back(1);
  AppendU16(kCommandStateAnswer, reply);
  AppendU32(kStateAnswerSize, reply);
  reply->append(id.begin(), id.end());
  AppendU16(0, reply);
}

void PrivateSinkSession::OnFlvData(const std::vector<uint8_t>& packet) {
  if (packet.size() < kFlvDataFixedSize) {
    error_ = "FLV data packet of " + std::to_string(packet.size()) + " bytes";
    return;
  }
  if (!accepted_id_ ||
      !std::equal(accepted_id_->begin(), accepted_id_->end(), packet.begin() + kStreamIdOffset)) {
    error_ = "FLV data for a stream not accepted on this connection";
    return;
  }
  const uint32_t payload_size = ReadU32(&packet[24]);
  // The length check above keeps this subtraction from wrapping. A packet of 58 bytes must say 58
  // - 29 = 29.
  if (payload_size != packet.size() - kFlvDataFixedSize) {
    error_ = "FLV data packet says " + std::to_string(payload_size) + " bytes and carries " +
             std::to_string(packet.size() - kFlvDataFixedSize);
    return;
  }
  if (packet[28] != 0) {
    error_ = "FLV data packet with byte 28 = " + std::to_string(packet[28]);
    return;
  }
  ++counts_.data_packets;
  Payload(packet.data() + kFlvDataFixedSize, payload_size);
}

void PrivateSinkSession::Payload(const uint8_t* data, size_t size) {
  counts_.payload_bytes += size;
  // The walker's verdict is not consulted here, so the callback gets the bytes even when they are
  // not sound FLV.
  walker_.Feed(data, size);
  if (on_payload_)
    on_payload_(data, size);
}

void PrivateSinkSession::OnTag(const FlvTag& tag) {
  switch (tag.type) {
    case 8:
      ++counts_.audio_tags;
      break;
    case 9:
      ++counts_.video_tags;
      break;
    default:
      ++counts_.script_tags;
      break;
  }
}

}  // namespace sorvetil::private_server
