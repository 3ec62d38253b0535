/*
 * Runs a media server script as a child process and talks to it through a local control port.
 * Start launches the script and learns its three ports. After that, the setters turn a struct or
 * arguments into a JSON object and post it, while the readers GET a JSON array and convert it item
 * by item into records. Both kinds go through Control, which refuses when no process is running,
 * so Start has to succeed first. A setter reports true just for status 200, and a reader gives
 * nullopt when the exchange or the parsing fails.
 */
#include "testing/media_server/media_server_client.h"

#include <cctype>
#include <utility>

#include "json/json.h"
#include "testing/peer_process/base64_text.h"
#include "testing/peer_process/control_exchange.h"
#include "testing/peer_process/json_text.h"
#include "testing/peer_process/peer_process.h"

#ifndef SORVETIL_MEDIA_SERVER_SCRIPT
#error "SORVETIL_MEDIA_SERVER_SCRIPT names the server script"
#endif

namespace sorvetil::media_server {

namespace {

using peer_process::Base64Decode;
using peer_process::Base64Encode;
using peer_process::ParseJson;
using peer_process::ToJson;

// Query values here are numbers and hex or decimal stream ids; anything else is escaped.
std::string EscapeQueryValue(const std::string& text) {
  // Keeps letters, digits and - _ . ~ and writes any other byte as % and two hex digits, high half
  // first: '/' is 0x2F, so "a/b" becomes "a%2Fb".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned because std::isalnum is undefined for negative values and a
  // negative char would index outside kHex.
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

// An unset token travels as JSON null, which keeps "accept any token" apart from a configured
// empty token, sent as "".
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
    case PublishAnswer::kUndecodable:
      return "undecodable";
  }
  // Reached just for a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new enumerator lacks its name.
  return "answer";
}

// Anything other than "tcp" reads as UDP, including an absent key, which jsoncpp turns into an
// empty string.
Transport TransportFromJson(const Json::Value& value) {
  return value.asString() == "tcp" ? Transport::kTcp : Transport::kUdp;
}

// Reads 64 bits and keeps the low 32, so a value past the 32-bit range wraps (4294967296 gives 0)
// where asUInt would fail. An absent key is null and reads as 0.
uint32_t U32(const Json::Value& value) { return static_cast<uint32_t>(value.asUInt64()); }

ReportBlock ReportBlockFromJson(const Json::Value& value) {
  ReportBlock block;
  block.source_ssrc = U32(value["source_ssrc"]);
  block.fraction_lost = static_cast<uint8_t>(value["fraction_lost"].asUInt());
  // Read as signed, since RTCP's loss count goes below zero when duplicates outnumber the losses.
  block.cumulative_lost = value["cumulative_lost"].asInt();
  block.extended_highest_seq = U32(value["extended_highest_seq"]);
  block.jitter = U32(value["jitter"]);
  block.last_sr = U32(value["last_sr"]);
  block.delay_since_last_sr = U32(value["delay_since_last_sr"]);
  return block;
}

// Reads the fields of all packet types without looking at packet_type. Keys that a type lacks come
// back as null, which gives 0, empty text or a loop with no turns, so a receiver report simply
// ends up with zero NTP fields.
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

// Gives nullopt when one of the three base64 fields does not decode. Packets() then drops its
// whole result, so a damaged record cannot pass for a missing one.
std::optional<PacketRecord> PacketRecordFromJson(const Json::Value& item) {
  PacketRecord record;
  record.seq = item["seq"].asInt();
  record.arrival_time = item["time"].asDouble();
  record.arrival_monotonic = item["monotonic"].asDouble();
  record.direction = item["direction"].asString() == "out" ? Direction::kSent
                                                            : Direction::kReceived;
  record.transport = TransportFromJson(item["transport"]);
  record.peer_port = static_cast<uint16_t>(item["peer_port"].asUInt());
  record.connection_id = item["connection_id"].asInt();
  record.command = static_cast<uint16_t>(item["command"].asUInt());
  record.total_length = U32(item["total_length"]);
  record.stream_id = item["stream_id"].asString();
  // These three hold arbitrary bytes, which JSON text cannot carry directly, hence the base64. All
  // are decoded and checked before the first is moved into the record.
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

}  // namespace

// Ties the child process to this object's lifetime, also when a test leaves early without calling
// Stop.
MediaServer::~MediaServer() { Stop(); }

// A second call while the server runs returns true at once and leaves the process, the ports and
// `error` untouched.
bool MediaServer::Start(std::string* error) {
  if (running()) return true;
  peer_process::InitCurlOnce();
  peer_process::PeerCommand command;
  command.script = SORVETIL_MEDIA_SERVER_SCRIPT;
  command.port_line_prefix = "MEDIA_SERVER ";
  // These names are also the keys looked up in `ports` below, so both places have to change
  // together.
  command.port_names = {"udp_port", "tcp_port", "control_port"};
  command.description = "the media server";
  peer_process::PortMap ports;
  // The port members are filled in after success only; on failure they stay 0, as construction or
  // the last Stop left them.
  if (!peer_process::StartPeerProcess(command, &pid_, &ports, error)) return false;
  udp_port_ = ports["udp_port"];
  tcp_port_ = ports["tcp_port"];
  control_port_ = ports["control_port"];
  return true;
}

// Clears the ports along with the process, so the accessors give 0 until the next Start instead of
// ports nobody serves.
void MediaServer::Stop() {
  peer_process::StopPeerProcess(&pid_);
  udp_port_ = tcp_port_ = control_port_ = 0;
}

// Returns -1 without trying to connect when no server runs. A caller whose request makes the
// server wait has to add that wait to timeout_ms, as Restart and Packets do.
int MediaServer::Control(const std::string& method, const std::string& path,
                         const std::string& body, std::string* response, long timeout_ms) {
  if (!running()) return -1;
  return peer_process::ControlExchange(control_port_, method, path, body, response, timeout_ms,
                                       kControlTimeoutMs);
}

// Discards the response body, so the caller cannot tell a refusal by the server from an exchange
// that failed.
bool MediaServer::Post(const std::string& path, const std::string& body) {
  std::string response;
  return Control("POST", path, body, &response, kControlTimeoutMs) == 200;
}

bool MediaServer::Reset() { return Post("reset", "{}"); }

// Sends each field of Settings, so one left alone goes out with its default, not with the value of
// an earlier call.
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

// Sends all four flags each time: a call with just ignore_requests set, after one with silent set,
// sends silent as false.
bool MediaServer::SetFaults(const Faults& faults) {
  Json::Value value(Json::objectValue);
  value["silent"] = faults.silent;
  value["wrong_stream_id"] = faults.wrong_stream_id;
  value["ignore_requests"] = faults.ignore_requests;
  value["close_on_request"] = faults.close_on_request;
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
  // Created as an array so that an empty `seqs` is sent as [] and not as null.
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

// Calls Control directly because Post's fixed limit leaves no room for the down time: with down_ms
// 5000 the exchange may take 25000 ms.
bool MediaServer::Restart(int down_ms) {
  Json::Value value(Json::objectValue);
  value["down_ms"] = down_ms;
  std::string response;
  return Control("POST", "restart", ToJson(value), &response,
                 static_cast<long>(down_ms) + kControlTimeoutMs) == 200;
}

std::optional<std::vector<PacketRecord>> MediaServer::Packets(const PacketQuery& query) {
  // Caps the wait asked of the server at kControlTimeoutMs: 30000 becomes 20000.
  int timeout_ms = query.timeout_ms > kControlTimeoutMs ? kControlTimeoutMs : query.timeout_ms;
  std::string path = "packets?since=" + std::to_string(query.since) +
                     "&count=" + std::to_string(query.at_least) +
                     "&timeout_ms=" + std::to_string(timeout_ms);
  // A filter joins the query only when set, so an unset one restricts nothing.
  // PacketQuery::Of(kPublishRtp).Sent().Wait(5, 2000) gives
  // "packets?since=0&count=5&timeout_ms=2000&command=502&direction=out".
  if (query.command) path += "&command=" + std::to_string(*query.command);
  if (query.stream_id) path += "&stream_id=" + EscapeQueryValue(*query.stream_id);
  if (query.direction) {
    path += query.direction == Direction::kSent ? "&direction=out" : "&direction=in";
  }
  if (query.ssrc) path += "&ssrc=" + std::to_string(*query.ssrc);
  std::string response;
  // The exchange has to outlast the server's own wait, so a wait of 2000 ms gets a limit of 22000
  // ms.
  if (Control("GET", path, "", &response, static_cast<long>(timeout_ms) + kControlTimeoutMs) !=
      200) {
    return std::nullopt;
  }
  std::optional<Json::Value> list = ParseJson(response);
  // An empty array passes and yields an empty vector, so "nothing matched" stays distinct from
  // nullopt, "could not be read".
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
    // Signed like the RTCP count: by the usual reckoning, 10 packets expected and 12 arrived,
    // duplicates included, is a loss of -2.
    entry.cumulative_lost = item["cumulative_lost"].asInt64();
    entry.jitter = U32(item["jitter"]);
    entry.receiver_reports_sent = item["receiver_reports_sent"].asInt();
    stats.push_back(std::move(entry));
  }
  return stats;
}

// Asks for the list afresh on each call and keeps nothing, so a result does not follow clients
// that join or leave later.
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
