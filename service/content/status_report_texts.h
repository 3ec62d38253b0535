// The texts of the status reports: the status texts that go to the page (a query-like text
// of "key=value" pairs joined by "&", "logtime" last), the header that goes with them, and the
// upload bodies for the statistics service. A body is the form field "params" holding compact
// JSON with its keys in ascending order, percent-encoded, so that no text of the page (an
// alias, a camera name) can end the field or change what the server's form decoder reads.
#ifndef SERVICE_CONTENT_STATUS_REPORT_TEXTS_H_
#define SERVICE_CONTENT_STATUS_REPORT_TEXTS_H_

#include <cstdint>
#include <string>

#include "service/content/system_information.h"

namespace base {
class DictionaryValue;
}  // namespace base

namespace content {

// What the reports of one run say about the session; set at the run's first report.
struct ReportSession {
  int32_t app_id = 0;
  std::string app_version;
  std::string os_version;
  int32_t room = 0;
  std::string alias;
  std::string stream_id;
  // Milliseconds since 1970, "_" and the alias.
  std::string session_id;
  // The alias part, "_" and the adapter address in underscore form.
  std::string device_id;
  // The adapter address in colon form; empty when there is none.
  std::string device_token;
  // The page's cs_id.
  int32_t sc = 0;
};

struct SystemFacts {
  std::string cpu_info;
  std::string memory_info;
  std::string dns;
  std::string camera_name;
  int64_t logtime_ms = 0;
};

struct SendSpeedFacts {
  double app_cpu_usage = 0;
  int64_t all_cpu_usage = 0;
  MemoryUsage memory;
  double send_speed = 0;
  int32_t send_list = 0;
  int32_t send_status = 0;
  int64_t logtime_ms = 0;
};

struct EncoderFacts {
  int32_t frame_rate = 0;
  float bit_rate = 0;
};

// The part of an alias that names the device: cut at the last "_" after the first character,
// then keep what follows the last "_" after the first character (ab_cd_ef gives cd, ab_cd
// gives ab; abc and _abc stay).
std::string AliasPart(const std::string& alias);

// "appId=...&appVersion=...&osVersion=...&deviceToken=...".
std::string AppHeader(const ReportSession& session);

void WriteSystemReport(const ReportSession& session, const SystemFacts& facts,
                       std::string* body, std::string* text);
void WriteSendSpeedReport(const ReportSession& session, const SendSpeedFacts& facts,
                          std::string* body, std::string* text);
// The body ends with one line feed.
void WriteEncoderParamsReport(const ReportSession& session, const EncoderFacts& facts,
                              std::string* body);

// "params=" and the percent-encoded compact JSON of `params`.
std::string FormBody(const base::DictionaryValue& params);

}  // namespace content

#endif  // SERVICE_CONTENT_STATUS_REPORT_TEXTS_H_
