/*
 * Converts between JsonCpp values and text with a builder made afresh per call, so calls share no
 * state.
 */
#include "testing/peer_process/json_text.h"

#include <memory>

namespace sorvetil::peer_process {

std::string ToJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

std::optional<Json::Value> ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  // The caller owns what newCharReader returns; the unique_ptr frees it on both return paths.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace sorvetil::peer_process
