#include "platform/winstub/windows_command_line.h"

namespace winstub {

std::vector<std::u16string> SplitCommandLineArguments(std::u16string_view parameters) {
  std::vector<std::u16string> arguments;
  std::u16string current;
  bool in_argument = false;  // also true for an argument that is only an empty quoted part
  bool quoted = false;
  size_t i = 0;
  while (i < parameters.size()) {
    const char16_t c = parameters[i];
    if ((c == u' ' || c == u'\t') && !quoted) {
      if (in_argument) arguments.push_back(std::move(current));
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    in_argument = true;
    if (c == u'\\') {
      size_t backslashes = 0;
      while (i < parameters.size() && parameters[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < parameters.size() && parameters[i] == u'"') {
        current.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          current.push_back(u'"');
          ++i;
        }
        // An even count leaves the quote to the next round, where it opens or closes.
      } else {
        current.append(backslashes, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (quoted && i + 1 < parameters.size() && parameters[i + 1] == u'"') {
        current.push_back(u'"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (in_argument) arguments.push_back(std::move(current));
  return arguments;
}

std::u16string QuoteCommandLineArgument(std::u16string_view argument) {
  std::u16string quoted = u"\"";
  size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote gets one of its own.
    quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows: the backslashes before it are doubled too.
  quoted.append(backslashes * 2, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

}  // namespace winstub
