// The parts of a channel id. The id is "<pid>.<counter>.<random>\<secret>": the part before
// the backslash, less its last character, names the pipe (a Unix-domain socket in the user's
// runtime folder here); the secret, which the server checks in the client's hello, is never
// part of the name.
#ifndef IPC_CHANNEL_NAME_H_
#define IPC_CHANNEL_NAME_H_

#include <cstdint>
#include <string>

namespace IPC {

// "\\.\pipe\dravu." and the name part: the name the logs give the pipe.
std::string PipeNameForChannelId(const std::string& channel_id);

// "dravu." and the name part: the socket's file name inside the runtime folder. Empty when the
// id could reach outside that folder (a '/' or NUL in it) or makes no valid file name.
std::string SocketFileNameForChannelId(const std::string& channel_id);

// The leading decimal number of the text after the first backslash (characters after its
// digits are ignored; a value past 32 bits saturates); 0 without a backslash.
uint32_t SecretForChannelId(const std::string& channel_id);

// A new id: `prefix`, the process id, ".", a per-process counter, ".", a random number in
// 0..2147483647, "\" and a random non-zero secret in 1..2147483647.
std::string GenerateVerifiedChannelID(const std::string& prefix);

}  // namespace IPC

#endif  // IPC_CHANNEL_NAME_H_
