// Standard padded base64, the form the media server's control API carries bytes in.
#ifndef TESTING_MEDIA_SERVER_BASE64_TEXT_H_
#define TESTING_MEDIA_SERVER_BASE64_TEXT_H_

#include <optional>
#include <string>

namespace sorvetil::media_server {

std::string Base64Encode(const std::string& bytes);
// nullopt for anything but standard padded base64.
std::optional<std::string> Base64Decode(const std::string& text);

}  // namespace sorvetil::media_server

#endif  // TESTING_MEDIA_SERVER_BASE64_TEXT_H_
