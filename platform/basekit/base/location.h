// Where a task was posted from. Every posted task carries the qualified name of the posting
// operation, its source file and line, so a stuck or misbehaving task can be traced back to the
// code that made it.
#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

#include <string>

namespace tracked_objects {

class Location {
 public:
  // The texts must outlive the location; in practice they are literals.
  Location(const char* function_name, const char* file_name, int line_number);
  // "unknown" at line 0, for tasks whose origin nobody recorded.
  Location();

  const char* function_name() const { return function_name_; }
  const char* file_name() const { return file_name_; }
  int line_number() const { return line_number_; }

  // "function@file:line", with the file's folders left out.
  std::string ToString() const;

 private:
  const char* function_name_;
  const char* file_name_;
  int line_number_;
};

}  // namespace tracked_objects

namespace base {
using Location = tracked_objects::Location;
}  // namespace base

// Names the posting operation as written, e.g.
// FROM_HERE_WITH_EXPLICIT_FUNCTION("media::EncodeContext::OnEncodeVideo"): the compiler's own
// function names carry no namespace or class.
#define FROM_HERE_WITH_EXPLICIT_FUNCTION(function_name) \
  ::tracked_objects::Location(function_name, __FILE__, __LINE__)

#define FROM_HERE FROM_HERE_WITH_EXPLICIT_FUNCTION(__func__)

#endif  // BASE_LOCATION_H_
