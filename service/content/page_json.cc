/*
 * Parses the text anew on each call and copies typed members out of the result. Both member
 * readers go through ReadPageJsonObject, so a text that is not an object fails them alike.
 */
#include "service/content/page_json.h"

#include "base/json/json_reader.h"

namespace content {

std::unique_ptr<base::DictionaryValue> ReadPageJsonObject(const std::string& text) {
  std::unique_ptr<base::Value> value = base::JSONReader::Read(text);
  if (!value || !value->IsType(base::Value::TYPE_DICTIONARY)) return nullptr;
  // The type check above makes this downcast valid; release() hands ownership to the new pointer.
  return std::unique_ptr<base::DictionaryValue>(static_cast<base::DictionaryValue*>(value.release()));
}

bool ReadPageJsonTexts(const std::string& text,
                       std::initializer_list<std::pair<const char*, std::string*>> members) {
  const std::unique_ptr<base::DictionaryValue> object = ReadPageJsonObject(text);
  if (!object) return false;
  for (const auto& [name, out] : members) {
    // No path expansion: a dot in a name is an ordinary character, so "a.b" is one member.
    if (!object->GetStringWithoutPathExpansion(name, out)) return false;
  }
  return true;
}

bool ReadPageJsonInteger(const std::string& text, const char* name, int32_t* value) {
  const std::unique_ptr<base::DictionaryValue> object = ReadPageJsonObject(text);
  // Read into a local first, so *value is untouched on failure.
  int read = 0;
  if (!object || !object->GetIntegerWithoutPathExpansion(name, &read)) return false;
  *value = read;
  return true;
}

}  // namespace content
