// Runs the loopback private-protocol server (private_server.py) as a child process of a test,
// scripts how it answers and misbehaves, and reads back every packet it received or sent.
#ifndef TESTING_PRIVATE_SERVER_PRIVATE_SERVER_CLIENT_H_
#define TESTING_PRIVATE_SERVER_PRIVATE_SERVER_CLIENT_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvetil::private_server {

// How the server answers the requests of stream state from now on.
struct AnswerScript {
  enum class Mode {
    kAccept,   // state 0 with the request's stream id
    kState,    // `state` with the request's stream id
    kOtherId,  // state 0 with a stream id that differs from the request's
    kSize,     // a 355 whose size field says `size` (its bytes padded or cut to it up to 64 KiB)
    kVersion,  // version byte 2
    kNone,     // no answer at all
  };
  Mode mode = Mode::kAccept;
  int state = 0;
  uint32_t size = 26;
};

struct Packet {
  int seq = 0;
  int connection = 0;  // numbers the accepted connections from 1
  bool sent_by_server = false;
  int command = 0;
  uint32_t size = 0;    // the size field
  uint32_t length = 0;  // the bytes read or written
  int marker = 0;
  int version = 0;
  std::string error;  // empty for a sound packet
  std::string raw;    // packets of at most 256 bytes
  // 354 and 355 and 356:
  std::string stream_id;  // 32 hex digits, byte 0 first
  // 354:
  uint32_t word = 0;
  uint64_t publish_mode = 0;
  std::string token;        // up to the first zero byte
  std::string token_field;  // all 32 bytes
  int last = -1;
  // 355:
  int state = -1;
  // 356:
  uint32_t payload_size = 0;
  std::string payload_head;  // the first 256 payload bytes
};

struct ServerState {
  int accepted = 0;  // connections accepted so far
  int open = 0;
  int64_t sink_bytes = 0;
};

class PrivateServer {
 public:
  static constexpr int kControlTimeoutMs = 20000;

  PrivateServer() = default;
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();
  bool running() const { return pid_ > 0; }
  uint16_t tcp_port() const { return tcp_port_; }

  // Forgets records and scripts, closes every connection, reads again.
  bool Reset();
  bool SetAnswer(const AnswerScript& answer);
  // Stops reading every connection (the sender's writes back up) or reads again.
  bool SetStall(bool stall);
  // Stops listening (connecting is refused), or listens again on the same port.
  bool SetRefuse(bool refuse);
  // Closes each new connection right after accepting it.
  bool SetHangUp(bool hang_up);
  // Closes every open connection now.
  bool CloseConnections();
  // Appends the FLV payloads of `stream_id` (32 hex digits; empty: any accepted stream) to
  // `path`.
  bool SetSink(const std::string& path, const std::string& stream_id = std::string());
  // Writes raw bytes to every open connection; the number of connections, -1 on failure.
  int SendRaw(const std::string& bytes);

  // The packets recorded after `since` (of `command` when not 0); with `at_least` > 0 waits,
  // at most `timeout_ms`, until that many are there.
  std::optional<std::vector<Packet>> Packets(int since = 0, int command = 0, int at_least = 0,
                                             int timeout_ms = 0);
  std::optional<ServerState> State();

 private:
  int Control(const std::string& method, const std::string& path, const std::string& body,
              std::string* response, long timeout_ms);
  bool Post(const std::string& path, const std::string& body);

  pid_t pid_ = -1;
  uint16_t tcp_port_ = 0;
  uint16_t control_port_ = 0;
};

}  // namespace sorvetil::private_server

#endif  // TESTING_PRIVATE_SERVER_PRIVATE_SERVER_CLIENT_H_
