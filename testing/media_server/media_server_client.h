// Runs the loopback media server (media_server.py) as a child process of a test, configures it
// and reads back what it received and sent. The server speaks the engine's control protocol on
// one UDP port and one TCP port (publishers and players share both), accepts publish (500) and
// play (600) requests, relays the publisher's RTP and RTCP to the stream's players and the
// players' RTCP back to the publisher, sends its own receiver reports, REMB and NACKs, and
// mirrors plain RTP to UDP ports for outside decoders.
//
// A test suite starts one server in SetUpTestSuite and stops it in TearDownTestSuite; Reset()
// between cases forgets records, streams, clients and settings.
#ifndef TESTING_MEDIA_SERVER_MEDIA_SERVER_CLIENT_H_
#define TESTING_MEDIA_SERVER_MEDIA_SERVER_CLIENT_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvetil::media_server {

// The control-packet commands the server knows.
inline constexpr uint16_t kPublishRequest = 500;
inline constexpr uint16_t kPublishAnswer = 501;
inline constexpr uint16_t kPublishRtp = 502;
inline constexpr uint16_t kPublishRtcp = 503;
inline constexpr uint16_t kPlayRequest = 600;
inline constexpr uint16_t kPlayAnswer = 601;
inline constexpr uint16_t kPlayRtp = 602;
inline constexpr uint16_t kPlayRtcp = 603;

enum class Transport { kUdp, kTcp };
enum class Direction { kReceived, kSent };

// How the server answers an accepted or refused publish request.
enum class PublishAnswer {
  kAnswer,       // a 501 with the result
  kRtcpOnly,     // no 501, but at once a 503 of the stream (an answer lost on the way)
  kNoAnswer,     // nothing: the request is recorded and ignored
  kUndecodable,  // a 501 that ends in the middle of its stream id: neither answer nor RTCP
};

// What the server expects of one stream. Streams that were not configured are accepted with
// any token while accept_unknown_streams is on (the default).
struct StreamConfig {
  // Hex (exactly 32 digits) or decimal text, read the way the engine reads a stream id.
  std::string stream_id;
  // Expected tokens; nullopt accepts any. A token longer than 32 bytes is compared cut to 32,
  // as it travels.
  std::optional<std::string> publish_token;
  std::optional<std::string> play_token;
  PublishAnswer publish_answer = PublishAnswer::kAnswer;
  // Result of the 501 when the token matches; non-zero refuses the publisher.
  uint16_t publish_result = 0;
  // Result sent (501 or 601) when the token does not match.
  uint16_t wrong_token_result = 1;
  // Plays: false leaves 600 unanswered and adds no player.
  bool answer_play = true;
  // Result of the 601; non-zero refuses the player (no relaying to it).
  uint16_t play_result = 0;
};

// Faults switched on for the whole server until changed or Reset().
struct Faults {
  // Sends nothing at all: no answers, relays, receiver reports, REMB or NACKs. What arrives is
  // still recorded.
  bool silent = false;
  // Answers and relayed packets carry a stream id whose first byte is changed (so its first
  // four bytes, which the publisher compares, differ too).
  bool wrong_stream_id = false;
  // Requests (500, 600) are recorded but never answered.
  bool ignore_requests = false;
  // A request (500, 600) over TCP has its connection closed unanswered, so the client's
  // receive fails; one over UDP goes unanswered.
  bool close_on_request = false;
};

struct Settings {
  bool accept_unknown_streams = true;
  // One receiver report per publisher SSRC every interval; 0 switches them off.
  int receiver_report_interval_ms = 1000;
  // A REMB with this bit rate is added to every receiver report compound; 0 sends none.
  uint32_t remb_bitrate = 0;
  // Players' RTCP (603) goes to the stream's publisher as 503.
  bool relay_player_rtcp = true;
  // The publisher's RTCP (503) goes to the stream's players as 603.
  bool relay_publisher_rtcp = true;
  // The CNAME of the server's SDES chunks.
  std::string cname = "media-server.sorvetil.test";
};

struct ReportBlock {
  uint32_t source_ssrc = 0;
  uint8_t fraction_lost = 0;
  int32_t cumulative_lost = 0;  // the signed 24-bit field
  uint32_t extended_highest_seq = 0;
  uint32_t jitter = 0;
  uint32_t last_sr = 0;
  uint32_t delay_since_last_sr = 0;
};

// One RTCP packet of a compound, as the server's own parser read it.
struct RtcpPart {
  int packet_type = 0;       // 200 SR, 201 RR, 202 SDES, 203 BYE, 205 RTPFB, 206 PSFB, ...
  int count_or_format = 0;   // the low five bits of byte 0
  uint32_t sender_ssrc = 0;  // SR/RR/BYE/feedback sender; SDES: first chunk's SSRC
  uint32_t media_ssrc = 0;   // feedback packets
  // Sender reports.
  uint32_t ntp_seconds = 0;
  uint32_t ntp_fraction = 0;
  uint32_t rtp_timestamp = 0;
  uint32_t sender_packets = 0;
  uint32_t sender_octets = 0;
  std::vector<ReportBlock> report_blocks;  // SR and RR
  std::string cname;                       // SDES
  std::vector<uint16_t> nack_seqs;         // generic NACK, items expanded in order
  uint32_t remb_bitrate = 0;               // REMB
  std::vector<uint32_t> remb_ssrcs;
};

// One control packet the server received or sent, or one that it could not read.
struct PacketRecord {
  int seq = 0;  // numbering shared by received and sent packets, from 1
  double arrival_time = 0;  // seconds since 1970, the server's clock (sent: when sent)
  // The same moment in seconds of the machine's monotonic clock (std::chrono::steady_clock's),
  // which the wall clock's steps do not move: for intervals.
  double arrival_monotonic = 0;
  Direction direction = Direction::kReceived;
  Transport transport = Transport::kUdp;
  uint16_t peer_port = 0;  // the client's port
  int connection_id = 0;   // TCP connection number, from 1; 0 for UDP
  uint16_t command = 0;
  uint32_t total_length = 0;  // the header's length field
  std::string stream_id;      // hex text, byte 15 first; empty when the packet had none
  std::string raw;            // the whole control packet, header included
  // Set when the packet broke the format (length field against the datagram or frame, short
  // body, fixed words of a request); the packet is then not acted on, except as said.
  std::string error;
  // Requests 500 and 600.
  std::string token;       // the token field up to its first zero byte
  std::string device_id;   // decoded from the request extension
  std::string extension;   // the extension bytes as they came
  std::string user_agent;  // 600 only
  // Answers 501 and 601 (sent, or received from a test's hand-made packet).
  int result = -1;
  // 502 and 602.
  bool has_rtp = false;
  uint32_t ssrc = 0;
  uint16_t rtp_seq = 0;
  uint32_t rtp_timestamp = 0;
  uint8_t payload_type = 0;
  bool marker = false;
  // The bytes after the stream id: the RTP packet or the RTCP compound.
  std::string payload;
  // 503 and 603.
  std::vector<RtcpPart> rtcp;
};

// Build one with the chained setters (PacketQuery::Of(kPublishRtp).Sent().Wait(5, 2000));
// designated initializers warn under -Wextra for the optional members left out.
struct PacketQuery {
  static PacketQuery Of(uint16_t command_only) {
    PacketQuery query;
    query.command = command_only;
    return query;
  }
  PacketQuery& Since(int seq) {
    since = seq;
    return *this;
  }
  PacketQuery& Stream(const std::string& id) {
    stream_id = id;
    return *this;
  }
  PacketQuery& Sent() {
    direction = Direction::kSent;
    return *this;
  }
  PacketQuery& Received() {
    direction = Direction::kReceived;
    return *this;
  }
  PacketQuery& Ssrc(uint32_t value) {
    ssrc = value;
    return *this;
  }
  PacketQuery& Wait(int count, int wait_ms) {
    at_least = count;
    timeout_ms = wait_ms;
    return *this;
  }

  int since = 0;                                   // records after this seq
  std::optional<uint16_t> command;                 // only this command
  std::optional<std::string> stream_id;            // only this stream (either text form)
  std::optional<Direction> direction;              // only received or only sent
  std::optional<uint32_t> ssrc;                    // only RTP of this SSRC, or RTCP naming it
  // With at_least > 0 the server waits (at most timeout_ms) until that many match.
  int at_least = 0;
  int timeout_ms = 0;
};

// What the server has counted for one publisher SSRC (the figures of its receiver reports).
struct SsrcStats {
  std::string stream_id;
  uint32_t ssrc = 0;
  uint8_t payload_type = 0;
  uint64_t packets = 0;  // every arrival, duplicates included
  uint32_t extended_highest_seq = 0;
  int64_t expected = 0;
  int64_t cumulative_lost = 0;
  uint32_t jitter = 0;
  int receiver_reports_sent = 0;
};

struct ClientInfo {
  std::string role;  // "publisher" or "player"
  std::string stream_id;
  Transport transport = Transport::kUdp;
  uint16_t peer_port = 0;
  int connection_id = 0;
};

class MediaServer {
 public:
  // Every exchange with the server and every wait for it gives up after this long.
  static constexpr int kControlTimeoutMs = 20000;

  MediaServer() = default;
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // Starts python3 with the server script on free loopback ports and learns them. False, with
  // the reason in `error`, when the server did not come up.
  bool Start(std::string* error = nullptr);
  // Ends the server: SIGTERM, a bounded wait, then SIGKILL.
  void Stop();
  bool running() const { return pid_ > 0; }

  uint16_t udp_port() const { return udp_port_; }
  uint16_t tcp_port() const { return tcp_port_; }
  uint16_t control_port() const { return control_port_; }

  // Forgets records, streams, clients, mirrors, faults and settings.
  bool Reset();
  bool Configure(const Settings& settings);
  bool AddStream(const StreamConfig& stream);
  bool SetFaults(const Faults& faults);
  // Copies the plain RTP of the stream (payload type `payload_type`, or every packet for -1)
  // to 127.0.0.1:`port`; port 0 ends that mirror.
  bool SetMirror(const std::string& stream_id, uint16_t port, int payload_type = -1);

  // Sends the stream's publisher a generic NACK for these sequence numbers of `ssrc`. False
  // when the stream has no publisher (or the server is silent).
  bool SendNack(const std::string& stream_id, uint32_t ssrc, const std::vector<uint16_t>& seqs);
  // Sends raw bytes (one whole control packet, or anything) to the stream's publisher or to
  // each of its players.
  bool SendToPublisher(const std::string& stream_id, const std::string& bytes);
  bool SendToPlayers(const std::string& stream_id, const std::string& bytes);
  // Closes the TCP connections of the stream's clients (every TCP connection for an empty id).
  bool CloseTcpConnections(const std::string& stream_id = std::string());
  // Closes both media ports, forgets clients and counters, and opens the same ports again
  // after `down_ms`. Records, streams and settings stay. Returns once the ports are open again.
  bool Restart(int down_ms = 0);

  std::optional<std::vector<PacketRecord>> Packets(const PacketQuery& query = PacketQuery());
  std::optional<std::vector<SsrcStats>> Stats();
  std::optional<std::vector<ClientInfo>> Clients();

 private:
  // One exchange with the control API; the HTTP status, or -1 with nothing received.
  int Control(const std::string& method, const std::string& path, const std::string& body,
              std::string* response, long timeout_ms);
  bool Post(const std::string& path, const std::string& body);

  pid_t pid_ = -1;
  uint16_t udp_port_ = 0;
  uint16_t tcp_port_ = 0;
  uint16_t control_port_ = 0;
};

}  // namespace sorvetil::media_server

#endif  // TESTING_MEDIA_SERVER_MEDIA_SERVER_CLIENT_H_
