#include "service/content/broadcast/channel_id_form.h"

#include <cstdint>

namespace content {

namespace {

struct Part {
  char16_t ends_with;  // u'\0' for the last part, which runs to the end of the id
  uint64_t lowest;
  uint64_t highest;
};

constexpr Part kParts[] = {
    {u'.', 1, 4294967295u},   // process id
    {u'.', 0, 4294967295u},   // counter
    {u'\\', 0, 2147483647u},  // random number
    {u'\0', 1, 2147483647u},  // secret
};

// Reads one part from `id` at `*at`: its decimal digits up to the separator (or the end).
bool ReadPart(std::u16string_view id, size_t* at, const Part& part) {
  const size_t first = *at;
  uint64_t value = 0;
  size_t i = first;
  for (; i < id.size() && id[i] >= u'0' && id[i] <= u'9'; ++i) {
    // Eleven digits are past every range; stopping here keeps the value from overflowing.
    if (i - first == 10) return false;
    value = value * 10 + static_cast<uint64_t>(id[i] - u'0');
  }
  const size_t digits = i - first;
  if (digits == 0 || (digits > 1 && id[first] == u'0')) return false;
  if (value < part.lowest || value > part.highest) return false;
  if (part.ends_with == u'\0') {
    if (i != id.size()) return false;
  } else {
    if (i == id.size() || id[i] != part.ends_with) return false;
    ++i;
  }
  *at = i;
  return true;
}

}  // namespace

bool IsWellFormedChannelId(std::u16string_view id) {
  if (id.size() > kLongestChannelId) return false;
  size_t at = 0;
  for (const Part& part : kParts) {
    if (!ReadPart(id, &at, part)) return false;
  }
  return true;
}

}  // namespace content
