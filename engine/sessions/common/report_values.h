// Values that the publish and the play reports write alike.
#ifndef ENGINE_SESSIONS_COMMON_REPORT_VALUES_H_
#define ENGINE_SESSIONS_COMMON_REPORT_VALUES_H_

#include <cstdint>

#include "json/value.h"

namespace ostrel {
namespace session_report {

// The writer tells 32-bit unsigned members from signed ones only by their value kind; a wider
// value is cut to its low 32 bits.
inline Json::Value Unsigned(uint64_t value) {
  return Json::Value(static_cast<Json::UInt>(static_cast<uint32_t>(value)));
}
inline Json::Value Signed(int64_t value) {
  return Json::Value(static_cast<Json::Int>(static_cast<int32_t>(value)));
}

// A body that starts from the report object, or a fresh object when that is not one (a null
// value, before the schedule answered, gives no members).
inline Json::Value CopyOfObject(const Json::Value& report) {
  return report.isObject() ? report : Json::Value(Json::objectValue);
}

}  // namespace session_report
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_COMMON_REPORT_VALUES_H_
