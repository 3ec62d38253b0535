// The play session's data path: what the media server sends once the play request is out.
#include <chrono>
#include <cstring>

#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/common/control_packet.h"
#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/log/log.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/sdk/log_level_request_pacer.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/data_buffer.h"

namespace ostrel {
namespace {

// Packets of this type go to the video jitter buffer through JitterBufferFor.
constexpr int kVideoType = 96;
// Exempt from the over-length error in OnServerRtp. JitterBufferFor has no buffer for it, so such
// a packet reaches the transport but neither the media cache nor the host.
constexpr int kXorFecType = 127;
// The fixed RTP header ends with the SSRC at bytes 8 to 11, the last field OnServerRtp reads.
constexpr uint32_t kRtpHeaderBytes = 12;

// All three types share the audio jitter buffer, and their arrival feeds the audio statistics.
bool IsAudioType(int payload_type) {
  return payload_type == 97 || payload_type == 115 || payload_type == 116;
}

// The first bytes of the id in the machine's own byte order, used to shorten log lines. memcpy
// avoids reading an int from an address that may not be aligned for it.
int FirstWord(const StreamId& id) {
  int word = 0;
  std::memcpy(&word, id.bytes, sizeof(word));
  return word;
}

// Network byte order: the bytes 00 00 01 02 give 258. The casts come before the shifts because a
// promoted int could not hold a first byte of 0x80 or more shifted by 24.
uint32_t ReadBig32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

// Runs on the down thread until the session stops or Receive returns less than 1, then hands
// control back to RunCycle, which enters it again on a later cycle. The local shared_ptr keeps the
// channel alive for the whole loop even if channel_ is replaced meanwhile.
void RTPDownloadInternal::ReceiveLoop() {
  const std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (!current) return;
  int64_t timer_mark = clock_->NowMs();
  while (IsRunning()) {
    const int64_t now = clock_->NowMs();
    if (counter_pacer_.IsDue(now, counter_interval_ms_.load())) SendCounterReport();
    const int received = current->Receive(receive_scratch_.data(), kReceiveCapacity);
    // A steady stream may keep this loop busy for a long time, so the transport's timer has to run
    // from inside it as well as on the way out. The time was read before Receive, so a wait in
    // there counts from the next pass.
    if (now - timer_mark > kCycleMs) {
      OSTREL_LOGT("call on timer %d", static_cast<int>(now - timer_mark));
      RunTransportTimer();
      timer_mark = now;
    }
    if (now - last_log_level_request_ms_ > kLogLevelRequestIntervalMs) RequestLogLevelNow();
    // Leaving before no_data_ is cleared matters: Reconnect takes a flag that is still set as the
    // sign to choose the protocol anew.
    if (received < 1) break;
    no_data_.store(false);
    data_buffer_->Clear();
    data_buffer_->Append(receive_scratch_.data(), static_cast<uint32_t>(received));
    HandleServerPacket(data_buffer_.get());
    // exchange returns the old value, so the report goes out for the packet that flips the flag.
    // Any received bytes count, even a packet HandleServerPacket dropped.
    if (!first_packet_reported_.exchange(true))
      SendFirstPacketReport(0, 0);
  }
  // Also reached when nothing was received, so a silent channel still gets its time-out noticed.
  RunTransportTimer();
}

// Turns the transport's liveness into data_timeout_, which RunCycle answers with a reconnect. With
// no transport the flag keeps its value.
void RTPDownloadInternal::RunTransportTimer() {
  if (std::shared_ptr<RTPRecvTrans> current = transport()) {
    current->OnTimer();
    data_timeout_.store(!current->is_alive());
  }
}

// Sorts by the command in bytes 2 and 3, high byte first: 0x01 0x02 is command 0x0102. The size
// test has to come first, as the version and command are read straight from the buffer.
void RTPDownloadInternal::HandleServerPacket(DataBuffer* buffer) {
  if (buffer->pending() < kControlPacketHeaderSize || buffer->data()[1] != kControlPacketVersion)
    return;
  const uint16_t command = static_cast<uint16_t>(buffer->data()[2] << 8 | buffer->data()[3]);
  const StreamId own = identity().stream_id;
  StreamId received;
  switch (command) {
    case CMD_RTP_D2P_RSP_STATE:
      OSTREL_LOGI("receive CMD_RTP_D2P_RSP_STATE");
      return;
    case CMD_RTP_D2P_RTP: {
      const int result = decode_rtp_d2p_packet(&received, buffer);
      if (result < 0) {
        OSTREL_LOGE("decode rtcp packet error ret code %d", result);
        return;
      }
      // The id comes from the packet itself. A packet for another stream is logged and dropped, so
      // it reaches neither the transport nor the host.
      if (received == own) {
        OnServerRtp(buffer->data(), static_cast<int>(buffer->pending()));
      } else {
        OSTREL_LOGE("download sdk streamid not mactch recv %d req %d", FirstWord(received),
                    FirstWord(own));
      }
      return;
    }
    case CMD_RTP_D2P_RTCP: {
      const int result = decode_rtcp_d2p_packet(&received, buffer);
      if (result < 0) {
        OSTREL_LOGE("decode rtcp packet error ret code %d", result);
        return;
      }
      if (received == own) {
        OnServerRtcp(buffer->data(), static_cast<int>(buffer->pending()));
      } else {
        OSTREL_LOGW("download sdk streamid not mactch recv %d req %d", FirstWord(received),
                    FirstWord(own));
      }
      return;
    }
    default:
      return;
  }
}

// A media packet can take two ways: audio and video go to the cache and on to the host, and
// whatever its type, the packet goes to the transport. Packets the transport hands back come in
// through OnTransportRtp.
void RTPDownloadInternal::OnServerRtp(const uint8_t* packet, int length) {
  if (length < 1 || state_.load() > kDownloadStateReconnectPending ||
      stop_flag_.load() != kDownloadRunning)
    return;
  // The header fields below are read from the packet; anything shorter carries none.
  if (static_cast<uint32_t>(length) < kRtpHeaderBytes) {
    OSTREL_LOGD("rtp packet too short, len %d", length);
    return;
  }
  // The top bit of this byte is the RTP marker and must be masked off: 0xE0 is 224, which leaves
  // 96, the video type.
  const int payload_type = packet[1] & 0x7F;
  const int sequence = packet[2] << 8 | packet[3];
  const uint32_t timestamp = ReadBig32(packet + 4);
  const uint32_t ssrc = ReadBig32(packet + 8);
  // The id text is built on this path alone, which spares ordinary packets the string work.
  if (LogGetLevel() <= kLogRtp || length > kLongestPacketizedLength) {
    const std::string stream_text = identity().stream_id.ToString();
    OSTREL_TRACE(kLogRtp, "RTP_R_RTP streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                 stream_text.c_str(), ssrc, sequence, payload_type, timestamp, length);
    if (length > kLongestPacketizedLength && payload_type != kXorFecType) {
      OSTREL_LOGE("RTP_R_RTP >= 1230 streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                  stream_text.c_str(), ssrc, sequence, payload_type, timestamp, length);
    }
  }
  // Read once per packet, so that queueing and signalling below follow the same setting even if it
  // changes in between.
  const bool with_thread = LoadConfigField(config_->transport.data_callback_thread) != 0;
  JitterBuffer* target = JitterBufferFor(payload_type);
  if (target != nullptr) {
    if (IsAudioType(payload_type))
      statistics_.OnAudioPacket(clock_->NowMs(),
                                LoadConfigField(config_->audio_stutterring_threshold_ms));
    if (std::shared_ptr<media_manager::RTPMediaCache> cache = media_cache()) {
      int error = 0;
      cache->InsertRTP(packet, static_cast<uint32_t>(length), &error);
    }
    // With the thread on, the packet is queued and the host is called from DeliverBufferedPackets.
    // Otherwise the host's callback runs right here, and a slow one holds up receiving.
    if (with_thread) {
      target->SetRTPPacket(media_manager::RTPBlock(packet, static_cast<uint32_t>(length)));
    } else {
      DeliverToHost(packet, static_cast<uint32_t>(length));
    }
  }
  if (with_thread) SignalData();
  // The transport comes last, so packets it hands back during this call follow the one that led to
  // them.
  if (std::shared_ptr<RTPRecvTrans> current = transport())
    current->OnRTP(packet, static_cast<uint32_t>(length));
}

// The transport handles the packet first and fills in payload_type. The host gets to see it when
// OnRTCP returns true.
void RTPDownloadInternal::OnServerRtcp(const uint8_t* packet, int length) {
  if (length < 1) return;
  std::shared_ptr<RTPRecvTrans> current = transport();
  if (!current) return;
  int payload_type = 0;
  if (!current->OnRTCP(packet, static_cast<uint32_t>(length), &payload_type)) return;
  if (state_.load() >= kDownloadStateStopping || stop_flag_.load() != kDownloadRunning) return;
  DownloadRtcpCallback callback = nullptr;
  void* user = nullptr;
  {
    // Function and user pointer are copied together so they match, and the call is made after
    // unlocking, so a callback that changes the callbacks does not deadlock on this mutex.
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback = on_rtcp_;
    user = on_rtcp_user_;
  }
  if (callback != nullptr) callback(packet, static_cast<uint16_t>(length), payload_type, user);
}

// A plain function pointer cannot carry an object, so DoSwitchProtocol registers this together
// with the session pointer that comes back here.
void RTPDownloadInternal::OnTransportRtp(const uint8_t* packet, uint32_t length, void* session) {
  static_cast<RTPDownloadInternal*>(session)->DeliverRtp(packet, length);
}

// Like the last part of OnServerRtp, but without the audio statistics, the cache insert and the
// call to OnRTP, so a packet from the transport is not fed back into it.
void RTPDownloadInternal::DeliverRtp(const uint8_t* packet, uint32_t length) {
  if (length == 0 || state_.load() > kDownloadStateReconnectPending ||
      stop_flag_.load() != kDownloadRunning)
    return;
  if (length < kRtpHeaderBytes) return;
  const int payload_type = packet[1] & 0x7F;
  OSTREL_LOGT("payload_type:%u, seq:%u", static_cast<unsigned>(payload_type),
              static_cast<unsigned>(packet[2] << 8 | packet[3]));
  const bool with_thread = LoadConfigField(config_->transport.data_callback_thread) != 0;
  JitterBuffer* target = JitterBufferFor(payload_type);
  if (target != nullptr) {
    if (with_thread) {
      target->SetRTPPacket(media_manager::RTPBlock(packet, length));
    } else {
      DeliverToHost(packet, length);
    }
  }
  if (with_thread) SignalData();
}

void RTPDownloadInternal::DeliverToHost(const uint8_t* packet, uint32_t length) {
  if (state_.load() >= kDownloadStateStopping || stop_flag_.load() != kDownloadRunning) return;
  DownloadRtpCallback callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback = on_rtp_;
    user = on_rtp_user_;
  }
  if (callback != nullptr) callback(packet, static_cast<uint16_t>(length), user);
}

// The result points at a member of the session, so callers must not free it. Null means the type
// is not played.
JitterBuffer* RTPDownloadInternal::JitterBufferFor(int payload_type) {
  if (payload_type == kVideoType) return &video_buffer_;
  if (IsAudioType(payload_type)) return &audio_buffer_;
  return nullptr;
}

// ---- The data-callback thread ----

void RTPDownloadInternal::DataCallbackThreadMain() {
  while (IsRunning()) {
    DeliverBufferedPackets();
    // With the data-callback setting off, DeliverBufferedPackets returns at once. This pause then
    // keeps the loop from spinning.
    SleepMicroseconds(1000);
  }
  OSTREL_LOGI("data callback thread exit");
}

// Video is taken when no audio is ready. The choice is made anew for each packet, so audio that
// arrives during a run of video goes ahead of the rest.
bool RTPDownloadInternal::PopReadyPacket(media_manager::RTPBlock* block) {
  std::optional<media_manager::RTPBlock> next = audio_buffer_.GetRTPPacket();
  if (!next) next = video_buffer_.GetRTPPacket();
  if (!next) return false;
  *block = *next;
  return true;
}

void RTPDownloadInternal::DeliverBufferedPackets() {
  if (LoadConfigField(config_->transport.data_callback_thread) == 0) return;
  media_manager::RTPBlock block;
  while (PopReadyPacket(&block)) {
    const uint16_t length = block.length();
    // The copy lets the block be released before the host runs. The host's pointer is therefore
    // good until the next packet overwrites the buffer.
    if (length > 0) std::memcpy(delivery_buffer_.data(), block.data(), length);
    block.Release();
    OSTREL_LOGT("RecvRtpPacket");
    // Checked for each packet, so a stop ends the run early and the packet just taken is dropped.
    if (!IsRunning()) return;
    DownloadRtpCallback callback = nullptr;
    void* user = nullptr;
    {
      std::lock_guard<std::mutex> lock(callback_mutex_);
      callback = on_rtp_;
      user = on_rtp_user_;
    }
    if (callback != nullptr) {
      OSTREL_LOGT("_pkt_callback 0 ");
      callback(delivery_buffer_.data(), length, user);
      OSTREL_LOGT("_pkt_callback 1 ");
    }
  }
  if (stop_flag_.load() != kDownloadRunning) return;
  OSTREL_LOGT("_data_cond waited 0");
  {
    std::unique_lock<std::mutex> lock(data_mutex_);
    // The flag covers a signal sent after the last pop but before this wait: the test is then true
    // at once and no wake-up is lost. The one-second limit bounds the wait if no signal comes.
    data_condition_.wait_for(lock, std::chrono::seconds(1), [this] {
      return data_signalled_ || stop_flag_.load() != kDownloadRunning;
    });
    // One flag stands for any number of packets. Three arrivals may cause one wake-up, and the
    // next call empties both buffers.
    data_signalled_ = false;
  }
  OSTREL_LOGT("_data_cond waited 1");
}

// The flag changes under the mutex so the waiting thread cannot miss it between its test and its
// sleep.
void RTPDownloadInternal::SignalData() {
  {
    std::lock_guard<std::mutex> lock(data_mutex_);
    data_signalled_ = true;
  }
  data_condition_.notify_all();
}

}  // namespace ostrel
