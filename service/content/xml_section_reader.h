// Reads the keys of one section of a profile file in order. The first key that is missing
// when required, or whose text does not convert (booleans are 0, 1, true or false; numbers
// are decimal), ends the section: every later read fails too, and values stored before stay.
#ifndef SERVICE_CONTENT_XML_SECTION_READER_H_
#define SERVICE_CONTENT_XML_SECTION_READER_H_

#include <cstdint>

#include "service/content/profile_xml_document.h"

namespace content {

class XmlSectionReader {
 public:
  explicit XmlSectionReader(const XmlTree& section) : section_(section) {}
  XmlSectionReader(const XmlSectionReader&) = delete;
  XmlSectionReader& operator=(const XmlSectionReader&) = delete;

  // Stores the value and answers true; false when the key is missing or does not convert, or
  // the section has ended already.
  template <typename T>
  bool Required(const char* key, T* value) {
    return Read(key, value, /*required=*/true);
  }
  // A missing key answers true and leaves the value; one that does not convert ends the
  // section.
  template <typename T>
  bool Optional(const char* key, T* value) {
    return Read(key, value, /*required=*/false);
  }

  // The value of an unsigned 32-bit key as the signed number it is stored in, 0 when that is
  // negative: the rule for sizes and edges.
  static int32_t NonNegative(uint32_t value) {
    const auto as_signed = static_cast<int32_t>(value);
    return as_signed < 0 ? 0 : as_signed;
  }

  bool ended() const { return ended_; }

 private:
  template <typename T>
  bool Read(const char* key, T* value, bool required) {
    if (ended_)
      return false;
    auto child = section_.get_child_optional(key);
    if (!child) {
      ended_ = required;
      return !required;
    }
    auto converted = child->get_value_optional<T>();
    if (!converted) {
      ended_ = true;
      return false;
    }
    *value = *converted;
    return true;
  }

  const XmlTree& section_;
  bool ended_ = false;
};

}  // namespace content

#endif  // SERVICE_CONTENT_XML_SECTION_READER_H_
