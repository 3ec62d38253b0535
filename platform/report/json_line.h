#ifndef PLATFORM_REPORT_JSON_LINE_H_
#define PLATFORM_REPORT_JSON_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace report {

// Builds one JSON object on one line. Texts are written as valid JSON strings whatever bytes
// they hold: broken UTF-8 becomes U+FFFD, control characters are escaped.
class JsonLine {
 public:
  JsonLine();

  JsonLine& Text(std::string_view name, std::string_view value);
  JsonLine& Int(std::string_view name, std::int64_t value);
  JsonLine& Bool(std::string_view name, bool value);
  // `json` must already be a JSON value (an array or object built by the caller).
  JsonLine& Raw(std::string_view name, std::string_view json);

  // The finished object with its newline.
  std::string Finish() const;

  static std::string Quote(std::string_view text);

 private:
  void Name(std::string_view name);

  std::string body_;
};

}  // namespace report

#endif  // PLATFORM_REPORT_JSON_LINE_H_
