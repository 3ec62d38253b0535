/*
 * Starts the server script as a child process, learns its two ports from the line it prints, and
 * drives it with small JSON requests on the control port. Control carries every request; Post
 * wraps it for commands where status 200 is all that matters, while SendRaw, Packets and State
 * also parse the reply. Start must have succeeded first: without a running child each request
 * fails at once. Failures come back as false, -1 or nullopt, without a reason.
 */
#include "testing/private_server/private_server_client.h"

#include "json/json.h"
#include "testing/peer_process/base64_text.h"
#include "testing/peer_process/control_exchange.h"
#include "testing/peer_process/json_text.h"
#include "testing/peer_process/peer_process.h"

#ifndef SORVETIL_PRIVATE_SERVER_SCRIPT
#error "SORVETIL_PRIVATE_SERVER_SCRIPT names the server script"
#endif

namespace sorvetil::private_server {

namespace {

using peer_process::Base64Decode;
using peer_process::Base64Encode;
using peer_process::ParseJson;
using peer_process::ToJson;

// Gives the word the script expects for each mode. The switch has no default, so compilers that
// check enum switches can point out a mode added without a name; the last return serves values
// outside the enum.
const char* ModeName(AnswerScript::Mode mode) {
  switch (mode) {
    case AnswerScript::Mode::kAccept:
      return "accept";
    case AnswerScript::Mode::kState:
      return "state";
    case AnswerScript::Mode::kOtherId:
      return "other_id";
    case AnswerScript::Mode::kSize:
      return "size";
    case AnswerScript::Mode::kVersion:
      return "version";
    case AnswerScript::Mode::kNone:
      return "none";
  }
  return "accept";
}

// Text that does not decode gives an empty string, the same as an absent field.
std::string Bytes(const Json::Value& value) {
  return Base64Decode(value.asString()).value_or(std::string());
}

// A member missing from the JSON object reads as null, which converts to 0 or an empty string.
// That is why one function can convert packets of all commands, though each command fills in
// different fields.
Packet PacketFromJson(const Json::Value& value) {
  Packet packet;
  packet.seq = value["seq"].asInt();
  packet.connection = value["connection"].asInt();
  // Anything but "out" counts as received by the server.
  packet.sent_by_server = value["direction"].asString() == "out";
  packet.command = value["command"].asInt();
  packet.size = static_cast<uint32_t>(value["size"].asUInt64());
  packet.length = static_cast<uint32_t>(value["length"].asUInt64());
  packet.marker = value["marker"].asInt();
  packet.version = value["version"].asInt();
  packet.error = value["error"].asString();
  packet.raw = Bytes(value["raw_b64"]);
  packet.stream_id = value["stream_id"].asString();
  packet.word = static_cast<uint32_t>(value["word"].asUInt64());
  packet.publish_mode = value["publish_mode"].asUInt64();
  packet.token = value["token"].asString();
  packet.token_field = Bytes(value["token_b64"]);
  // 0 is a real value for `last` and `state`, so absence needs its own mark, -1.
  packet.last = value.isMember("last") ? value["last"].asInt() : -1;
  packet.state = value.isMember("state") ? value["state"].asInt() : -1;
  packet.payload_size = static_cast<uint32_t>(value["payload_size"].asUInt64());
  packet.payload_head = Bytes(value["payload_b64"]);
  return packet;
}

}  // namespace

PrivateServer::~PrivateServer() { Stop(); }

bool PrivateServer::Start(std::string* error) {
  // A second Start keeps the running child and its ports.
  if (running()) return true;
  peer_process::InitCurlOnce();
  peer_process::PeerCommand command;
  command.script = SORVETIL_PRIVATE_SERVER_SCRIPT;
  command.port_line_prefix = "PRIVATE_SERVER ";
  command.port_names = {"tcp_port", "control_port"};
  command.description = "the private server";
  peer_process::PortMap ports;
  // On failure the port members keep their earlier values, as they are assigned below this point.
  if (!peer_process::StartPeerProcess(command, &pid_, &ports, error)) return false;
  tcp_port_ = ports["tcp_port"];
  control_port_ = ports["control_port"];
  return true;
}

// Passes the address of pid_, on which running() depends. The port members are left as they were,
// so tcp_port() alone does not tell whether the server runs.
void PrivateServer::Stop() { peer_process::StopPeerProcess(&pid_); }

int PrivateServer::Control(const std::string& method, const std::string& path,
                           const std::string& body, std::string* response, long timeout_ms) {
  // -1 is no status code, so callers that compare with 200 treat a stopped server like any other
  // failure.
  if (!running()) return -1;
  // `timeout_ms` varies by call, because Packets may have to wait on the server; the last limit is
  // the same for all calls.
  return peer_process::ControlExchange(control_port_, method, path, body, response, timeout_ms,
                                       kControlTimeoutMs);
}

bool PrivateServer::Post(const std::string& path, const std::string& body) {
  std::string response;
  return Control("POST", path, body, &response, kControlTimeoutMs) == 200;
}

bool PrivateServer::Reset() { return Post("reset", "{}"); }

// Sends mode, state and size together each time, so fields the caller left alone go out with their
// defaults, state 0 and size 26.
bool PrivateServer::SetAnswer(const AnswerScript& answer) {
  Json::Value body;
  body["mode"] = ModeName(answer.mode);
  body["state"] = answer.state;
  body["size"] = Json::UInt64(answer.size);
  return Post("answer", ToJson(body));
}

// The four fault setters share the "faults" path and each sends just its own key, so a request
// says nothing about the other faults.
bool PrivateServer::SetStall(bool stall) {
  Json::Value body;
  body["stall"] = stall;
  return Post("faults", ToJson(body));
}

bool PrivateServer::SetRefuse(bool refuse) {
  Json::Value body;
  body["refuse"] = refuse;
  return Post("faults", ToJson(body));
}

bool PrivateServer::SetHangUp(bool hang_up) {
  Json::Value body;
  body["hang_up"] = hang_up;
  return Post("faults", ToJson(body));
}

bool PrivateServer::CloseConnections() {
  Json::Value body;
  body["close"] = true;
  return Post("faults", ToJson(body));
}

bool PrivateServer::SetSink(const std::string& path, const std::string& stream_id) {
  Json::Value body;
  body["path"] = path;
  body["stream_id"] = stream_id;
  return Post("sink", ToJson(body));
}

int PrivateServer::SendRaw(const std::string& bytes) {
  Json::Value body;
  // A JSON string cannot carry arbitrary bytes, hence the base64.
  body["bytes_b64"] = Base64Encode(bytes);
  std::string response;
  if (Control("POST", "send", ToJson(body), &response, kControlTimeoutMs) != 200) return -1;
  auto value = ParseJson(response);
  // A reply without "connections" gives 0, and one that is not JSON gives -1.
  return value ? (*value)["connections"].asInt() : -1;
}

std::optional<std::vector<Packet>> PrivateServer::Packets(int since, int command, int at_least,
                                                          int timeout_ms) {
  std::string path = "packets?since=" + std::to_string(since) +
                     "&count=" + std::to_string(at_least) +
                     "&timeout_ms=" + std::to_string(timeout_ms);
  // Command 0 means no filter and is expressed by leaving the parameter out.
  if (command) path += "&command=" + std::to_string(command);
  std::string response;
  // The server may hold its reply for up to `timeout_ms`, so the client waits that long plus its
  // usual limit: 5000 becomes 25000. With the usual limit alone, a long wait could be cut off
  // before the answer.
  if (Control("GET", path, std::string(), &response, timeout_ms + kControlTimeoutMs) != 200) {
    return std::nullopt;
  }
  auto value = ParseJson(response);
  // nullopt means the exchange failed; an empty vector means that it worked and nothing matched.
  // The count is not compared with `at_least` here, so callers check the size themselves.
  if (!value || !value->isArray()) return std::nullopt;
  std::vector<Packet> packets;
  for (const Json::Value& item : *value) packets.push_back(PacketFromJson(item));
  return packets;
}

std::optional<ServerState> PrivateServer::State() {
  std::string response;
  if (Control("GET", "state", std::string(), &response, kControlTimeoutMs) != 200) {
    return std::nullopt;
  }
  auto value = ParseJson(response);
  if (!value || !value->isObject()) return std::nullopt;
  ServerState state;
  state.accepted = (*value)["accepted"].asInt();
  state.open = (*value)["open"].asInt();
  // Read as 64 bits, since a byte total can outgrow an int.
  state.sink_bytes = (*value)["sink_bytes"].asInt64();
  return state;
}

}  // namespace sorvetil::private_server
