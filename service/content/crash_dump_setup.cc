/*
 * Installs one crash handler for the process and, after each dump, reports the file and logs its
 * path. What the crashed context cannot safely obtain is prepared at install: the UTC offset and
 * the report log. The completion callback then works from stack buffers and those prepared values,
 * without allocating here. WriteDumpNow uses the same handler for a dump on request.
 */
#include "service/content/crash_dump_setup.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "base/files/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/path_service.h"
#include "base/logging.h"
#include "platform/crash/signal_safe_text.h"
#include "platform/report/report_log.h"

namespace content {

namespace {

std::atomic<crash::ExceptionHandler*> g_crash_handler{nullptr};
// Seconds east of UTC, read at install: the crashed context cannot ask the time zone.
std::atomic<long> g_utc_offset_seconds{0};

// The filter given to the handler; it turns no dump down.
bool AlwaysDump(void* /*context*/) { return true; }

// "MMDD/HHMMSS" of local time, as the kit's log lines begin, without the time-zone code.
void AppendLogStamp(crash::SignalSafeText* text) {
  // clock_gettime may be called in a signal handler; localtime_r may not, hence the stored offset
  // and the calendar arithmetic below.
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t local = now.tv_sec + g_utc_offset_seconds.load();
  std::int64_t days = local / 86400;
  std::int64_t seconds = local % 86400;
  // Division rounds toward zero, so a time before 1970 needs a correction: -1 gives day 0 and
  // second -1, which becomes day -1 and second 86399.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Days since 1970-01-01 to month and day (the civil calendar, proleptic Gregorian).
  days += 719468;
  // Days now count from 1 March of year 0, and an era is 400 years or 146097 days. 1970-01-01 is
  // day 719468, which gives era 4 and day_of_era 135080.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  // Years start in March, which puts the leap day last. The example goes on with year_of_era 369
  // and day_of_year 306, then shifted_month 10, day 1 and month 1.
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t parts[] = {month, day, seconds / 3600, seconds / 60 % 60, seconds % 60};
  for (int i = 0; i < 5; ++i) {
    // The slash stands between the date and the time, before the third part.
    if (i == 2) text->Append("/");
    if (parts[i] < 10) text->Append("0");
    text->AppendDecimal(parts[i]);
  }
}

// One informational line of the service's log, written from the crashed context.
void LogLine(int source_line, const char* name, const char* value, std::int64_t number,
             bool with_number) {
  // Larger than the 4096-byte path buffer of OnMinidumpWritten, which leaves room for the prefix
  // and the name.
  char buffer[4608];
  crash::SignalSafeText text(buffer, sizeof(buffer));
  text.Append("[");
  AppendLogStamp(&text);
  text.Append(":INFO:crash_dump_setup.cc(").AppendDecimal(source_line).Append(")] ");
  text.Append(name);
  if (with_number)
    text.AppendDecimal(number);
  else
    text.Append(value);
  text.Append("\n");
  // A line that did not fit is dropped, not written in part.
  if (text.complete()) logging::WriteLineInCrashedContext(text.c_str(), text.length());
}

}  // namespace

base::FilePath GetDumpDirectory() {
  base::FilePath folder;
  if (!base::PathService::Get(base::DIR_ROAMING_APP_DATA, &folder)) return base::FilePath();
  folder = folder.Append("Dravu").Append("Sorvetil").Append("dump");
  return base::CreateDirectory(folder) ? folder : base::FilePath();
}

void InstallCrashHandler() {
  if (g_crash_handler.load()) return;
  const base::FilePath folder = GetDumpDirectory();
  if (folder.empty() || !base::DirectoryExists(folder)) return;
  const time_t now = time(nullptr);
  struct tm local = {};
  // If the conversion fails the offset stays 0 and the stamps are in UTC.
  if (localtime_r(&now, &local)) g_utc_offset_seconds.store(local.tm_gmtoff);
  // Comes before the handler is installed, so the report log is ready for the very first fault.
  report::ReportLog::Get().PrepareForCrashedContext();
  std::unique_ptr<crash::ExceptionHandler> handler =
      crash::ExceptionHandler::Install(folder.value(), &AlwaysDump, &OnMinidumpWritten, nullptr);
  // Never destroyed: faults during the process's own teardown are dumped too.
  g_crash_handler.store(handler.release());
}

bool WriteDumpNow() {
  crash::ExceptionHandler* handler = g_crash_handler.load();
  return handler && handler->WriteMinidump();
}

bool OnMinidumpWritten(const char* dump_folder, const char* dump_id, void* /*context*/,
                       const crash::ExceptionInformation* exception, bool succeeded) {
  // A failed or unnamed dump is neither reported nor logged, yet still counts as handled.
  if (!succeeded || !dump_folder || !dump_id || !*dump_folder || !*dump_id) return true;
  char path_buffer[4096];
  crash::SignalSafeText path(path_buffer, sizeof(path_buffer));
  // The platform's separator: a path joined with "\\" would name no file here.
  path.Append(dump_folder).Append("/").Append(dump_id).Append(".dmp");
  // A cut-off path could name another file, so only a complete path to an existing file is passed
  // on.
  if (!path.complete() || access(path.c_str(), F_OK) != 0) return true;
  report::ReportLog::Get().AppendInCrashedContext("DURavozu::ReportDump", "path", path.c_str());
  LogLine(__LINE__, "DumpFile=", path.c_str(), 0, false);
  if (exception) {
    LogLine(__LINE__, "ex_info:ExceptionCode=", nullptr, exception->exception_code, true);
    LogLine(__LINE__, "ex_info:ExceptionFlags=", nullptr, exception->exception_flags, true);
  }
  return true;
}

}  // namespace content
