/*
 * Reads the page's JSON text into EncoderSettings as one chain of keys that ends at the first
 * missing or mistyped one. Parse() reports no failure, so a caller that must tell a bad text from
 * default values asks IsReadable(), which parses the text anew.
 */
#include "service/content/encoder_settings.h"

#include <memory>

#include "base/json/json_reader.h"
#include "base/json/values.h"

namespace content {

// static
EncoderSettings EncoderSettings::Parse(base::StringPiece json) {
  EncoderSettings settings;
  std::unique_ptr<base::Value> value = base::JSONReader::Read(json);
  // Points into `value`, which must therefore live until the last key is read.
  const base::DictionaryValue* object = nullptr;
  if (!value || !value->GetAsDictionary(&object))
    return settings;

  // Keys are taken without path expansion: a dotted member of the page is not a nested one.
  auto read_bool = [object](const char* key, bool* out) {
    const base::Value* member = nullptr;
    return object->GetWithoutPathExpansion(key, &member) && member->GetAsBoolean(out);
  };
  auto read_int = [object](const char* key, int32_t* out) {
    const base::Value* member = nullptr;
    int number = 0;
    if (!object->GetWithoutPathExpansion(key, &member) || !member->GetAsInteger(&number))
      return false;
    *out = number;
    return true;
  };
  auto read_double = [object](const char* key, double* out) {
    const base::Value* member = nullptr;
    return object->GetWithoutPathExpansion(key, &member) && member->GetAsDouble(out);
  };

  // `&&` stops the chain but undoes nothing: with effective true and resolution "3", effective
  // stays true, while resolution and the keys after it keep their defaults.
  if (read_bool("effective", &settings.effective) &&
      read_int("resolution", &settings.resolution) &&
      read_int("equalizer", &settings.equalizer) && read_int("rate", &settings.rate) &&
      read_bool("logo", &settings.logo) && read_double("gain", &settings.gain) &&
      read_int("protocol", &settings.protocol) &&
      read_bool("isVertical", &settings.is_vertical) && !settings.is_vertical &&
      !settings.effective) {
    read_int("videoRate", &settings.video_rate);
  }
  return settings;
}

// static
bool EncoderSettings::IsReadable(base::StringPiece json) {
  std::unique_ptr<base::Value> value = base::JSONReader::Read(json);
  const base::DictionaryValue* object = nullptr;
  return value && value->GetAsDictionary(&object);
}

}  // namespace content
