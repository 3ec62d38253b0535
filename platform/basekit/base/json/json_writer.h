// Writes a value tree as compact JSON: no white space, object members in byte order of
// their keys, doubles in their shortest form with ".0" added to whole numbers so they read
// back as doubles, strings escaped by EscapeJSONString.
#ifndef BASE_JSON_JSON_WRITER_H_
#define BASE_JSON_JSON_WRITER_H_

#include <string>

#include "base/json/values.h"

namespace base {

class JSONWriter {
 public:
  // Always produces valid JSON: a non-finite double, which JSON cannot hold, is written as
  // null, and the result is then false so that callers may notice.
  static bool Write(const Value& value, std::string* json);
};

}  // namespace base

#endif  // BASE_JSON_JSON_WRITER_H_
