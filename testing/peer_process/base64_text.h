// Standard padded base64, the form the loopback peers' control APIs carry bytes in.
#ifndef TESTING_PEER_PROCESS_BASE64_TEXT_H_
#define TESTING_PEER_PROCESS_BASE64_TEXT_H_

#include <optional>
#include <string>

namespace sorvetil::peer_process {

std::string Base64Encode(const std::string& bytes);
// nullopt for anything but standard padded base64.
std::optional<std::string> Base64Decode(const std::string& text);

}  // namespace sorvetil::peer_process

#endif  // TESTING_PEER_PROCESS_BASE64_TEXT_H_
