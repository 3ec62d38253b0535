// The page's arguments as the launcher takes them. A missing argument or one of another type
// gives the empty text, 0 or 0.0; no error reaches the page.
#ifndef PLUGINS_NPAPI_NP_ARGUMENTS_H_
#define PLUGINS_NPAPI_NP_ARGUMENTS_H_

#include <cstdint>
#include <string>

#include "platform/npapi/np_runtime.h"

namespace npapi {

class NPArguments {
 public:
  NPArguments(const NPVariant* args, uint32_t count) : args_(args), count_(args ? count : 0) {}

  uint32_t count() const { return count_; }

  // The UTF-8 characters of a string argument.
  std::string Text(uint32_t i) const;
  // An int32 as it is; a double truncated toward zero through 64 bits and wrapped to 32, so an
  // id a page computed beyond 2^31 keeps its bits (NaN, infinities and values beyond 64 bits
  // give 0).
  int32_t Int(uint32_t i) const;
  // A bool as it is; otherwise Int(i) != 0.
  bool Flag(uint32_t i) const;
  // A double as it is; an int32 converted.
  double Double(uint32_t i) const;

 private:
  const NPVariant* At(uint32_t i) const { return i < count_ ? &args_[i] : nullptr; }

  const NPVariant* const args_;
  const uint32_t count_;
};

// The conversion of Int for a double.
int32_t TruncateToInt32(double value);

}  // namespace npapi

#endif  // PLUGINS_NPAPI_NP_ARGUMENTS_H_
