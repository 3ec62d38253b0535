/*
 * Holds a task's origin as borrowed pointers and renders it as text on demand, cutting the folders
 * from the file name only in ToString.
 */
#include "base/location.h"

#include <cstring>

namespace tracked_objects {

namespace {

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  // The later separator wins, so "a/b\\c" gives "c"; with neither present the whole path is
  // returned.
  const char* last = slash > backslash ? slash : backslash;
  return last ? last + 1 : path;
}

}  // namespace

Location::Location(const char* function_name, const char* file_name, int line_number)
    : function_name_(function_name), file_name_(file_name), line_number_(line_number) {}

Location::Location() : Location("unknown", "unknown", 0) {}

std::string Location::ToString() const {
  return std::string(function_name_) + "@" + BaseName(file_name_) + ":" +
         std::to_string(line_number_);
}

}  // namespace tracked_objects
