#ifndef PLATFORM_REPORT_REPORT_API_H_
#define PLATFORM_REPORT_REPORT_API_H_

#include <string>

#include "platform/report/report_records.h"

// The report library's calls. Each one returns at once (a local file append at most) and may
// come from any thread.
namespace DURavozu {

void SetReporter(int reporter);
void SetAppVersion(const std::string& version);
void SetAppid(const std::string& app_id);
void SetAlias(const std::string& alias);
void SetReportLocalLog(bool enabled);
void Report(const ReportInfo& info, bool flag);
// `params` holds `count` records; a null array or a count below 1 reports an empty list.
void ReportCompet(const CompetParam* params, int count, bool flag);
void ReportDump(const std::string& dump_path);
void StopReport();

}  // namespace DURavozu

namespace DVReport {

void Report(const ReportUI_Param& param, bool flag);

}  // namespace DVReport

#endif  // PLATFORM_REPORT_REPORT_API_H_
