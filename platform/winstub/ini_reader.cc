/*
 * Finds one value in a single forward pass over the caller's bytes, working on views and copying
 * only the value it returns. FindValue cuts lines off the front with NextLine, follows section
 * headers until the wanted one is open, then compares the key of each line. Nothing is kept
 * between calls.
 */
#include "platform/winstub/ini_reader.h"

namespace winstub {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Bytes outside A-Z pass unchanged, whatever the locale, so UTF-8 names must match exactly.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i]))
      return false;
  }
  return true;
}

// Cuts the next line (without its break) off the front of `rest`.
std::string_view NextLine(std::string_view* rest) {
  const std::size_t end = rest->find_first_of("\r\n");
  std::string_view line = rest->substr(0, end);
  if (end == std::string_view::npos) {
    rest->remove_prefix(rest->size());
  } else {
    // For "a\r\nb" the break is at 1 and three bytes go, leaving "b"; a lone CR or LF takes one
    // byte.
    const bool crlf = (*rest)[end] == '\r' && end + 1 < rest->size() && (*rest)[end + 1] == '\n';
    rest->remove_prefix(end + (crlf ? 2 : 1));
  }
  return line;
}

std::string_view Unquote(std::string_view value) {
  // The size check keeps a lone quote from counting as both ends, where size - 2 would wrap
  // around.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::optional<std::string> IniReader::FindValue(std::string_view contents,
                                                std::string_view section,
                                                std::string_view key) {
  if (contents.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    contents.remove_prefix(kByteOrderMark.size());
  section = Trim(section);
  key = Trim(key);
  // Only the first section of the name counts; the reading ends when the next one begins.
  bool in_section = section.empty();
  // An empty section name starts open and already seen, so a later "[]" header cannot open it
  // again.
  bool section_seen = in_section;
  while (!contents.empty()) {
    const std::string_view line = Trim(NextLine(&contents));
    if (line.empty() || line.front() == ';')
      continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos)
        continue;
      // Any complete header ends the open section, even one that repeats its name.
      if (in_section)
        return std::nullopt;
      // For "[ App ] junk" the bracket closes at 6, so the five characters " App " are trimmed and
      // compared, and the rest is ignored.
      in_section =
          !section_seen && EqualsIgnoringAsciiCase(Trim(line.substr(1, close - 1)), section);
      section_seen = section_seen || in_section;
      continue;
    }
    if (!in_section)
      continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos ||
        !EqualsIgnoringAsciiCase(Trim(line.substr(0, equals)), key)) {
      continue;
    }
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    std::string_view value = Unquote(Trim(line.substr(equals + 1)));
    return std::string(value.substr(0, value.find('\0')));
  }
  return std::nullopt;
}

}  // namespace winstub
