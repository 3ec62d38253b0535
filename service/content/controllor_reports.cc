/*
 * Fills fixed-size report records and passes them to the report library, one function for failed
 * commands and one for the camera.
 */
#include "service/content/controllor_reports.h"

#include "base/base64.h"
#include "platform/report/report_api.h"

namespace content {

namespace {

constexpr int32_t kDeviceReportKind = 1;
constexpr int32_t kEventReportKind = 3;
// Upper bound for the entries written to info.texts; further pairs are dropped.
constexpr size_t kTextEntries = 5;

}  // namespace

void ReportCommandFailure(CommandFailure code,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
  ReportInfo info;
  info.kind = kEventReportKind;
  info.code = code;
  size_t entry = 0;
  for (const auto& [key, value] : pairs) {
    // The index moves only for a pair that is taken, so skipped ones leave no gap: {"video", ""},
    // {"audio", "x"} puts "audio" in texts[0].
    if (key.empty() || value.empty() || entry == kTextEntries) continue;
    ReportTextEntry& text = info.texts[entry++];
    text.flag = true;
    text.group = strErrorInfo;
    text.key = key;
    text.value = value;
  }
  DURavozu::Report(info, true);
}

void ReportCamera(const std::string& name, const std::string& id) {
  ReportInfo info;
  info.kind = kDeviceReportKind;
  info.texts[0].key = strCameraName;
  info.texts[0].value = name;
  if (!id.empty()) {
    info.texts[1].key = strCameraId;
    info.texts[1].value = base::Base64Encode(id);
  }
  DURavozu::Report(info, true);
}

}  // namespace content
