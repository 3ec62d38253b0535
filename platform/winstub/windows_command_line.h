#ifndef PLATFORM_WINSTUB_WINDOWS_COMMAND_LINE_H_
#define PLATFORM_WINSTUB_WINDOWS_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace winstub {

// Splits a program's parameters into arguments the way the Windows C runtime does: spaces
// and tabs separate arguments outside double quotes; 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted part; 2n+1 backslashes before a quote
// give n backslashes and a literal quote; inside a quoted part two quotes give one literal
// quote; other backslashes are literal. An empty quoted part is an empty argument.
std::vector<std::u16string> SplitCommandLineArguments(std::u16string_view parameters);

// The argument in double quotes, written so that SplitCommandLineArguments gives it back
// whole: quotes inside it and the backslashes before them are escaped.
std::u16string QuoteCommandLineArgument(std::u16string_view argument);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WINDOWS_COMMAND_LINE_H_
