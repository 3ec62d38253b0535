/*
 * Cuts a channel id at its first backslash into the part that names the pipe or socket and the
 * secret number, and builds new ids of that shape. Both name functions go through NamePart, so two
 * processes given the same id arrive at the same name.
 */
#include "ipc/channel_name.h"

#include <unistd.h>

#include <atomic>

#include "base/process/rand_util.h"
#include "base/strings/string_number_conversions.h"

namespace IPC {

namespace {

const char kPipePrefix[] = "\\\\.\\pipe\\";
const char kNamePrefix[] = "dravu.";

// "4321.7.5550123\77" gives "4321.7.555012"; an id without a backslash is returned whole, with
// nothing cut.
std::string NamePart(const std::string& channel_id) {
  size_t backslash = channel_id.find('\\');
  if (backslash == std::string::npos) return channel_id;
  std::string part = channel_id.substr(0, backslash);
  // An id that starts with a backslash leaves nothing to cut, and pop_back on an empty string is
  // undefined.
  if (!part.empty()) part.pop_back();
  return part;
}

}  // namespace

std::string PipeNameForChannelId(const std::string& channel_id) {
  return std::string(kPipePrefix) + kNamePrefix + NamePart(channel_id);
}

std::string SocketFileNameForChannelId(const std::string& channel_id) {
  std::string part = NamePart(channel_id);
  // The id comes from another process's command line: it must not name another folder.
  if (part.find('/') != std::string::npos || part.find('\0') != std::string::npos) return "";
  std::string name = kNamePrefix + part;
  // The six characters of the prefix count too, so the part may have at most 94.
  if (name.size() > 100) return "";
  return name;
}

uint32_t SecretForChannelId(const std::string& channel_id) {
  size_t backslash = channel_id.find('\\');
  if (backslash == std::string::npos) return 0;
  uint64_t value = 0;
  for (size_t i = backslash + 1; i < channel_id.size(); ++i) {
    char c = channel_id[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from overflowing: 99999999999 stops at its
    // tenth digit.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

std::string GenerateVerifiedChannelID(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  int secret;
  // Zero is drawn again because SecretForChannelId returns 0 for an id that has no secret.
  do {
    secret = base::RandInt(0, 2147483647);
  } while (secret == 0);
  return prefix + base::IntToString(static_cast<int>(::getpid())) + "." +
         base::UintToString(counter.fetch_add(1)) + "." +
         base::IntToString(base::RandInt(0, 2147483647)) + "\\" + base::IntToString(secret);
}

}  // namespace IPC
