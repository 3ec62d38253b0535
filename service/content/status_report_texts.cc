/*
 * Builds the strings of each status report from plain structs the caller hands in. The system and
 * speed writers first join the page's status text from the figures, then fill a dictionary with
 * the session and figures and pass it to FormBody, which makes the upload body of it. The encoder
 * report has a body but no status text. Nothing is kept between calls, and the output strings are
 * assigned rather than appended to, so a caller may pass the same ones again.
 */
#include "service/content/status_report_texts.h"

#include <curl/curl.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "base/json/json_writer.h"
#include "base/json/values.h"
#include "base/strings/string_number_conversions.h"

namespace content {

namespace {

constexpr char kClientType[] = "pc";
// The browser the statistics service has always been told of.
constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/39.0.2171.71 Safari/537.36";
// Fields the service has no figure for are sent as one blank.
constexpr char kUnknownField[] = " ";
constexpr char kEncoderEvent[] = "ReportCategoryWindowsEncoderSetParams";

// "category=<category>&<key>=<value>&...&logtime=<ms>".
std::string StatusText(const char* category,
                       std::initializer_list<std::pair<const char*, std::string>> pairs,
                       int64_t logtime_ms) {
  std::string text = std::string("category=") + category + "&";
  // Each pair brings its own closing "&", so "logtime" can follow at once. The pairs keep the
  // order they are listed in, and an empty list would give "category=x&logtime=5".
  for (const auto& [key, value] : pairs) text += std::string(key) + "=" + value + "&";
  return text + "logtime=" + base::Int64ToString(logtime_ms);
}

// The members both the start and the speed reports carry.
void SetSessionMembers(const ReportSession& session, base::DictionaryValue* params) {
  // A member added here shows up in both the start and the speed body. The encoder body does not
  // go through here; of these members it carries just the alias.
  params->SetString("session_id", session.session_id);
  params->SetInteger("app_id", session.app_id);
  params->SetString("stream_id", session.stream_id);
  params->SetString("alias", session.alias);
  params->SetInteger("sc", session.sc);
}

// The figure cut to a whole number, as a cast would; one that no int can hold gives the
// nearest int, and NaN gives 0.
int Truncated(double value) {
  // This test has to come first: fmax and fmin pass over a NaN operand and return the other one,
  // so NaN would otherwise come out as the lowest int.
  if (std::isnan(value)) return 0;
  // Converting a double outside int's range is undefined in C++, hence the clamp before the cast.
  // A double holds both ends exactly, so 1e30 gives 2147483647, while 87.9 gives 87 and -0.9 gives
  // 0.
  constexpr double kLowest = std::numeric_limits<int>::min();
  constexpr double kHighest = std::numeric_limits<int>::max();
  return static_cast<int>(std::trunc(std::fmin(std::fmax(value, kLowest), kHighest)));
}

}  // namespace

std::string AliasPart(const std::string& alias) {
  std::string part = alias;
  // The search goes by bytes, which cannot split a character of a UTF-8 alias: the byte of "_"
  // never occurs inside a multi-byte sequence.
  size_t last = part.rfind('_');
  // npos is the largest size_t and would pass "last > 0" alone, so it needs its own test. An "_"
  // at index 0 is not taken as a separator.
  if (last != std::string::npos && last > 0) {
    // "x_y_z_w" becomes "x_y_z" here, and the second search then finds the "_" at index 3 and
    // leaves "z".
    part.resize(last);
    last = part.rfind('_');
    if (last != std::string::npos && last > 0) part.erase(0, last + 1);
  }
  return part;
}

std::string AppHeader(const ReportSession& session) {
  // An empty device token still leaves its key, so the header then ends in "deviceToken=".
  return "appId=" + base::IntToString(session.app_id) + "&appVersion=" + session.app_version +
         "&osVersion=" + session.os_version + "&deviceToken=" + session.device_token;
}

void WriteSystemReport(const ReportSession& session, const SystemFacts& facts,
                       std::string* body, std::string* text) {
  *text = StatusText("plugin.system",
                     {{"room", base::IntToString(session.room)},
                      {"cpu", facts.cpu_info},
                      {"memory", facts.memory_info},
                      {"DNS", facts.dns}},
                     facts.logtime_ms);

  // The camera name, client type and user agent go into the body alone; the status text above does
  // without them.
  base::DictionaryValue params;
  SetSessionMembers(session, &params);
  params.SetString("client_type", kClientType);
  params.SetString("user_agent", kUserAgent);
  params.SetString("app_version", session.app_version);
  params.SetString("device_token", session.device_token);
  params.SetString("os_version", session.os_version);
  // Text here, a number in the speed report: the service reads them so.
  params.SetString("channel_id", base::IntToString(session.room));
  params.SetString("cpu_info", facts.cpu_info);
  params.SetString("memory_info", facts.memory_info);
  params.SetString("dns", facts.dns);
  params.SetString("hard_info", kUnknownField);
  params.SetString("network_type", kUnknownField);
  params.SetString("camera_name", facts.camera_name);
  *body = FormBody(params);
}

void WriteSendSpeedReport(const ReportSession& session, const SendSpeedFacts& facts,
                          std::string* body, std::string* text) {
  *text = StatusText("plugin.sendSpeed",
                     {{"room", base::IntToString(session.room)},
                      {"cpuUsage", base::DoubleToString(facts.app_cpu_usage)},
                      {"cpuAllusage", base::Int64ToString(facts.all_cpu_usage)},
                      {"memoryUsage", base::Int64ToString(facts.memory.process_percent)},
                      {"memorySize", base::Int64ToString(facts.memory.peak_working_set_mb)},
                      {"memoryAllusage", base::Int64ToString(facts.memory.system_percent)},
                      {"encoderMode", "0"},
                      {"sendSpeed", base::DoubleToString(facts.send_speed)},
                      {"sendList", base::IntToString(facts.send_list)},
                      {"sendStatus", base::IntToString(facts.send_status)},
                      {"isReCon", "0"},
                      {"reConTime", "0"}},
                     facts.logtime_ms);

  base::DictionaryValue params;
  SetSessionMembers(session, &params);
  params.SetInteger("channel_id", session.room);
  params.SetInteger("all_cpu_usage", static_cast<int>(facts.all_cpu_usage));
  // The status text keeps the fraction that is cut here: 0.5 reads ".5" there and 0 in the body.
  // The send speed stays a double in both.
  params.SetInteger("app_cpu_usage", Truncated(facts.app_cpu_usage));
  params.SetInteger("memory_size", static_cast<int>(facts.memory.peak_working_set_mb));
  params.SetInteger("all_memory_usage", static_cast<int>(facts.memory.system_percent));
  // Always 1: the statistics service has only ever been sent this.
  params.SetInteger("app_memory_usage", 1);
  params.SetInteger("send_list", facts.send_list);
  params.SetDouble("send_speed", facts.send_speed);
  params.SetInteger("send_status", facts.send_status);
  // These three repeat the fixed zeros of the status text, so a change to one side needs the same
  // change on the other.
  params.SetInteger("encoder_mode", 0);
  params.SetInteger("is_re_con", 0);
  params.SetInteger("recon_time", 0);
  *body = FormBody(params);
}

void WriteEncoderParamsReport(const ReportSession& session, const EncoderFacts& facts,
                              std::string* body) {
  // The line feed is added after FormBody has encoded the JSON, so it stands as a raw byte behind
  // the field and not as %0A inside it.
  base::DictionaryValue params;
  params.SetString("deviceid", session.device_id);
  params.SetString("alias", session.alias);
  params.SetString("deviceInfo", session.os_version);
  params.SetInteger("encoder_fps", facts.frame_rate);
  params.SetInteger("encoder_bitrate", Truncated(facts.bit_rate));
  params.SetString("upload_host", "");
  params.SetString("event", kEncoderEvent);
  *body = FormBody(params) + "\n";
}

// A dictionary holding just "sc" as 42 gives "params=%7B%22sc%22%3A42%7D".
std::string FormBody(const base::DictionaryValue& params) {
  std::string json;
  base::JSONWriter::Write(params, &json);
  // Everything but letters, digits and "-._~" becomes %XX, as a form decoder expects.
  std::string body = "params=";
  // The length is an int, and 0 would mean "up to the first NUL".
  if (json.empty() || json.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return body;
  // curl allocates the result, so it has to go back through curl_free once it is copied.
  char* escaped = curl_easy_escape(nullptr, json.data(), static_cast<int>(json.size()));
  // When curl returns null, the body stays at "params=", a field with an empty value, and the
  // caller gets no other sign of it.
  if (escaped) {
    body += escaped;
    curl_free(escaped);
  }
  return body;
}

}  // namespace content
