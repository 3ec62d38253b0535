// The page's JSON commands: a text counts only when it parses (the kit's strict reader) to an
// object holding every required member with the required kind. Integers and doubles are
// kept apart, so 5 is an integer while 5.0 and 3000000000 are not; other members are ignored.
#ifndef SERVICE_CONTENT_PAGE_JSON_H_
#define SERVICE_CONTENT_PAGE_JSON_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "base/json/values.h"

namespace content {

// The object of a UTF-8 text; null for a text that does not parse or is not an object.
std::unique_ptr<base::DictionaryValue> ReadPageJsonObject(const std::string& text);

// Reads every named member as a text into its output; false, with the outputs unspecified,
// when the text is not an object or a member is missing or of another kind.
bool ReadPageJsonTexts(const std::string& text,
                       std::initializer_list<std::pair<const char*, std::string*>> members);

// The named member as an integer, under the same rules.
bool ReadPageJsonInteger(const std::string& text, const char* name, int32_t* value);

}  // namespace content

#endif  // SERVICE_CONTENT_PAGE_JSON_H_
