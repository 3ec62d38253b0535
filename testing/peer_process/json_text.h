// The JSON the peers' control APIs speak: compact on the way out, checked on the way in.
#ifndef TESTING_PEER_PROCESS_JSON_TEXT_H_
#define TESTING_PEER_PROCESS_JSON_TEXT_H_

#include <optional>
#include <string>

#include "json/json.h"

namespace sorvetil::peer_process {

// One line, no indentation.
std::string ToJson(const Json::Value& value);
// nullopt when `text` is not JSON.
std::optional<Json::Value> ParseJson(const std::string& text);

}  // namespace sorvetil::peer_process

#endif  // TESTING_PEER_PROCESS_JSON_TEXT_H_
