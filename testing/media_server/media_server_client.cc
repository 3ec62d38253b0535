#include "testing/media_server/media_server_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "json/json.h"
#include "testing/media_server/base64_text.h"

#ifndef SORVETIL_MEDIA_SERVER_SCRIPT
#error "SORVETIL_MEDIA_SERVER_SCRIPT names the server script"
#endif
#ifndef SORVETIL_PYTHON3
#error "SORVETIL_PYTHON3 names the python3 interpreter"
#endif

namespace sorvetil::media_server {

namespace {

constexpr char kPortLinePrefix[] = "MEDIA_SERVER ";
constexpr int kStartTimeoutMs = 15000;
constexpr int kExitTimeoutMs = 5000;
// A server left behind by a crashed test ends itself after this long.
constexpr char kMaxLifetimeSeconds[] = "900";

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

size_t AppendToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string ToJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

std::optional<Json::Value> ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    return std::nullopt;
  }
  return value;
}

// Query values here are numbers and hex or decimal stream ids; anything else is escaped.
std::string EscapeQueryValue(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Json::Value NullableText(const std::optional<std::string>& text) {
  return text ? Json::Value(*text) : Json::Value(Json::nullValue);
}

const char* PublishAnswerName(PublishAnswer answer) {
  switch (answer) {
    case PublishAnswer::kAnswer:
      return "answer";
    case PublishAnswer::kRtcpOnly:
      return "rtcp_only";
    case PublishAnswer::kNoAnswer:
      return "no_answer";
  }
  return "answer";
}

Transport TransportFromJson(const Json::Value& value) {
  return value.asString() == "tcp" ? Transport::kTcp : Transport::kUdp;
}

uint32_t U32(const Json::Value& value) { return static_cast<uint32_t>(value.asUInt64()); }

ReportBlock ReportBlockFromJson(const Json::Value& value) {
  ReportBlock block;
  block.source_ssrc = U32(value["source_ssrc"]);
  block.fraction_lost = static_cast<uint8_t>(value["fraction_lost"].asUInt());
  block.cumulative_lost = value["cumulative_lost"].asInt();
  block.extended_highest_seq = U32(value["extended_highest_seq"]);
  block.jitter = U32(value["jitter"]);
  block.last_sr = U32(value["last_sr"]);
  block.delay_since_last_sr = U32(value["delay_since_last_sr"]);
  return block;
}

RtcpPart RtcpPartFromJson(const Json::Value& value) {
  RtcpPart part;
  part.packet_type = value["packet_type"].asInt();
  part.count_or_format = value["count_or_format"].asInt();
  part.sender_ssrc = U32(value["sender_ssrc"]);
  part.media_ssrc = U32(value["media_ssrc"]);
  part.ntp_seconds = U32(value["ntp_seconds"]);
  part.ntp_fraction = U32(value["ntp_fraction"]);
  part.rtp_timestamp = U32(value["rtp_timestamp"]);
  part.sender_packets = U32(value["sender_packets"]);
  part.sender_octets = U32(value["sender_octets"]);
  for (const Json::Value& block : value["report_blocks"]) {
    part.report_blocks.push_back(ReportBlockFromJson(block));
  }
  part.cname = value["cname"].asString();
  for (const Json::Value& seq : value["nack_seqs"]) {
    part.nack_seqs.push_back(static_cast<uint16_t>(seq.asUInt()));
  }
  part.remb_bitrate = U32(value["remb_bitrate"]);
  for (const Json::Value& ssrc : value["remb_ssrcs"]) part.remb_ssrcs.push_back(U32(ssrc));
  return part;
}

std::optional<PacketRecord> PacketRecordFromJson(const Json::Value& item) {
  PacketRecord record;
  record.seq = item["seq"].asInt();
  record.arrival_time = item["time"].asDouble();
  record.direction = item["direction"].asString() == "out" ? Direction::kSent
                                                            : Direction::kReceived;
  record.transport = TransportFromJson(item["transport"]);
  record.peer_port = static_cast<uint16_t>(item["peer_port"].asUInt());
  record.connection_id = item["connection_id"].asInt();
  record.command = static_cast<uint16_t>(item["command"].asUInt());
  record.total_length = U32(item["total_length"]);
  record.stream_id = item["stream_id"].asString();
  std::optional<std::string> raw = Base64Decode(item["raw_b64"].asString());
  std::optional<std::string> payload = Base64Decode(item["payload_b64"].asString());
  std::optional<std::string> extension = Base64Decode(item["extension_b64"].asString());
  if (!raw || !payload || !extension) return std::nullopt;
  record.raw = std::move(*raw);
  record.payload = std::move(*payload);
  record.extension = std::move(*extension);
  record.error = item["error"].asString();
  record.token = item["token"].asString();
  record.device_id = item["device_id"].asString();
  record.user_agent = item["user_agent"].asString();
  record.result = item["result"].asInt();
  record.has_rtp = item["has_rtp"].asBool();
  record.ssrc = U32(item["ssrc"]);
  record.rtp_seq = static_cast<uint16_t>(item["rtp_seq"].asUInt());
  record.rtp_timestamp = U32(item["rtp_timestamp"]);
  record.payload_type = static_cast<uint8_t>(item["payload_type"].asUInt());
  record.marker = item["marker"].asBool();
  for (const Json::Value& part : item["rtcp"]) record.rtcp.push_back(RtcpPartFromJson(part));
  return record;
}

// Waits at most `timeout_ms` for the child to exit and reaps it.
bool WaitForExit(pid_t pid, int timeout_ms) {
#ifdef SYS_pidfd_open
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    if (ready <= 0) return false;
    return waitpid(pid, nullptr, 0) == pid;
  }
#endif
  // Kernels without pidfd: ask again every few milliseconds, within the same bound.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Reads the child's one port line; empty when none came in time.
std::string ReadPortLine(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return std::string();
    pollfd entry{fd, POLLIN, 0};
    int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::string();
    char chunk[512];
    ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::string();
    line.append(chunk, static_cast<size_t>(got));
  }
  return line.substr(0, line.find('\n'));
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

MediaServer::~MediaServer() { Stop(); }

bool MediaServer::Start(std::string* error) {
  if (running()) return true;
  InitCurlOnce();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetError(error, std::string("pipe2: ") + std::strerror(errno));
    return false;
  }
  // Everything the child needs is made before fork: only async-signal-safe calls follow.
  const char* argv[] = {SORVETIL_PYTHON3, "-u", SORVETIL_MEDIA_SERVER_SCRIPT, "serve",
                        "--max-lifetime-s", kMaxLifetimeSeconds, nullptr};
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    SetError(error, std::string("fork: ") + std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The server goes with the test that started it, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(126);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  close(fds[1]);
  pid_ = pid;
  std::string line = ReadPortLine(fds[0]);
  // The server prints nothing after its port line.
  close(fds[0]);
  std::optional<Json::Value> ports;
  if (line.rfind(kPortLinePrefix, 0) == 0) {
    ports = ParseJson(line.substr(sizeof(kPortLinePrefix) - 1));
  }
  if (!ports || !ports->isObject() || !(*ports)["udp_port"].isInt() ||
      !(*ports)["tcp_port"].isInt() || !(*ports)["control_port"].isInt()) {
    SetError(error, "the media server gave no port line (got \"" + line + "\")");
    Stop();
    return false;
  }
  udp_port_ = static_cast<uint16_t>((*ports)["udp_port"].asInt());
  tcp_port_ = static_cast<uint16_t>((*ports)["tcp_port"].asInt());
  control_port_ = static_cast<uint16_t>((*ports)["control_port"].asInt());
  return true;
}

void MediaServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, kExitTimeoutMs)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  udp_port_ = tcp_port_ = control_port_ = 0;
}

int MediaServer::Control(const std::string& method, const std::string& path,
                         const std::string& body, std::string* response, long timeout_ms) {
  if (!running()) return -1;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return -1;
  std::string url = "http://127.0.0.1:" + std::to_string(control_port_) + "/__peer/" + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Proxy variables of the machine must not take the test's own requests elsewhere.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kControlTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
  curl_slist* headers = nullptr;
  if (method == "POST") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  CURLcode result = curl_easy_perform(curl);
  long status = -1;
  if (result == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return static_cast<int>(status);
}

bool MediaServer::Post(const std::string& path, const std::string& body) {
  std::string response;
  return Control("POST", path, body, &response, kControlTimeoutMs) == 200;
}

bool MediaServer::Reset() { return Post("reset", "{}"); }

bool MediaServer::Configure(const Settings& settings) {
  Json::Value value(Json::objectValue);
  value["accept_unknown_streams"] = settings.accept_unknown_streams;
  value["receiver_report_interval_ms"] = settings.receiver_report_interval_ms;
  value["remb_bitrate"] = settings.remb_bitrate;
  value["relay_player_rtcp"] = settings.relay_player_rtcp;
  value["relay_publisher_rtcp"] = settings.relay_publisher_rtcp;
  value["cname"] = settings.cname;
  return Post("settings", ToJson(value));
}

bool MediaServer::AddStream(const StreamConfig& stream) {
  Json::Value value(Json::objectValue);
  value["stream_id"] = stream.stream_id;
  value["publish_token"] = NullableText(stream.publish_token);
  value["play_token"] = NullableText(stream.play_token);
  value["publish_answer"] = PublishAnswerName(stream.publish_answer);
  value["publish_result"] = stream.publish_result;
  value["wrong_token_result"] = stream.wrong_token_result;
  value["answer_play"] = stream.answer_play;
  value["play_result"] = stream.play_result;
  return Post("stream", ToJson(value));
}

bool MediaServer::SetFaults(const Faults& faults) {
  Json::Value value(Json::objectValue);
  value["silent"] = faults.silent;
  value["wrong_stream_id"] = faults.wrong_stream_id;
  value["ignore_requests"] = faults.ignore_requests;
  return Post("faults", ToJson(value));
}

bool MediaServer::SetMirror(const std::string& stream_id, uint16_t port, int payload_type) {
  Json::Value value(Json::objectValue);
  value["stream_id"] = stream_id;
  value["port"] = port;
  value["payload_type"] = payload_type;
  return Post("mirror", ToJson(value));
}

bool MediaServer::SendNack(const std::string& stream_id, uint32_t ssrc,
                           const std::vector<uint16_t>& seqs) {
  Json::Value value(Json::objectValue);
  value["stream_id"] = stream_id;
  value["ssrc"] = ssrc;
  Json::Value list(Json::arrayValue);
  for (uint16_t seq : seqs) list.append(seq);
  value["seqs"] = list;
  return Post("nack", ToJson(value));
}

bool MediaServer::SendToPublisher(const std::string& stream_id, const std::string& bytes) {
  Json::Value value(Json::objectValue);
  value["stream_id"] = stream_id;
  value["to"] = "publisher";
  value["bytes_b64"] = Base64Encode(bytes);
  return Post("send", ToJson(value));
}

bool MediaServer::SendToPlayers(const std::string& stream_id, const std::string& bytes) {
  Json::Value value(Json::objectValue);
  value["stream_id"] = stream_id;
  value["to"] = "players";
  value["bytes_b64"] = Base64Encode(bytes);
  return Post("send", ToJson(value));
}

bool MediaServer::CloseTcpConnections(const std::string& stream_id) {
  Json::Value value(Json::objectValue);
  value["stream_id"] = stream_id;
  return Post("close_tcp", ToJson(value));
}

bool MediaServer::Restart(int down_ms) {
  Json::Value value(Json::objectValue);
  value["down_ms"] = down_ms;
  std::string response;
  return Control("POST", "restart", ToJson(value), &response,
                 static_cast<long>(down_ms) + kControlTimeoutMs) == 200;
}

std::optional<std::vector<PacketRecord>> MediaServer::Packets(const PacketQuery& query) {
  int timeout_ms = query.timeout_ms > kControlTimeoutMs ? kControlTimeoutMs : query.timeout_ms;
  std::string path = "packets?since=" + std::to_string(query.since) +
                     "&count=" + std::to_string(query.at_least) +
                     "&timeout_ms=" + std::to_string(timeout_ms);
  if (query.command) path += "&command=" + std::to_string(*query.command);
  if (query.stream_id) path += "&stream_id=" + EscapeQueryValue(*query.stream_id);
  if (query.direction) {
    path += query.direction == Direction::kSent ? "&direction=out" : "&direction=in";
  }
  if (query.ssrc) path += "&ssrc=" + std::to_string(*query.ssrc);
  std::string response;
  if (Control("GET", path, "", &response, static_cast<long>(timeout_ms) + kControlTimeoutMs) !=
      200) {
    return std::nullopt;
  }
  std::optional<Json::Value> list = ParseJson(response);
  if (!list || !list->isArray()) return std::nullopt;
  std::vector<PacketRecord> records;
  for (const Json::Value& item : *list) {
    std::optional<PacketRecord> record = PacketRecordFromJson(item);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

std::optional<std::vector<SsrcStats>> MediaServer::Stats() {
  std::string response;
  if (Control("GET", "stats", "", &response, kControlTimeoutMs) != 200) return std::nullopt;
  std::optional<Json::Value> list = ParseJson(response);
  if (!list || !list->isArray()) return std::nullopt;
  std::vector<SsrcStats> stats;
  for (const Json::Value& item : *list) {
    SsrcStats entry;
    entry.stream_id = item["stream_id"].asString();
    entry.ssrc = U32(item["ssrc"]);
    entry.payload_type = static_cast<uint8_t>(item["payload_type"].asUInt());
    entry.packets = item["packets"].asUInt64();
    entry.extended_highest_seq = U32(item["extended_highest_seq"]);
    entry.expected = item["expected"].asInt64();
    entry.cumulative_lost = item["cumulative_lost"].asInt64();
    entry.jitter = U32(item["jitter"]);
    entry.receiver_reports_sent = item["receiver_reports_sent"].asInt();
    stats.push_back(std::move(entry));
  }
  return stats;
}

std::optional<std::vector<ClientInfo>> MediaServer::Clients() {
  std::string response;
  if (Control("GET", "clients", "", &response, kControlTimeoutMs) != 200) return std::nullopt;
  std::optional<Json::Value> list = ParseJson(response);
  if (!list || !list->isArray()) return std::nullopt;
  std::vector<ClientInfo> clients;
  for (const Json::Value& item : *list) {
    ClientInfo client;
    client.role = item["role"].asString();
    client.stream_id = item["stream_id"].asString();
    client.transport = TransportFromJson(item["transport"]);
    client.peer_port = static_cast<uint16_t>(item["peer_port"].asUInt());
    client.connection_id = item["connection_id"].asInt();
    clients.push_back(std::move(client));
  }
  return clients;
}

}  // namespace sorvetil::media_server
