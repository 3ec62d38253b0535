/*
 * Reads typed members out of parsed JSON objects, throwing a std::string when a member is missing
 * or has the wrong type. Each reader finds its member through one shared helper; two have their
 * key fixed here.
 */
#include "engine/transport/util/json_utils.h"

#include <cctype>
#include <limits>

namespace ostrel {

namespace {

constexpr char kLogLevelKey[] = "log_level";
constexpr char kErrorCodeKey[] = "error_code";

// The member named `key`, or throws the missing-member text.
const rapidjson::Value& FindMemberOrThrow(const char* key, const rapidjson::Value& object) {
  // FindMember requires an object, so any other value, like a null key, counts as a missing
  // member.
  if (key != nullptr && object.IsObject()) {
    rapidjson::Value::ConstMemberIterator it = object.FindMember(key);
    if (it != object.MemberEnd()) return it->value;
  }
  throw std::string("json has not a member of ") + (key != nullptr ? key : "");
}

// Like atoi, but a number beyond 32 bits saturates instead of being undefined.
int32_t LeadingDecimal(const char* text, size_t length) {
  // Parsing stops at the first other character: " -12ab" gives -12, and text without leading
  // digits gives 0.
  size_t i = 0;
  while (i < length && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a negative value, whose range reaches the 32-bit minimum.
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  int64_t value = 0;
  for (; i < length && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 - (text[i] - '0');
    // Clamping after each digit keeps the next multiplication within 64 bits, however long the
    // text is.
    if (value < kMin) value = kMin;
  }
  if (negative) return static_cast<int32_t>(value);
  // 2147483648 is held as -2147483648, whose positive counterpart does not fit, so it becomes
  // 2147483647.
  if (value < -static_cast<int64_t>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(-value);
}

}  // namespace

int32_t GetJsonInt(const char* key, const rapidjson::Value& object) {
  const rapidjson::Value& member = FindMemberOrThrow(key, object);
  // Integers beyond 32 bits and fractions such as 1.0 are rejected too.
  if (!member.IsInt()) throw std::string(key) + " is not an int";
  return member.GetInt();
}

std::string GetJsonString(const rapidjson::Value& object) {
  const rapidjson::Value& member = FindMemberOrThrow(kLogLevelKey, object);
  if (!member.IsString()) throw std::string(kLogLevelKey) + " is not a string";
  return std::string(member.GetString(), member.GetStringLength());
}

int32_t GetJsonIntOrText(const rapidjson::Value& object) {
  const rapidjson::Value& member = FindMemberOrThrow(kErrorCodeKey, object);
  if (member.IsInt()) return member.GetInt();
  if (member.IsString()) return LeadingDecimal(member.GetString(), member.GetStringLength());
  throw std::string(kErrorCodeKey) + " is not an int";
}

}  // namespace ostrel
