// Statistics and event reports: one JSON object per report, completed with the members every
// report shares and handed to the process-wide Reporter, which POSTs it to the statistics
// service on its own thread. Also the exported switches around reporting.
#ifndef ENGINE_TRANSPORT_LOG_REPORT_H_
#define ENGINE_TRANSPORT_LOG_REPORT_H_

#include <string>

#include "engine/ostrel_export.h"
#include "engine/transport/util/base_exception.h"
#include "json/value.h"

namespace ostrel {

// Builds one report from a copy of `body` and queues it; returns at once and never fails
// towards the caller. With both `direction` and `event` given they name the report, otherwise
// the category does. `error` (may be null) adds "last_error_str". The caller keeps its objects.
OSTREL_EXPORT void OstrelSendReport(int category, const char* direction, const char* event,
                                    const Json::Value* body, const BaseException* error);

// An exception report (category 10) for an error found outside the session classes.
OSTREL_EXPORT void OstrelOpenSendReport(const char* name, const char* text, const char* location);

// Base URL of the reports ("http://" is put in front unless the host contains it) and the
// path the log files are uploaded to.
OSTREL_EXPORT void OstrelSetReportUrl(const char* host, const char* path);

// In multi-test mode report paths begin with /v2/ and no log files are uploaded.
OSTREL_EXPORT void OstrelSetReportMultiTest(bool on);
OSTREL_EXPORT bool OstrelGetReportMultiTest();

OSTREL_EXPORT void OstrelIstanceDownloadCountIncrease();
OSTREL_EXPORT void OstrelIstanceDownloadCountDecrease();
OSTREL_EXPORT void OstrelIstanceUploadCountIncrease();
OSTREL_EXPORT void OstrelIstanceUploadCountDecrease();

// Path of the category's reports, relative to the report base URL.
std::string GetReportPath(int category);

// Compact JSON of a report: members sorted by name, no spaces, non-ASCII escaped as \uXXXX,
// one line feed at the end.
std::string WriteCompactJson(const Json::Value& value);

// `text` with the value of every query parameter whose name ends in "token" (any case) left
// empty, inside each URL of the text ("http://..." or "https://..." up to the next blank or
// quote). Report members and exception texts quote request URLs; the tokens stay out.
std::string BlankUrlTokens(const std::string& text);

// Puts the report counter and the multi-test switch back to their load-time values.
void ResetReportStateForTesting();

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_LOG_REPORT_H_
