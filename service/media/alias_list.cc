/*
 * Cuts a colon-separated text into aliases. The search for the n-th colon starts over from the
 * front for each alias, and the alias is cut from there to the next colon.
 */
#include "service/media/alias_list.h"

namespace media {

namespace {

// Where the n-th ':' stands (n from 1), or npos.
size_t NthColon(const std::string& text, int32_t n) {
  size_t at = 0;
  for (int32_t found = 0; at < text.size(); ++at) {
    if (text[at] != ':') continue;
    if (++found == n) return at;
    ++at;  // The character after a ':' is not examined.
  }
  return std::string::npos;
}

}  // namespace

std::vector<std::string> ParseAliasList(const std::string& text, int32_t count) {
  std::vector<std::string> aliases;
  for (int32_t n = 1; count >= 1 && !text.empty(); ++n, --count) {
    // For "::a:b" the colons found stand at 0 and 3, so the list is an empty alias and "b".
    const size_t colon = NthColon(text, n);
    if (colon == std::string::npos) break;
    // A colon at the very end makes start equal to the size, which substr accepts: the alias is
    // empty.
    const size_t start = colon + 1;
    const size_t end = text.find(':', start);
    std::string alias = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (alias.size() > kMaxListedAliasLength) alias.resize(kMaxListedAliasLength);
    aliases.push_back(std::move(alias));
  }
  return aliases;
}

}  // namespace media
