// Test-only: keeps the reports the engine queues (in a Reporter that is never started) and
// decodes their form bodies and request queries with python3 (urllib.parse.parse_qs and json),
// so the verdict on what went over the wire does not come from our own decoder.
#ifndef ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_REPORT_TEST_SUPPORT_H_
#define ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_REPORT_TEST_SUPPORT_H_

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/transport/log/report.h"
#include "engine/transport/log/reporter.h"
#include "engine/transport/log/reporter_test_support.h"
#include "engine/transport/util/time_utils.h"
#include "gtest/gtest.h"
#include "json/value.h"

namespace ostrel {
namespace upload_testing {

inline constexpr char kReportBaseUrl[] = "http://stats.test";
// Where the upload session's event reports are posted.
inline constexpr char kEventPath[] = "http://stats.test/v1/log/sdk/upload/rtp/event";

// Decodes with python3. In "form" mode every input line is a report body "params=...": the
// output is a JSON list of the decoded report objects (python fails when a body has any field
// but params). In "query" mode every line is a raw query: the output lists one object per line
// mapping each name to the list of its decoded values.
inline const char kPythonDecoder[] = R"(import json, sys, urllib.parse
mode, path = sys.argv[1], sys.argv[2]
out = []
with open(path) as lines:
    for line in lines:
        line = line.rstrip("\n")
        fields = urllib.parse.parse_qs(line, keep_blank_values=True, strict_parsing=True)
        if mode == "form":
            assert list(fields) == ["params"], list(fields)
            assert len(fields["params"]) == 1
            out.append(json.loads(fields["params"][0]))
        else:
            out.append(fields)
print(json.dumps(out))
)";

// Lines decoded by python3; a null value when python failed.
inline Json::Value DecodeWithPython(const std::string& mode, const std::vector<std::string>& lines) {
  char folder[] = "/tmp/upload_report_testXXXXXX";
  if (mkdtemp(folder) == nullptr) return Json::Value();
  std::string script = std::string(folder) + "/decode.py";
  std::string input = std::string(folder) + "/input.txt";
  report_testing::WriteFile(script, kPythonDecoder);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  report_testing::WriteFile(input, text);
  std::string output;
  int status =
      report_testing::RunCommand("python3 " + script + " " + mode + " " + input, &output);
  std::remove(script.c_str());
  std::remove(input.c_str());
  rmdir(folder);
  if (status != 0) return Json::Value();
  return report_testing::ParseJson(output);
}

// A report as it would have been posted.
struct SentReport {
  std::string url;
  Json::Value body;  // decoded by python3
};

// The query of a request target (without the "?"), decoded by python3: name -> list of values;
// null when python3 gives no single object.
inline Json::Value DecodedQuery(const std::string& query) {
  Json::Value decoded = DecodeWithPython("query", {query});
  return decoded.isArray() && decoded.size() == 1 ? decoded[0] : Json::Value();
}

// A fixed local time for the requests that carry one: 2024-03-07 09:05:03.
inline std::tm FixedLocalTime() {
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;  // March
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  return local;
}

// While it lives, reports stay queued in a Reporter that never sends.
class ReportCapture {
 public:
  ReportCapture() {
    ResetReportStateForTesting();
    auto reporter =
        std::make_unique<Reporter>(std::make_unique<report_testing::FakeReporterClock>());
    reporter_ = reporter.get();
    reporter_->SetUrls(kReportBaseUrl, "/v1/upload_file");
    ReplaceProcessReporterForTesting(std::move(reporter));
  }
  ~ReportCapture() {
    ReplaceProcessReporterForTesting(nullptr);
    ResetReportStateForTesting();
  }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  std::vector<SentReport> Reports() const {
    std::vector<SentReport> reports;
    std::vector<std::string> bodies;
    for (const auto& item : reporter_->QueuedItemsForTesting()) {
      reports.push_back(SentReport{item->url, Json::Value()});
      bodies.push_back(item->body);
    }
    if (bodies.empty()) return reports;
    Json::Value decoded = DecodeWithPython("form", bodies);
    EXPECT_TRUE(decoded.isArray()) << "python3 could not decode the report bodies";
    for (Json::ArrayIndex i = 0; decoded.isArray() && i < decoded.size(); ++i) {
      reports[i].body = decoded[i];
    }
    return reports;
  }

  // The one report queued; a failure when there is not exactly one.
  SentReport Only() const {
    std::vector<SentReport> reports = Reports();
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? SentReport{} : reports.back();
  }

  void Clear() { reporter_->Clear(); }

 private:
  Reporter* reporter_ = nullptr;
};

// Members OstrelSendReport adds to every report.
inline const std::set<std::string>& CommonReportMembers() {
  static const std::set<std::string> members = {
      "direction",      "event",
      "time",           "deviceid",
      "sdk_version",    "os_version",
      "webrtc_version", "instance_download_count",
      "instance_upload_count", "report_id",
      "absolutetime",   "last_error_str"};
  return members;
}

// The body's own members: those the caller set.
inline std::set<std::string> OwnMembers(const Json::Value& body) {
  std::set<std::string> members;
  if (!body.isObject()) return members;
  for (const std::string& name : body.getMemberNames()) {
    if (CommonReportMembers().count(name) == 0) members.insert(name);
  }
  return members;
}

inline std::set<std::string> MemberNames(const Json::Value& object) {
  std::set<std::string> members;
  if (!object.isObject()) return members;
  for (const std::string& name : object.getMemberNames()) members.insert(name);
  return members;
}

// A wall clock that moves by a fixed step at every reading (thread-safe); the first reading
// is `start`.
class SteppingWallClock {
 public:
  SteppingWallClock(TimeOfDay start, int step_ms) : start_(start), step_ms_(step_ms) {}
  TimeOfDay Read() {
    int64_t ms = WallMs(start_) + step_ms_ * readings_.fetch_add(1);
    return TimeOfDay{static_cast<int32_t>(ms / 1000), static_cast<int32_t>(ms % 1000) * 1000};
  }
  static int64_t WallMs(TimeOfDay time) {
    return static_cast<int64_t>(time.seconds) * 1000 + time.microseconds / 1000;
  }

 private:
  const TimeOfDay start_;
  const int64_t step_ms_;
  std::atomic<int64_t> readings_{0};
};

}  // namespace upload_testing
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_REPORT_TEST_SUPPORT_H_
