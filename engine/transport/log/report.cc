/*
 * Turns one event of the engine into a JSON report and hands it on as a form body for posting. A
 * send copies the caller's object, empties the token values in URLs it quotes, adds the names and
 * the common members, serialises the result, traces it and queues it. The numeric category picks
 * the names through a table, while the path follows separate rules that do not consult that table.
 * The report counter and the multi-test switch are the state kept here; clock, device id, versions
 * and instance counts are read anew at each send.
 */
#include "engine/transport/log/report.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/reporter.h"
#include "engine/transport/util/process_settings.h"
#include "engine/transport/util/time_utils.h"
#include "engine/transport/util/url_utils.h"
#include "json/writer.h"

namespace ostrel {

namespace {

// The line with the report text carries the log module's tag, where hosts look for it.
constexpr char kReportLineSource[] = "log.cc";

// Has to stay equal to the upload exception row of kCategories, from which such a report takes its
// direction and event.
constexpr int kExceptionCategory = 10;
// Reports of the outside engine: the caller names the event.
constexpr int kOutsideEngineCategory = 20;
// Longest base URL built from a bare host.
constexpr size_t kMaxBuiltBaseUrlLength = 255;

struct CategoryNames {
  int category;
  const char* direction;
  const char* event;  // null: the caller names it
};

constexpr char kUpload[] = "upload";
constexpr char kDownload[] = "download";

// Searched from the top, so the order of rows carries no meaning, but a number must appear once.
// Numbers without a row, such as 8, 14 and 19, are still sent, under the direction "error".
constexpr CategoryNames kCategories[] = {
    {2, kUpload, "ReportCategorySDKUploadRTPSDP"},
    {3, kUpload, "ReportCategorySDKUploadRTPBeginConnect"},
    {4, kUpload, "ReportCategorySDKUploadRTPReConnect"},
    {5, kUpload, "ReportCategorySDKUploadRTPGetUploadUrl"},
    {6, kUpload, "ReportCategorySDKUploadRTPSchedule"},
    {7, kUpload, "ReportCategorySDKUploadRTPCounter"},
    {9, kUpload, "ReportCategorySDKUploadRTPStop"},
    {10, kUpload, "ReportCategorySDKUploadRTPException"},
    {11, kUpload, "ReportCategorySDKUploadRTPSendRTPSuccess"},
    {12, kUpload, "ReportCategorySDKUploadRTPTimeCost"},
    {13, kUpload, "ReportCategorySDKUploadRTPConfig"},
    {15, kDownload, "ReportCategorySDKDownloadRTPReqSDP"},
    {16, kDownload, "ReportCategorySDKDownloadRTPConnectPlayer"},
    {17, kDownload, "ReportCategorySDKDownloadRTPReConnect"},
    {18, kDownload, "ReportCategorySDKDownloadRTPPlayList"},
    {kOutsideEngineCategory, kDownload, nullptr},
    {21, kDownload, "ReportCategorySDKDownloadRTPCounter"},
    {22, kDownload, "ReportCategorySDKDownloadRTPStop"},
    {23, kDownload, "ReportCategorySDKDownloadRTPException"},
    {24, kDownload, "ReportCategorySDKDownloadRTPReceiveRTPSuccess"},
    {25, kDownload, "ReportCategorySDKDownloadRTPDecodeRTPSuccess"},
    {26, kDownload, "ReportCategorySDKDownloadRTPTimeCost"},
    {27, kDownload, "ReportCategoryAPPDownloadRTPTimeCost"},
    {28, kDownload, "ReportCategoryAPPDownloadRTPEvent"},
    {29, kDownload, "ReportCategorySDKDownloadRTPDecodeFailedVideo"},
    {30, kDownload, "ReportCategorySDKDownloadRTPDecodeFailedAudio"},
    {31, kDownload, "ReportCategorySDKDownloadRTPDecodeFFmpegFailedVideo"},
    {32, kDownload, "ReportCategorySDKDownloadRTPMinute"},
    {33, kDownload, "ReportCategorySDKDownloadRTPConfig"},
};

// Read by every reporting thread and by the Reporter thread.
std::atomic<bool> g_multi_test{false};
// Atomic, so reports made at the same moment still get distinct ids.
std::atomic<int32_t> g_report_counter{0};

// The result points into the static table, so it stays valid and must not be freed; null means the
// number has no row.
const CategoryNames* FindCategory(int category) {
  for (const CategoryNames& names : kCategories) {
    if (names.category == category) return &names;
  }
  return nullptr;
}

// An unknown category does not stop the report: 8 gives direction "error" and event "8", which
// keeps the number readable for whoever evaluates it.
void SetNamesFromCategory(int category, Json::Value* report) {
  const CategoryNames* names = FindCategory(category);
  if (names == nullptr) {
    (*report)["direction"] = "error";
    (*report)["event"] = std::to_string(category);
    return;
  }
  (*report)["direction"] = names->direction;
  // For category 20 nothing is written here, so an "event" member that came with the caller's body
  // survives, and without one the report has none.
  if (names->event != nullptr) (*report)["event"] = names->event;
}

// Compares the last five characters, so "Token" and "upload_token" match while "tokenizer" does
// not.
bool EndsWithTokenIgnoringCase(const std::string& name) {
  constexpr char kToken[] = "token";
  constexpr size_t kTokenLength = sizeof(kToken) - 1;
  // The subtraction below is unsigned and would wrap around for a shorter name.
  if (name.size() < kTokenLength) return false;
  return strncasecmp(name.c_str() + name.size() - kTokenLength, kToken, kTokenLength) == 0;
}

// One URL: the value of every query parameter named "...token" is dropped, "name=" stays.
std::string BlankQueryTokens(const std::string& url) {
  size_t query = url.find('?');
  if (query == std::string::npos) return url;
  // The query ends where the fragment begins; without a fragment it runs to the end of the URL.
  size_t query_end = url.find('#', query);
  if (query_end == std::string::npos) query_end = url.size();

  std::string result = url.substr(0, query + 1);
  size_t start = query + 1;
  // Walks the parameters one by one and copies each with its "&". For "?a=1&token=2#f" the passes
  // append "a=1", "&" and "token=", and the fragment follows after the loop.
  while (start <= query_end) {
    size_t end = url.find('&', start);
    // An "&" behind the "#" belongs to the fragment and must not extend the last parameter.
    if (end == std::string::npos || end > query_end) end = query_end;
    std::string parameter = url.substr(start, end - start);
    size_t equals = parameter.find('=');
    // The first "=" separates name and value, so "token=a=b" shrinks to "token=". A parameter
    // without "=" has no value to drop and is copied whole.
    if (equals != std::string::npos && EndsWithTokenIgnoringCase(parameter.substr(0, equals))) {
      parameter.resize(equals + 1);
    }
    result += parameter;
    if (end == query_end) break;
    result.push_back('&');
    start = end + 1;
  }
  // Copies the fragment with its "#", or nothing when query_end is the length of the URL.
  result.append(url, query_end, std::string::npos);
  return result;
}

size_t FindUrlStart(const std::string& text, size_t from) {
  size_t http = text.find("http://", from);
  size_t https = text.find("https://", from);
  // npos is the largest size_t, so a scheme that was not found loses the comparison, and npos
  // comes back when both are missing.
  return http < https ? http : https;
}

// Descends through objects and arrays to any depth and edits string values in place. Member names
// and other value types are left as they are.
void BlankTokensInStrings(Json::Value* value) {
  if (value->isString()) {
    std::string text = value->asString();
    std::string blanked = BlankUrlTokens(text);
    if (blanked != text) *value = blanked;
    return;
  }
  if (value->isObject() || value->isArray()) {
    for (Json::Value& member : *value) BlankTokensInStrings(&member);
  }
}

}  // namespace

std::string BlankUrlTokens(const std::string& text) {
  std::string result;
  size_t position = 0;
  // Each pass copies the plain text before the next URL and then the blanked URL. The pass always
  // advances, because the matched scheme itself holds none of the characters that end a URL.
  while (position < text.size()) {
    size_t url_start = FindUrlStart(text, position);
    if (url_start == std::string::npos) {
      result.append(text, position, std::string::npos);
      break;
    }
    size_t url_end = text.find_first_of(" \t\r\n\"'<>", url_start);
    if (url_end == std::string::npos) url_end = text.size();
    result.append(text, position, url_start - position);
    result += BlankQueryTokens(text.substr(url_start, url_end - url_start));
    position = url_end;
  }
  return result;
}

std::string WriteCompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // With empty indentation the writer puts no line breaks or spaces between the tokens.
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  builder["emitUTF8"] = false;
  // The statistics service has always received the fast writer's text, line feed included.
  return Json::writeString(builder, value) + "\n";
}

std::string GetReportPath(int category) {
  std::string path;
  switch (category) {
    case 7:
      path = "/v1/log/sdk/upload/rtp/counter";
      break;
    case 9:
      path = "/v1/log/sdk/upload/rtp/stop";
      break;
    case 21:
      path = "/v1/log/sdk/download/rtp/counter";
      break;
    case 22:
      path = "/v1/log/sdk/download/rtp/stop";
      break;
    default: {
      // The split at 13 depends on the number alone: 8 gives upload and 14 download although
      // neither has names. Zero and negative numbers leave the direction empty, which produces
      // "/v1/log/sdk//rtp/event".
      const char* direction = category <= 0 ? "" : category <= 13 ? kUpload : kDownload;
      path = std::string("/v1/log/sdk/") + direction + "/rtp/event";
      break;
    }
  }
  // The paths built above start with "/v1/", so index 2 is the version digit.
  if (g_multi_test.load() && path.find("/v1/") != std::string::npos) path[2] = '2';
  return path;
}

void OstrelSendReport(int category, const char* direction, const char* event,
                      const Json::Value* body, const BaseException* error) {
  // A missing or non-object body leaves only the members every report has.
  Json::Value report =
      body != nullptr && body->isObject() ? *body : Json::Value(Json::objectValue);
  // Works on the copy, before the common members are added; the error text gets its own pass
  // further down.
  BlankTokensInStrings(&report);

  // A single name is ignored and the category decides both. Names written here replace members of
  // the same name in the body.
  if (direction != nullptr && event != nullptr) {
    report["direction"] = direction;
    report["event"] = event;
  } else {
    SetNamesFromCategory(category, &report);
  }

  // One clock reading feeds both "time" and "absolutetime", so the two cannot disagree.
  TimeOfDay now = GetTimeOfDay();
  report["time"] = static_cast<Json::UInt>(now.seconds);
  report["deviceid"] = GetDeviceId();
  report["sdk_version"] = CopySdkVersion();
  report["os_version"] = CopyOsVersion();
  report["webrtc_version"] = CopyWebrtcVersion();
  report["instance_download_count"] = GetInstanceCount(InstanceKind::kDownload);
  report["instance_upload_count"] = GetInstanceCount(InstanceKind::kUpload);
  // fetch_add returns the value before the increment, so the first report has id 0.
  report["report_id"] = g_report_counter.fetch_add(1);
  // Widened before multiplying, since present-day seconds times 1000 exceed 32 bits. 1700000000 s
  // and 250999 us give 1700000000250; the rest of the microseconds is cut off.
  int64_t milliseconds = static_cast<int64_t>(now.seconds) * 1000 + now.microseconds / 1000;
  report["absolutetime"] = std::to_string(milliseconds);
  if (error != nullptr) report["last_error_str"] = BlankUrlTokens(error->ToString());

  std::string json = WriteCompactJson(report);
  // Lower levels are more verbose. The line shows the JSON before percent-encoding, with the
  // tokens already emptied.
  if (LogGetLevel() <= kLogTrc) {
    LogPrintf(kLogTrc, kReportLineSource, __LINE__, "report string %s", json.c_str());
  }
  // The form value is percent-encoded, so "&", "+" or "=" inside a member cannot cut it short.
  PostProcessReport(category, "params=" + UrlEncode(json));
}

// Null arguments become empty strings, so "location" is present in the report in any case. Name
// and text travel as the error and end up in "last_error_str".
void OstrelOpenSendReport(const char* name, const char* text, const char* location) {
  BaseException error(name != nullptr ? name : "", text != nullptr ? text : "");
  Json::Value body(Json::objectValue);
  body["location"] = location != nullptr ? location : "";
  OstrelSendReport(kExceptionCategory, nullptr, nullptr, &body, &error);
}

void OstrelSetReportUrl(const char* host, const char* path) {
  std::string host_text = host != nullptr ? host : "";
  std::string base_url;
  if (host_text.find("http://") != std::string::npos) {
    base_url = host_text;
  } else {
    char built[kMaxBuiltBaseUrlLength + 1];
    std::snprintf(built, sizeof(built), "http://%s", host_text.c_str());
    base_url = built;
  }
  SetProcessReporterUrls(base_url, path != nullptr ? path : "");
}

void OstrelSetReportMultiTest(bool on) { g_multi_test.store(on); }

bool OstrelGetReportMultiTest() { return g_multi_test.load(); }

void OstrelIstanceDownloadCountIncrease() { IncreaseInstanceCount(InstanceKind::kDownload); }

void OstrelIstanceDownloadCountDecrease() { DecreaseInstanceCount(InstanceKind::kDownload); }

void OstrelIstanceUploadCountIncrease() { IncreaseInstanceCount(InstanceKind::kUpload); }

void OstrelIstanceUploadCountDecrease() { DecreaseInstanceCount(InstanceKind::kUpload); }

// Instance counts, device id and versions are not touched here, so a test that changes them has to
// reset them separately.
void ResetReportStateForTesting() {
  g_multi_test.store(false);
  g_report_counter.store(0);
}

}  // namespace ostrel
