#ifndef PLATFORM_WINSTUB_OBJECT_NAME_H_
#define PLATFORM_WINSTUB_OBJECT_NAME_H_

#include <string>
#include <string_view>

namespace winstub {

// Turns the name of a named object (window class, mutex) into one file-name component that
// stands for it alone: letters, digits, '_' and '-' stay, every other byte becomes %XX, and a
// name too long for a socket path is replaced by a fixed-size hash of it. The same name always
// gives the same component, and different names give different ones (up to the 64-bit hash).
std::string EncodeObjectName(std::string_view utf8_name);

// Window class names compare without regard to ASCII case, so lookups fold them first.
std::string FoldAsciiCase(std::string_view text);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_OBJECT_NAME_H_
