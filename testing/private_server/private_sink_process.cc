/*
 * Starts the sink program with its stdout on a pipe and reads the two lines it prints there: the
 * port line inside Start, the summary line inside WaitForSummary. Both go through NextLine, which
 * keeps unread text in pending_ between calls. Stop returns the object to its initial state, and
 * Start, WaitForSummary and the destructor all rely on it, so one object can run several sinks in
 * turn.
 */
#include "testing/private_server/private_sink_process.h"

#include <unistd.h>

#include "json/json.h"
#include "testing/peer_process/child_output.h"
#include "testing/peer_process/json_text.h"
#include "testing/peer_process/peer_process.h"

#ifndef SORVETIL_PRIVATE_SINK_PATH
#error "SORVETIL_PRIVATE_SINK_PATH names the private_sink program"
#endif

namespace sorvetil::private_server {

namespace {

// The closing space matters: without it this prefix would also match the summary line.
constexpr char kPortPrefix[] = "PRIVATE_SINK ";
constexpr char kSummaryPrefix[] = "PRIVATE_SINK_SUMMARY ";

// Takes the next whole line out of `pending`, reading `fd` for at most `timeout_ms`.
std::optional<std::string> NextLine(int fd, int timeout_ms, std::string* pending) {
  if (!peer_process::ReadUntilNewline(fd, timeout_ms, pending))
    return std::nullopt;
  const size_t end = pending->find('\n');
  std::string line = pending->substr(0, end);
  // Removes the newline too; whatever was read beyond it stays for the next call.
  pending->erase(0, end + 1);
  return line;
}

// The text after `prefix` when `line` starts with it.
std::optional<std::string> After(const std::string& line, const std::string& prefix) {
  // Searching backwards from position 0 can match at the start alone, so this is a starts-with
  // test that does not scan the line.
  if (line.rfind(prefix, 0) != 0)
    return std::nullopt;
  return line.substr(prefix.size());
}

}  // namespace

// Members that are absent read as 0 or an empty string; text that is not a JSON object gives
// nullopt.
std::optional<SinkSummary> ParseSummaryJson(const std::string& text) {
  std::optional<Json::Value> value = peer_process::ParseJson(text);
  if (!value || !value->isObject())
    return std::nullopt;
  const Json::Value& v = *value;
  SinkSummary summary;
  SinkCounts& counts = summary.counts;
  counts.bytes_in = v["bytes_in"].asUInt64();
  counts.requests = v["requests"].asUInt64();
  counts.data_packets = v["data_packets"].asUInt64();
  counts.payload_bytes = v["payload_bytes"].asUInt64();
  counts.audio_tags = v["audio_tags"].asUInt64();
  counts.video_tags = v["video_tags"].asUInt64();
  counts.script_tags = v["script_tags"].asUInt64();
  summary.error = v["error"].asString();
  summary.flv_error = v["flv_error"].asString();
  summary.first_byte_s = v["first_byte_s"].asDouble();
  summary.last_byte_s = v["last_byte_s"].asDouble();
  summary.stall_start_s = v["stall_start_s"].asDouble();
  summary.stall_end_s = v["stall_end_s"].asDouble();
  return summary;
}

PrivateSinkProcess::~PrivateSinkProcess() { Stop(); }

bool PrivateSinkProcess::Start(const std::vector<std::string>& args, std::string* error) {
  // Ends an earlier sink and drops its leftover text, which could otherwise be taken for the new
  // port line.
  Stop();
  std::vector<std::string> words = {SORVETIL_PRIVATE_SINK_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::string why;
  if (!peer_process::StartChildProgram(words, &pid_, &stdout_fd_, &why)) {
    if (error != nullptr)
      *error = why;
    return false;
  }
  // Each step passes a missing value on, so a timeout, a wrong prefix and bad JSON all end in the
  // one check below.
  const std::optional<std::string> line = NextLine(stdout_fd_, kStartTimeoutMs, &pending_);
  const std::optional<std::string> json = line ? After(*line, kPortPrefix) : std::nullopt;
  const std::optional<Json::Value> port = json ? peer_process::ParseJson(*json) : std::nullopt;
  if (!port || !port->isObject() || !(*port)["tcp_port"].isInt()) {
    if (error != nullptr)
      *error = "private_sink gave no port line (got \"" + line.value_or("") + "\")";
    // The child may be running without having given a usable port, so it is ended here and not
    // left behind.
    Stop();
    return false;
  }
  tcp_port_ = static_cast<uint16_t>((*port)["tcp_port"].asInt());
  return true;
}

std::optional<SinkSummary> PrivateSinkProcess::WaitForSummary(int timeout_ms) {
  // Holds before Start and after Stop, so a second call after a summary was delivered returns
  // nullopt at once.
  if (stdout_fd_ < 0)
    return std::nullopt;
  const std::optional<std::string> line = NextLine(stdout_fd_, timeout_ms, &pending_);
  if (!line)
    return std::nullopt;
  // Stop clears pending_, but the line has already been copied out of it. The sink is ended even
  // when the line turns out not to be a summary.
  Stop();
  const std::optional<std::string> json = After(*line, kSummaryPrefix);
  return json ? ParseSummaryJson(*json) : std::nullopt;
}

// The child is ended before the pipe is closed, so it does not meet a broken pipe while writing.
// Resetting the descriptor to -1 makes repeated calls harmless, such as the destructor's after an
// explicit Stop.
void PrivateSinkProcess::Stop() {
  peer_process::StopPeerProcess(&pid_);
  if (stdout_fd_ >= 0)
    close(stdout_fd_);
  stdout_fd_ = -1;
  pending_.clear();
  tcp_port_ = 0;
}

}  // namespace sorvetil::private_server
