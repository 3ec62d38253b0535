/*
 * Turns reporting calls into JSON lines of the log. The public functions supply a call name and
 * their own members; Write adds the common ones and hands a builder to ReportLog::Append, which
 * runs it before returning, so capturing arguments by reference is enough. Nested arrays are put
 * together as text and attached with Raw.
 */
#include "platform/report/report_api.h"

#include <unistd.h>

#include <functional>
#include <string>
#include <type_traits>

#include "platform/report/json_line.h"
#include "platform/report/report_log.h"

// These are const, which alone would give internal linkage; the extern declarations in
// report_records.h make them visible to other translation units.
const char strCameraName[] = "camera_name";
const char strCameraId[] = "camera_id";
const char strErrorInfo[] = "error_info";

namespace {

// Each call names itself and adds its arguments; the log puts the sequence number and the pid
// in front of them.
void Write(const char* call, const std::function<void(report::JsonLine*)>& arguments) {
  // The builder runs while Append holds the log's lock, so an arguments callback must not make
  // another reporting call: the mutex is not recursive. With no log configured it does not run at
  // all.
  report::ReportLog::Get().Append([&](std::int64_t sequence) {
    report::JsonLine line;
    line.Text("call", call).Int("seq", sequence).Int("pid", ::getpid());
    arguments(&line);
    return line.Finish();
  });
}

template <typename Entry>
std::string EntryArray(const Entry (&entries)[5]) {
  std::string out = "[";
  for (int i = 0; i < 5; ++i) {
    report::JsonLine entry;
    entry.Bool("flag", entries[i].flag).Text("group", entries[i].group).Text("key", entries[i].key);
    // The branch has to be chosen at compile time, as Int would not compile for a std::string.
    if constexpr (std::is_same_v<decltype(entries[i].value), std::string>) {
      entry.Text("value", entries[i].value);
    } else {
      entry.Int("value", entries[i].value);
    }
    std::string object = entry.Finish();
    object.pop_back();  // the newline
    if (i > 0)
      out.push_back(',');
    out += object;
  }
  return out + "]";
}

}  // namespace

namespace DURavozu {

void SetReporter(int reporter) {
  Write("DURavozu::SetReporter", [&](report::JsonLine* line) { line->Int("reporter", reporter); });
}

void SetAppVersion(const std::string& version) {
  Write("DURavozu::SetAppVersion", [&](report::JsonLine* line) { line->Text("version", version); });
}

void SetAppid(const std::string& app_id) {
  Write("DURavozu::SetAppid", [&](report::JsonLine* line) { line->Text("appid", app_id); });
}

void SetAlias(const std::string& alias) {
  Write("DURavozu::SetAlias", [&](report::JsonLine* line) { line->Text("alias", alias); });
}

void SetReportLocalLog(bool enabled) {
  Write("DURavozu::SetReportLocalLog",
        [&](report::JsonLine* line) { line->Bool("enabled", enabled); });
}

void Report(const ReportInfo& info, bool flag) {
  Write("DURavozu::Report", [&](report::JsonLine* line) {
    line->Int("kind", info.kind)
        .Int("code", info.code)
        .Raw("first", EntryArray(info.first))
        .Raw("ints", EntryArray(info.ints))
        .Raw("texts", EntryArray(info.texts))
        .Bool("flag", flag);
  });
}

void ReportCompet(const CompetParam* params, int count, bool flag) {
  std::string list = "[";
  // A null array ends the loop before the first read, so nullptr with count 3 gives [].
  for (int i = 0; params && i < count; ++i) {
    report::JsonLine entry;
    entry.Text("first", params[i].first)
        .Text("second", params[i].second)
        .Bool("flag", params[i].flag);
    std::string object = entry.Finish();
    // Finish ends in a newline, which would split the record over two lines if it stayed.
    object.pop_back();
    if (i > 0)
      list.push_back(',');
    list += object;
  }
  list += "]";
  Write("DURavozu::ReportCompet",
        [&](report::JsonLine* line) { line->Raw("params", list).Bool("flag", flag); });
}

void ReportDump(const std::string& dump_path) {
  Write("DURavozu::ReportDump", [&](report::JsonLine* line) { line->Text("path", dump_path); });
}

void StopReport() {
  Write("DURavozu::StopReport", [](report::JsonLine*) {});
}

}  // namespace DURavozu

namespace DVReport {

void Report(const ReportUI_Param& param, bool flag) {
  std::string texts = "[";
  for (int i = 0; i < 5; ++i) {
    if (i > 0)
      texts.push_back(',');
    // Elements of this array have no names, so they are quoted directly instead of through a
    // JsonLine.
    texts += report::JsonLine::Quote(param.texts[i]);
  }
  texts += "]";
  Write("DVReport::Report", [&](report::JsonLine* line) {
    line->Int("type", param.type).Text("text", param.text).Raw("texts", texts).Bool("flag", flag);
  });
}

}  // namespace DVReport
