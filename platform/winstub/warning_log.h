#ifndef PLATFORM_WINSTUB_WARNING_LOG_H_
#define PLATFORM_WINSTUB_WARNING_LOG_H_

#include <string>

namespace winstub {

// Where these stand-ins report what they refused from another process (a message of the wrong
// kind, an idle sender). Standard error until the program names its own sink; the service
// sends them to its log. The texts carry no bytes of the refused input.
using WarningSink = void (*)(const std::string& text);
void SetWarningSink(WarningSink sink);
void LogWarning(const std::string& text);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_WARNING_LOG_H_
