#include "testing/http_peer/http_peer_client.h"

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
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "json/json.h"

#ifndef SORVETIL_HTTP_PEER_SCRIPT
#error "SORVETIL_HTTP_PEER_SCRIPT names the peer script"
#endif
#ifndef SORVETIL_PYTHON3
#error "SORVETIL_PYTHON3 names the python3 interpreter"
#endif

namespace sorvetil::http_peer {

namespace {

constexpr char kPortLinePrefix[] = "HTTP_PEER ";
constexpr int kStartTimeoutMs = 15000;
constexpr int kExitTimeoutMs = 5000;
// A peer left behind by a crashed test ends itself after this long.
constexpr char kMaxLifetimeSeconds[] = "900";

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

size_t AppendToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                 (static_cast<uint8_t>(bytes[i + 1]) << 8) | static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// The peer writes standard padded base64; anything else gives nullopt.
std::optional<std::string> Base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  size_t padding = 0;
  for (char c : text) {
    int value;
    if (c == '=') {
      ++padding;
      value = 0;
    } else {
      if (padding > 0) return std::nullopt;
      const char* found = std::strchr(kBase64Alphabet, c);
      if (c == '\0' || found == nullptr) return std::nullopt;
      value = static_cast<int>(found - kBase64Alphabet);
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  if (padding > 2) return std::nullopt;
  out.resize(out.size() - padding);
  return out;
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
  }
  value["status"] = answer.status;
  value["body_b64"] = Base64Encode(answer.body);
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
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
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

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  for (const auto& [header_name, text] : headers) {
    if (EqualsIgnoringCase(header_name, name)) return text;
  }
  return std::nullopt;
}

HttpPeer::~HttpPeer() { Stop(); }

bool HttpPeer::Start(std::string* error) {
  if (running()) return true;
  InitCurlOnce();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetError(error, std::string("pipe2: ") + std::strerror(errno));
    return false;
  }
  // Everything the child needs is made before fork: only async-signal-safe calls follow.
  const char* argv[] = {SORVETIL_PYTHON3,       "-u",      SORVETIL_HTTP_PEER_SCRIPT,
                        "serve",                "--proxy", "--max-lifetime-s",
                        kMaxLifetimeSeconds,    nullptr};
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    SetError(error, std::string("fork: ") + std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The peer goes with the test that started it, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(126);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  close(fds[1]);
  pid_ = pid;
  std::string line = ReadPortLine(fds[0]);
  // The peer prints nothing after its port line.
  close(fds[0]);
  std::optional<Json::Value> ports;
  if (line.rfind(kPortLinePrefix, 0) == 0) {
    ports = ParseJson(line.substr(sizeof(kPortLinePrefix) - 1));
  }
  if (!ports || !ports->isObject() || !(*ports)["port"].isInt() ||
      !(*ports)["proxy_port"].isInt()) {
    SetError(error, "the peer gave no port line (got \"" + line + "\")");
    Stop();
    return false;
  }
  port_ = static_cast<uint16_t>((*ports)["port"].asInt());
  proxy_port_ = static_cast<uint16_t>((*ports)["proxy_port"].asInt());
  return true;
}

void HttpPeer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, kExitTimeoutMs)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  port_ = 0;
  proxy_port_ = 0;
}

std::string HttpPeer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

int HttpPeer::Control(const std::string& method, const std::string& path,
                      const std::string& body, std::string* response, long timeout_ms) {
  if (!running()) return -1;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return -1;
  std::string url = Url("/__peer/" + path);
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

bool HttpPeer::Script(const std::string& json) {
  std::string response;
  return Control("POST", "script", json, &response, kControlTimeoutMs) == 200;
}

bool HttpPeer::Queue(const Route& route, const Answer& answer) {
  return Queue(route, std::vector<Answer>{answer});
}

bool HttpPeer::Queue(const Route& route, const std::vector<Answer>& answers) {
  Json::Value entry = RouteToJson(route);
  Json::Value list(Json::arrayValue);
  for (const Answer& answer : answers) list.append(AnswerToJson(answer));
  entry["answers"] = list;
  return Script(ToJson(entry));
}

bool HttpPeer::SetDefault(const Route& route, const Answer& answer) {
  Json::Value entry = RouteToJson(route);
  entry["default"] = AnswerToJson(answer);
  return Script(ToJson(entry));
}

bool HttpPeer::Reset() {
  std::string response;
  return Control("POST", "reset", "", &response, kControlTimeoutMs) == 200;
}

std::optional<std::vector<RecordedRequest>> HttpPeer::Requests(int since, int at_least,
                                                               int timeout_ms) {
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
  if (!list || !list->isArray()) return std::nullopt;
  std::vector<RecordedRequest> requests;
  for (const Json::Value& item : *list) {
    RecordedRequest request;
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
    if (!body) return std::nullopt;
    request.body = std::move(*body);
    request.arrival_time = item["time"].asDouble();
    request.via_proxy = item["proxy"].asBool();
    request.client_port = item["client_port"].asInt();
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
    out.emplace_back(name, route["method"].asString() + " " + route["prefix"].asString());
  }
  return out;
}

}  // namespace sorvetil::http_peer
