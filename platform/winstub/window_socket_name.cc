/*
 * Turns the parts of a window's socket name into a file name and back. Format joins them with
 * dots; Parse strips the suffix, splits at the dots and gives nullopt unless the kind letter, the
 * class and the three numbers all pass. The class stays encoded both ways, so it has to be
 * compared with the result of EncodeClass, not with a plain class name.
 */
#include "platform/winstub/window_socket_name.h"

#include <cstdlib>
#include <vector>

#include "platform/winstub/object_name.h"

namespace winstub {
namespace {

constexpr char kSuffix[] = ".wnd";

bool ParseNumber(const std::string& text, std::uint64_t* value) {
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum cannot
  // overflow. Signs and spaces fail the digit test.
  if (text.empty() || text.size() > 19)
    return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

std::string WindowSocketName::EncodeClass(const std::string& class_utf8) {
  return EncodeObjectName(FoldAsciiCase(class_utf8));
}

std::string WindowSocketName::Format() const {
  return std::string(message_only ? "m." : "t.") + encoded_class + "." + std::to_string(pid) + "." +
         std::to_string(thread_id) + "." + std::to_string(serial) + kSuffix;
}

std::optional<WindowSocketName> WindowSocketName::Parse(const std::string& file_name) {
  const std::string suffix = kSuffix;
  // The size is tested first, as the subtraction would wrap around for a name shorter than the
  // suffix.
  if (file_name.size() < 2 + suffix.size() ||
      file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  std::string rest = file_name.substr(0, file_name.size() - suffix.size());
  // The encoded class never holds a '.', so the name splits into exactly five fields.
  std::vector<std::string> fields;
  std::size_t start = 0;
  // A dot at the end still adds an empty last field: "t.a.1.2." gives five fields, and ParseNumber
  // then refuses the empty one.
  for (;;) {
    const std::size_t dot = rest.find('.', start);
    fields.push_back(
        rest.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  if (fields.size() != 5 || fields[1].empty())
    return std::nullopt;
  WindowSocketName name;
  if (fields[0] == "m") {
    name.message_only = true;
  } else if (fields[0] == "t") {
    name.message_only = false;
  } else {
    return std::nullopt;
  }
  std::uint64_t pid = 0, tid = 0;
  if (!ParseNumber(fields[2], &pid) || !ParseNumber(fields[3], &tid) ||
      !ParseNumber(fields[4], &name.serial)) {
    return std::nullopt;
  }
  name.encoded_class = fields[1];
  name.pid = static_cast<pid_t>(pid);
  name.thread_id = static_cast<pid_t>(tid);
  return name;
}

}  // namespace winstub
