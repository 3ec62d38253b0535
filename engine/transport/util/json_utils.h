// Readers of one member of a parsed server answer. They never fall back to a default: a missing
// or mistyped member throws a std::string naming it, and each caller decides whether to skip the
// member or log the text.
#ifndef ENGINE_TRANSPORT_UTIL_JSON_UTILS_H_
#define ENGINE_TRANSPORT_UTIL_JSON_UTILS_H_

#include <cstdint>
#include <string>

#include "rapidjson/document.h"

namespace ostrel {

// The member `key` of `object` as a 32-bit integer. Throws "<key> is not an int" when the member
// is anything else (text, fraction, a number beyond 32 bits) and "json has not a member of <key>"
// when it is missing, `object` is not an object or `key` is null.
int32_t GetJsonInt(const char* key, const rapidjson::Value& object);

// The member "log_level" as text; throws "log_level is not a string" or the missing-member text.
std::string GetJsonString(const rapidjson::Value& object);

// The member "error_code", which servers send either as a number or as text. Text is read as a
// leading decimal number (blanks skipped, optional sign; no digits gives 0). Throws
// "error_code is not an int" for any other kind of member, or the missing-member text.
int32_t GetJsonIntOrText(const rapidjson::Value& object);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_JSON_UTILS_H_
