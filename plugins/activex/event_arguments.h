// The arguments of one fired event, built in the page's order and kept in automation's order
// (the last one first); the values are freed when the event has been fired.
#ifndef PLUGINS_ACTIVEX_EVENT_ARGUMENTS_H_
#define PLUGINS_ACTIVEX_EVENT_ARGUMENTS_H_

#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace activex {

class EventArguments {
 public:
  EventArguments();
  ~EventArguments();
  EventArguments(const EventArguments&) = delete;
  EventArguments& operator=(const EventArguments&) = delete;

  EventArguments& Text(const std::u16string& text);
  EventArguments& Text(const std::string& utf8);
  EventArguments& Long(LONG value);
  EventArguments& Double(double value);
  EventArguments& Bool(bool value);

  // Automation's order; null for no argument.
  VARIANT* data() { return values_.empty() ? nullptr : values_.data(); }
  UINT count() const { return static_cast<UINT>(values_.size()); }

 private:
  VARIANT& Next();

  std::vector<VARIANT> values_;
};

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_EVENT_ARGUMENTS_H_
