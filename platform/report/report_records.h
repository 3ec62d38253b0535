#ifndef PLATFORM_REPORT_REPORT_RECORDS_H_
#define PLATFORM_REPORT_REPORT_RECORDS_H_

#include <cstdint>
#include <string>

// The records the service hands to the report library. They belong to the caller and are read
// only during the call. Texts are UTF-8.

// Key and group names the library defines.
extern const char strCameraName[];
extern const char strCameraId[];
extern const char strErrorInfo[];

struct ReportIntEntry {
  bool flag = false;
  std::string group;
  std::string key;
  std::int32_t value = 0;
};

struct ReportTextEntry {
  bool flag = false;
  std::string group;
  std::string key;
  std::string value;
};

struct ReportInfo {
  std::int32_t kind = 0;  // 1 device, 2 statistics, 3 event
  std::int32_t code = 0;
  ReportTextEntry first[5];
  ReportIntEntry ints[5];
  ReportTextEntry texts[5];
};

struct ReportUI_Param {
  std::int32_t type = 0;
  std::string text;
  std::string texts[5];
};

struct CompetParam {
  std::string first;
  std::string second;
  bool flag = false;
};

#endif  // PLATFORM_REPORT_REPORT_RECORDS_H_
