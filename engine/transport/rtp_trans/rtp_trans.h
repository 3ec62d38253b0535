// The RTP transport of one stream over one network channel. It keeps one RTP session per SSRC
// met in the stream (normally a video and an audio one), creates a session when the first
// packet of a new SSRC passes, hands every RTP packet and every parsed RTCP compound to its
// session, runs the sessions' timers, decides when the stream is dead, and wraps what the
// sessions send into control packets: RTP as command 502, RTCP as 503 on a publish transport
// and 603 on a play transport. The publish and play sides derive from it and choose the kind
// of session it creates.
//
// Threads: the owner's loop thread drives OnRTP, OnRTCP, OnTimer, SetChannel and Close; the
// statistics getters may be called from any thread of the owner. Lock order: mutex_ first, a
// session's estimator mutex and a packet cache's mutex inside it. No host callback runs with
// mutex_ held: recovered packets are queued under it and handed to the host after it is
// released, so a host callback may call back into the getters.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RTP_TRANS_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RTP_TRANS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/transport/common/stream_id.h"
#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/sdk/sdk_interface.h"

namespace avformat {
class Clock;
class RtcpPacket;
class RtcpReader;
}  // namespace avformat

namespace media_manager {
class RTPMediaCache;
}

namespace network {
class BaseNetworkChannel;
}

namespace ostrel {

class DataBuffer;
class RTPSession;

class RTPTrans {
 public:
  enum Mode : int {
    kModePublish = 0,
    kModePlay = 1,
  };

  static constexpr int kSendBufferSize = 65536;
  // RTCP compounds are built on the stack in this many bytes.
  static constexpr size_t kMaxRtcpSize = 2048;
  // Sessions one transport keeps at most. A stream carries two SSRCs (video and audio); the
  // SSRC is taken from whatever the peer sends, so without a cap a peer or a corrupted stream
  // with changing SSRCs would make the transport allocate a session (two 2 KiB work buffers
  // and the lists) for every packet, without bound. A few spares leave room for an SSRC change
  // before the old sessions time out.
  static constexpr size_t kMaxSessions = 16;
  // The fixed RTP header; shorter packets carry no SSRC and are dropped.
  static constexpr uint32_t kRtpHeaderSize = 12;
  static constexpr uint32_t kAudioClockRate = 48000;
  static constexpr uint32_t kVideoClockRate = 90000;

  // Receives a packet that FEC or retransmission bookkeeping restored. The bytes are valid for
  // the duration of the call only. Runs on the thread that handed the transport the packet
  // which completed the recovery, after the transport's mutex has been released.
  using RecoveredPacketCallback = void (*)(const uint8_t* packet, uint32_t length,
                                           void* user_data);

  // `config` is the owner's record and outlives the transport. `clock` null means the shared
  // clock; tests pass their own.
  RTPTrans(int mode, rtcTransportConfig* config, const StreamId& stream_id,
           avformat::Clock* clock = nullptr);
  virtual ~RTPTrans();
  RTPTrans(const RTPTrans&) = delete;
  RTPTrans& operator=(const RTPTrans&) = delete;

  // Hands one received RTP packet to the session of its SSRC, creating it on first sight.
  virtual void OnRTP(const uint8_t* packet, uint32_t length);
  // Parses one received RTCP compound and hands it to the session of its sender SSRC, whose
  // payload type goes to `payload_type` (0 when none). True when the compound held a sender
  // report and a session of its SSRC exists.
  virtual bool OnRTCP(const uint8_t* compound, uint32_t length, int* payload_type);
  virtual std::unique_ptr<RTPSession> CreateSession(rtcTransportConfig* config, uint32_t ssrc,
                                                    int payload_type) = 0;
  // The liveness round and the sessions' timers; the owner calls it on every loop round and
  // reconnects when is_alive() turns false.
  virtual void OnTimer();
  // The earliest clock time at which OnTimer would act, decide the stream dead or change a
  // figure, if nothing arrives meanwhile; nothing when a session cannot tell. An owner may
  // sleep until then instead of calling OnTimer on every round; what it receives or sends
  // meanwhile may bring the time forward.
  std::optional<int64_t> NextTimerDueMs() const;
  // Says BYE for every session and deletes them; the channel stays open.
  virtual void Close();
  // Starts over for `stream_id`: closes the current channel and deletes every session.
  virtual void Reset(const StreamId& stream_id);
  // Builds the compound that starts with `packet` and sends it. -1 when it built to nothing.
  // Called by sessions inside the transport's locked operations.
  virtual int SendRTCP(uint32_t ssrc, avformat::RtcpPacket* packet);
  // Wraps one RTP packet as command 502 and sends it: the channel's result, 0 without a channel
  // or after a send failure (logged), -1 for a packet no control packet can carry. Called by
  // sessions inside the transport's locked operations.
  virtual int SendRTP(uint32_t ssrc, const uint8_t* packet, uint32_t length);
  // Takes a recovered packet from a session (which holds the mutex); the packet is copied and
  // handed to the host's callback once the mutex is released. Returns 0.
  virtual int OnRecoveredRTP(uint32_t ssrc, const uint8_t* packet, uint32_t length);
  // The cached packet of `sequence` in the circular cache of `ssrc`; an empty block (and a
  // warning) when there is no such cache. Called inside the transport's locked operations.
  virtual media_manager::RTPBlock GetCachedRTP(uint32_t ssrc, uint16_t sequence,
                                               uint16_t* length);

  // Resets the transport and takes a share of `channel`; -1 (nothing changed) for none.
  int SetChannel(std::shared_ptr<network::BaseNetworkChannel> channel);
  // Set by the owner after construction, before the first packet.
  void SetPacketCache(std::shared_ptr<media_manager::RTPMediaCache> cache);
  // Null drops recovered packets.
  void SetRecoveredPacketCallback(RecoveredPacketCallback callback, void* user_data);

  // Deletes every session; the caller holds mutex().
  void ClearSessions();
  // The first session in SSRC order of payload type 96 / 97, or null; the caller holds
  // mutex() and treats a dead session as missing.
  RTPSession* FindVideoSession() const;
  RTPSession* FindAudioSession() const;

  // Each under the mutex; 0 when the session is missing or dead.
  uint8_t GetVideoFractionLost();
  uint8_t GetAudioFractionLost();
  uint32_t GetVideoLostCount();
  uint32_t GetAudioLostCount();
  uint32_t GetVideoRtt();
  uint32_t GetAudioRtt();

  // The transport mutex, for owners that read session figures through FindVideoSession /
  // FindAudioSession.
  std::mutex& mutex() const { return mutex_; }
  bool is_alive() const { return is_alive_.load() != 0; }
  int mode() const { return mode_; }
  avformat::Clock* clock() const { return clock_; }
  rtcTransportConfig* config() const { return config_; }
  uint32_t audio_clock_rate() const { return audio_clock_rate_; }
  uint32_t video_clock_rate() const { return video_clock_rate_; }
  // The caller holds mutex().
  size_t session_count() const { return sessions_.size(); }
  RTPSession* FindSession(uint32_t ssrc) const;
  StreamId stream_id() const;

 protected:
  // Runs at the end of every timer round, with the mutex held. The publish side watches the
  // network here.
  virtual void WatchNetwork(int64_t now_ms);
  // When WatchNetwork acts next; nothing when it never does.
  virtual std::optional<int64_t> NextWatchDueMs(int64_t now_ms) const;

 private:
  struct RecoveredPacket {
    uint32_t ssrc;
    std::vector<uint8_t> bytes;
  };

  RTPSession* FindSessionOfPayloadType(int payload_type) const;
  RTPSession* LiveSessionOfPayloadType(int payload_type) const;
  // Hands the queued recovered packets to the host; called without the mutex.
  void DeliverRecoveredPackets();

  const int mode_;
  rtcTransportConfig* const config_;
  avformat::Clock* const clock_;
  const uint32_t audio_clock_rate_ = kAudioClockRate;
  const uint32_t video_clock_rate_ = kVideoClockRate;

  mutable std::mutex mutex_;
  StreamId stream_id_;                                        // guarded by mutex_
  int64_t start_time_ms_ = 0;                                 // guarded by mutex_
  std::unique_ptr<avformat::RtcpReader> rtcp_reader_;         // guarded by mutex_
  std::map<uint32_t, std::unique_ptr<RTPSession>> sessions_;  // guarded by mutex_
  std::shared_ptr<media_manager::RTPMediaCache> packet_cache_;  // guarded by mutex_
  std::shared_ptr<network::BaseNetworkChannel> channel_;      // guarded by mutex_
  std::unique_ptr<DataBuffer> send_buffer_;                   // guarded by mutex_
  RecoveredPacketCallback recovered_callback_ = nullptr;      // guarded by mutex_
  void* recovered_user_data_ = nullptr;                       // guarded by mutex_
  std::vector<RecoveredPacket> recovered_packets_;            // guarded by mutex_
  std::string last_rtcp_send_error_;                          // guarded by mutex_
  bool session_cap_logged_ = false;                           // guarded by mutex_
  // Read by the owner's threads after a timer round.
  std::atomic<uint8_t> is_alive_{1};
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RTP_TRANS_H_
