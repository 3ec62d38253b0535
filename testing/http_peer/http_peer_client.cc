/*
 * Drives a child peer process through its control port on the loopback interface. Start launches
 * the script and learns its ports; scripting calls then post routes and answers as JSON, and
 * reading calls fetch JSON and turn it into structs. These exchanges pass through Control, which
 * needs a running child, so they fail before Start and after Stop. Bodies travel as base64 both
 * ways, since JSON strings cannot hold arbitrary bytes.
 */
#include "testing/http_peer/http_peer_client.h"

#include <cctype>
#include <utility>

#include "json/json.h"
#include "testing/peer_process/base64_text.h"
#include "testing/peer_process/control_exchange.h"
#include "testing/peer_process/json_text.h"
#include "testing/peer_process/peer_process.h"

#ifndef SORVETIL_HTTP_PEER_SCRIPT
#error "SORVETIL_HTTP_PEER_SCRIPT names the peer script"
#endif

namespace sorvetil::http_peer {

namespace {

using peer_process::Base64Decode;
using peer_process::Base64Encode;
using peer_process::ParseJson;
using peer_process::ToJson;

// Writes the full set of fields whatever the action is, so "action" tells which of them matter:
// Hold(100) still carries status 200 and an empty body beside hold_ms 100. A new Action needs a
// case here, or its JSON goes out without an "action".
Json::Value AnswerToJson(const Answer& answer) {
  Json::Value value(Json::objectValue);
  switch (answer.action) {
    case Answer::Action::kAnswer:
      value["action"] = "answer";
      break;
    case Answer::Action::kHold:
      value["action"] = "hold";
      break;
    case Answer::Action::kClose:
      value["action"] = "close";
      break;
    case Answer::Action::kCut:
      value["action"] = "cut";
      break;
    case Answer::Action::kStream:
      value["action"] = "stream";
      break;
  }
  value["status"] = answer.status;
  value["body_b64"] = Base64Encode(answer.body);
  // An array of pairs keeps the order of the headers and any repeated names; a JSON object would
  // lose both.
  Json::Value headers(Json::arrayValue);
  for (const auto& [name, text] : answer.headers) {
    Json::Value pair(Json::arrayValue);
    pair.append(name);
    pair.append(text);
    headers.append(pair);
  }
  value["headers"] = headers;
  value["delay_ms"] = answer.delay_ms;
  value["hold_ms"] = answer.hold_ms;
  value["cut_after"] = answer.cut_after;
  value["stream_bytes"] = static_cast<Json::Int64>(answer.stream_bytes);
  return value;
}

Json::Value RouteToJson(const Route& route) {
  Json::Value value(Json::objectValue);
  value["method"] = route.method;
  value["prefix"] = route.prefix;
  return value;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can be, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

Answer Answer::Status(int status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

Answer Answer::Hold(int hold_ms) {
  Answer answer;
  answer.action = Action::kHold;
  answer.hold_ms = hold_ms;
  return answer;
}

Answer Answer::Close() {
  Answer answer;
  answer.action = Action::kClose;
  return answer;
}

// cut_after counts body bytes: Cut(200, "abcdef", 2) announces a length of 6 and sends "ab".
Answer Answer::Cut(int status, std::string body, int cut_after) {
  Answer answer = Status(status, std::move(body));
  answer.action = Action::kCut;
  answer.cut_after = cut_after;
  return answer;
}

// The body stays empty and only the byte count goes to the peer, so a huge stream costs this
// process no memory.
Answer Answer::Stream(int status, int64_t stream_bytes) {
  Answer answer = Status(status);
  answer.action = Action::kStream;
  answer.stream_bytes = stream_bytes;
  return answer;
}

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  for (const auto& [header_name, text] : headers) {
    if (EqualsIgnoringCase(header_name, name)) return text;
  }
  return std::nullopt;
}

HttpPeer::~HttpPeer() { Stop(); }

bool HttpPeer::Start(std::string* error) {
  // A second Start keeps the running child, its ports and its scripts.
  if (running()) return true;
  peer_process::InitCurlOnce();
  peer_process::PeerCommand command;
  command.script = SORVETIL_HTTP_PEER_SCRIPT;
  command.serve_args = {"--proxy"};
  command.port_line_prefix = "HTTP_PEER ";
  command.port_names = {"port", "proxy_port"};
  command.description = "the peer";
  peer_process::PortMap ports;
  // On failure the ports are left untouched; they are stored only once the child has reported
  // both.
  if (!peer_process::StartPeerProcess(command, &pid_, &ports, error)) return false;
  port_ = ports["port"];
  proxy_port_ = ports["proxy_port"];
  return true;
}

// Clears the ports too, so port() and Url() no longer point at a peer that is gone. A URL needed
// after the stop must be built before it.
void HttpPeer::Stop() {
  peer_process::StopPeerProcess(&pid_);
  port_ = 0;
  proxy_port_ = 0;
}

std::string HttpPeer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

int HttpPeer::Control(const std::string& method, const std::string& path,
                      const std::string& body, std::string* response, long timeout_ms) {
  // Callers compare the result with 200, so a peer that is not running fails them just as an HTTP
  // error does.
  if (!running()) return -1;
  return peer_process::ControlExchange(port_, method, path, body, response, timeout_ms,
                                       kControlTimeoutMs);
}

bool HttpPeer::Script(const std::string& json) {
  std::string response;
  return Control("POST", "script", json, &response, kControlTimeoutMs) == 200;
}

bool HttpPeer::Queue(const Route& route, const Answer& answer) {
  return Queue(route, std::vector<Answer>{answer});
}

// Sends all the answers in one script entry, so their order in the vector is their order in the
// list and they are posted by a single exchange.
bool HttpPeer::Queue(const Route& route, const std::vector<Answer>& answers) {
  Json::Value entry = RouteToJson(route);
  Json::Value list(Json::arrayValue);
  for (const Answer& answer : answers) list.append(AnswerToJson(answer));
  entry["answers"] = list;
  return Script(ToJson(entry));
}

bool HttpPeer::SetDefault(const Route& route, const Answer& answer) {
  Json::Value entry = RouteToJson(route);
  // The default is a single object under its own key, whereas queued answers go as a list under
  // "answers".
  entry["default"] = AnswerToJson(answer);
  return Script(ToJson(entry));
}

bool HttpPeer::Reset() {
  std::string response;
  return Control("POST", "reset", "", &response, kControlTimeoutMs) == 200;
}

std::optional<std::vector<RecordedRequest>> HttpPeer::Requests(int since, int at_least,
                                                               int timeout_ms) {
  // The peer's wait is bounded first, then the transfer gets that wait plus the control timeout,
  // so the peer can finish waiting before the transfer gives up. A wait of 100 ms allows 20100 ms;
  // one of 60000 is cut to 20000 and allows 40000.
  if (timeout_ms > kControlTimeoutMs) timeout_ms = kControlTimeoutMs;
  std::string response;
  std::string path = "requests?since=" + std::to_string(since) +
                     "&count=" + std::to_string(at_least) +
                     "&timeout_ms=" + std::to_string(timeout_ms);
  if (Control("GET", path, "", &response, static_cast<long>(timeout_ms) + kControlTimeoutMs) !=
      200) {
    return std::nullopt;
  }
  std::optional<Json::Value> list = ParseJson(response);
  // A malformed reply gives nullopt, so an empty vector means that the peer answered and had no
  // matching requests.
  if (!list || !list->isArray()) return std::nullopt;
  std::vector<RecordedRequest> requests;
  for (const Json::Value& item : *list) {
    RecordedRequest request;
    // A member absent from the object reads as null, which jsoncpp converts to 0, false or an
    // empty string, so it does not fail the call.
    request.seq = item["seq"].asInt();
    request.method = item["method"].asString();
    request.target = item["target"].asString();
    request.path = item["path"].asString();
    request.query = item["query"].asString();
    request.http_version = item["http_version"].asString();
    for (const Json::Value& pair : item["headers"]) {
      request.headers.emplace_back(pair[0].asString(), pair[1].asString());
    }
    std::optional<std::string> body = Base64Decode(item["body_b64"].asString());
    // One body that cannot be decoded fails the whole call; skipping it would make the record look
    // shorter than it is.
    if (!body) return std::nullopt;
    request.body = std::move(*body);
    request.arrival_time = item["time"].asDouble();
    request.arrival_monotonic = item["monotonic"].asDouble();
    request.via_proxy = item["proxy"].asBool();
    request.client_port = item["client_port"].asInt();
    request.connection = item["connection"].asInt();
    requests.push_back(std::move(request));
  }
  return requests;
}

std::optional<std::vector<std::pair<std::string, std::string>>> HttpPeer::ServiceRoutes() {
  std::string response;
  if (Control("GET", "routes", "", &response, kControlTimeoutMs) != 200) return std::nullopt;
  std::optional<Json::Value> routes = ParseJson(response);
  if (!routes || !routes->isObject()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : routes->getMemberNames()) {
    const Json::Value& route = (*routes)[name];
    // Joins method and prefix with one space, for example "GET /Play?Action=Schedule", the form
    // the unit test rebuilds from the route constants.
    out.emplace_back(name, route["method"].asString() + " " + route["prefix"].asString());
  }
  return out;
}

}  // namespace sorvetil::http_peer
