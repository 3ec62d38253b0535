/*
 * Writes a value tree as JSON text by walking it depth first and appending to one string.
 * WriteValue calls itself for the members of dictionaries and lists, and its result travels back
 * up to tell whether some double had to be replaced by null.
 */
#include "base/json/json_writer.h"

#include <cmath>

#include "base/json/string_escape.h"
#include "base/strings/string_number_conversions.h"

namespace base {

namespace {

// Appends to out without clearing it, which the recursion depends on. The getters below cannot
// fail, because the switch has already settled the type.
bool WriteValue(const Value& value, std::string* out) {
  switch (value.GetType()) {
    case Value::TYPE_NULL:
      out->append("null");
      return true;
    case Value::TYPE_BOOLEAN: {
      bool b = false;
      value.GetAsBoolean(&b);
      out->append(b ? "true" : "false");
      return true;
    }
    case Value::TYPE_INTEGER: {
      int i = 0;
      value.GetAsInteger(&i);
      out->append(IntToString(i));
      return true;
    }
    case Value::TYPE_DOUBLE: {
      double d = 0;
      value.GetAsDouble(&d);
      // Infinity and NaN have no JSON spelling. The text stays well formed and the false result
      // reaches the caller through the enclosing levels.
      if (!std::isfinite(d)) {
        out->append("null");
        return false;
      }
      // The next steps patch this text: "3" would become "3.0", while "1e21" has an exponent and
      // stays as it is.
      std::string real = DoubleToString(d);
      // A whole number keeps a fraction so that it reads back as a double, not an integer.
      if (real.find_first_of(".eE") == std::string::npos) real.append(".0");
      // JSON wants a digit before the point: ".5" becomes "0.5", "-.5" becomes "-0.5".
      if (real[0] == '.') {
        real.insert(0, "0");
      } else if (real.size() > 1 && real[0] == '-' && real[1] == '.') {
        real.insert(1, "0");
      }
      out->append(real);
      return true;
    }
    case Value::TYPE_STRING: {
      std::string text;
      value.GetAsString(&text);
      EscapeJSONString(text, true, out);
      return true;
    }
    case Value::TYPE_DICTIONARY: {
      const DictionaryValue* dict = nullptr;
      value.GetAsDictionary(&dict);
      bool ok = true;
      out->push_back('{');
      bool first = true;
      for (const auto& [key, member] : *dict) {
        if (!first) out->push_back(',');
        first = false;
        EscapeJSONString(key, true, out);
        out->push_back(':');
        // WriteValue stands before && ok on purpose: the other way round, one failed member would
        // stop the later ones from being written and leave keys without values.
        ok = WriteValue(*member, out) && ok;
      }
      out->push_back('}');
      return ok;
    }
    case Value::TYPE_LIST: {
      const ListValue* list = nullptr;
      value.GetAsList(&list);
      bool ok = true;
      out->push_back('[');
      bool first = true;
      for (const auto& item : *list) {
        if (!first) out->push_back(',');
        first = false;
        // The call comes first here too, so items after a failed one still appear.
        ok = WriteValue(*item, out) && ok;
      }
      out->push_back(']');
      return ok;
    }
  }
  return false;
}

}  // namespace

bool JSONWriter::Write(const Value& value, std::string* json) {
  // Text from an earlier call is dropped here, at the top level, and not in the recursion.
  json->clear();
  return WriteValue(value, json);
}

}  // namespace base
