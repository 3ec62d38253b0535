// The texts of the page-script calls by which the NPAPI plug-in raises its events: calls of
// the page's DVPlugin object, run by the browser as "javascript:" URLs.
//
// Browsers percent-decode a javascript: URL before they run it, and a NUL ends it. So besides
// the escapes of a JavaScript string literal ('\\', '"', CR, LF, U+2028, U+2029), '%', every
// other C0 control and U+007F are written as \u00XX, in text literals and in the device lists
// alike: the page receives every text exactly as the service sent it, and no "%22" in a text
// can end its literal and run the rest as page script.
#ifndef PLUGINS_NPAPI_PAGE_SCRIPT_H_
#define PLUGINS_NPAPI_PAGE_SCRIPT_H_

#include <string>

namespace npapi {

// `text` (UTF-8) as a double-quoted JavaScript string literal.
std::string ScriptTextLiteral(const std::string& text);
// JSON text (a device list) with '%', controls and the two separators escaped; JSON has
// these only inside its strings, where the escapes mean the same.
std::string ScriptSafeJson(const std::string& json);

// "javascript:" + call.
std::string JavaScriptUrl(const std::string& call);

}  // namespace npapi

#endif  // PLUGINS_NPAPI_PAGE_SCRIPT_H_
