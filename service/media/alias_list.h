// The aliases of settings.ini's "alias" text for a play without the page: each alias follows
// a ':' and runs to the next ':' or the end (":one:two" holds "one" and "two"), at most
// "aliasnums" of them.
#ifndef SERVICE_MEDIA_ALIAS_LIST_H_
#define SERVICE_MEDIA_ALIAS_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace media {

// Longest alias taken; the rest of a longer one is cut.
inline constexpr size_t kMaxListedAliasLength = 63;

// The n-th alias follows the n-th ':' of the text, where the character after each ':' found
// is passed over unexamined (so "::" counts as one). The list ends after `count` aliases or
// at the first ':' that is not there.
std::vector<std::string> ParseAliasList(const std::string& text, int32_t count);

}  // namespace media

#endif  // SERVICE_MEDIA_ALIAS_LIST_H_
