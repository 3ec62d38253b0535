/*
 * Implements the value tree that the reader builds and the writer walks. Value answers false to
 * the typed getters, and the subclasses override those that fit what they hold, so a lookup tests
 * the type and fetches in one call. Dictionaries and lists own their children and hand out
 * borrowed pointers, which last until that child is replaced or removed. Dotted paths are taken
 * apart in two places, Set and FindOwner; the WithoutPathExpansion methods treat the key as plain
 * text.
 */
#include "base/json/values.h"

#include <utility>

#include "base/strings/utf_string_conversions.h"

namespace base {

// Value ---------------------------------------------------------------------------------

Value::~Value() = default;

// Uses new directly instead of make_unique, which could not reach a constructor that is not
// public.
std::unique_ptr<Value> Value::CreateNullValue() {
  return std::unique_ptr<Value>(new Value(TYPE_NULL));
}

// These defaults mean "not of this type". A subclass overrides what it can supply, and the out
// parameter stays untouched on false.
bool Value::GetAsBoolean(bool*) const { return false; }
bool Value::GetAsInteger(int*) const { return false; }
bool Value::GetAsDouble(double*) const { return false; }
bool Value::GetAsString(std::string*) const { return false; }
bool Value::GetAsString(std::u16string*) const { return false; }
bool Value::GetAsDictionary(const DictionaryValue**) const { return false; }
bool Value::GetAsList(const ListValue**) const { return false; }

// Goes through the const overload, so subclasses need to implement just that one. The cast on this
// picks the const version; without it the call would have to convert its argument's type.
bool Value::GetAsDictionary(DictionaryValue** out) {
  const DictionaryValue* dict;
  if (!static_cast<const Value*>(this)->GetAsDictionary(&dict)) return false;
  // Removing const is sound here because this method was called on a non-const object.
  if (out) *out = const_cast<DictionaryValue*>(dict);
  return true;
}

bool Value::GetAsList(ListValue** out) {
  const ListValue* list;
  if (!static_cast<const Value*>(this)->GetAsList(&list)) return false;
  if (out) *out = const_cast<ListValue*>(list);
  return true;
}

// A bare Value stands for null, so its copy is a new null; the types that carry data override
// this.
std::unique_ptr<Value> Value::DeepCopy() const { return CreateNullValue(); }

// Handles null against null. Both types are tested, so a null pointer or a value of another type
// compares unequal.
bool Value::Equals(const Value* other) const {
  return other != nullptr && other->GetType() == TYPE_NULL && type_ == TYPE_NULL;
}

// FundamentalValue ----------------------------------------------------------------------

FundamentalValue::FundamentalValue(bool value) : Value(TYPE_BOOLEAN), boolean_value_(value) {}
FundamentalValue::FundamentalValue(int value) : Value(TYPE_INTEGER), integer_value_(value) {}
FundamentalValue::FundamentalValue(double value) : Value(TYPE_DOUBLE), double_value_(value) {}
FundamentalValue::~FundamentalValue() = default;

bool FundamentalValue::GetAsBoolean(bool* out) const {
  if (!IsType(TYPE_BOOLEAN)) return false;
  if (out) *out = boolean_value_;
  return true;
}

// Does not convert: a double is refused even when it is whole, such as 3.0.
bool FundamentalValue::GetAsInteger(int* out) const {
  if (!IsType(TYPE_INTEGER)) return false;
  if (out) *out = integer_value_;
  return true;
}

bool FundamentalValue::GetAsDouble(double* out) const {
  if (IsType(TYPE_DOUBLE)) {
    if (out) *out = double_value_;
    return true;
  }
  // An integer widens to a double, which holds each 32-bit int exactly. The reverse is not
  // offered.
  if (IsType(TYPE_INTEGER)) {
    if (out) *out = integer_value_;
    return true;
  }
  return false;
}

// Reads the member that the constructor for this type has set; the default case is the double.
std::unique_ptr<Value> FundamentalValue::DeepCopy() const {
  switch (GetType()) {
    case TYPE_BOOLEAN:
      return std::make_unique<FundamentalValue>(boolean_value_);
    case TYPE_INTEGER:
      return std::make_unique<FundamentalValue>(integer_value_);
    default:
      return std::make_unique<FundamentalValue>(double_value_);
  }
}

bool FundamentalValue::Equals(const Value* other) const {
  // The types must match first. GetAsDouble accepts integers, so without this test the double 1.0
  // would equal the integer 1.
  if (other == nullptr || other->GetType() != GetType()) return false;
  switch (GetType()) {
    case TYPE_BOOLEAN: {
      bool v;
      return other->GetAsBoolean(&v) && v == boolean_value_;
    }
    case TYPE_INTEGER: {
      int v;
      return other->GetAsInteger(&v) && v == integer_value_;
    }
    default: {
      double v;
      // Ordinary floating-point comparison: 0.0 equals -0.0, and a NaN does not equal even its own
      // copy.
      return other->GetAsDouble(&v) && v == double_value_;
    }
  }
}

// StringValue ---------------------------------------------------------------------------

StringValue::StringValue(std::string value) : Value(TYPE_STRING), value_(std::move(value)) {}
// value must point to a terminated string and must not be null, as std::string requires.
StringValue::StringValue(const char* value) : Value(TYPE_STRING), value_(value) {}
// Text is kept as UTF-8 whichever constructor is used, so comparison and output deal with one
// form.
StringValue::StringValue(StringPiece16 value)
    : Value(TYPE_STRING), value_(UTF16ToUTF8(value)) {}
StringValue::~StringValue() = default;

// Copies the text out; with a null out the call is just a type test.
bool StringValue::GetAsString(std::string* out) const {
  if (out) *out = value_;
  return true;
}

// Converts on each call, as no UTF-16 form is stored.
bool StringValue::GetAsString(std::u16string* out) const {
  if (out) *out = UTF8ToUTF16(value_);
  return true;
}

std::unique_ptr<Value> StringValue::DeepCopy() const {
  return std::make_unique<StringValue>(value_);
}

// Compares the stored UTF-8 bytes. The type test stands before the fetch, and both before the
// comparison, because text is filled by a successful fetch.
bool StringValue::Equals(const Value* other) const {
  std::string text;
  return other != nullptr && other->IsType(TYPE_STRING) && other->GetAsString(&text) &&
         text == value_;
}

// DictionaryValue -----------------------------------------------------------------------

DictionaryValue::DictionaryValue() : Value(TYPE_DICTIONARY) {}
DictionaryValue::~DictionaryValue() = default;

// Takes the key literally: HasKey("a.b") looks for a key with a dot in it, while Get("a.b") steps
// through "a".
bool DictionaryValue::HasKey(StringPiece key) const {
  return members_.find(std::string(key)) != members_.end();
}

// Walks the dotted path and creates the dictionaries that are missing. Set("cpu.Brand", v) on an
// empty dictionary first adds a dictionary under "cpu" and then stores v in it under "Brand". An
// empty path stores under the empty key.
void DictionaryValue::Set(StringPiece path, std::unique_ptr<Value> value) {
  DictionaryValue* current = this;
  size_t dot;
  while ((dot = path.find('.')) != StringPiece::npos) {
    std::string key(path.substr(0, dot));
    auto it = current->members_.find(key);
    DictionaryValue* child = nullptr;
    // Something other than a dictionary on the way is replaced and its old value destroyed: with
    // "a" set to 1, setting "a.b" turns "a" into a dictionary.
    if (it == current->members_.end() || !it->second->GetAsDictionary(&child)) {
      auto made = std::make_unique<DictionaryValue>();
      // The plain pointer is taken before the move; it stays valid because the move passes on
      // ownership and leaves the object where it is.
      child = made.get();
      current->members_[key] = std::move(made);
    }
    current = child;
    // Drops the step just taken and its dot, so "a.b.c" becomes "b.c". path is a local view, and
    // the caller's text is not changed.
    path.remove_prefix(dot + 1);
  }
  // No dot is left, so the rest is the key itself.
  current->SetWithoutPathExpansion(path, std::move(value));
}

void DictionaryValue::SetBoolean(StringPiece path, bool value) {
  Set(path, std::make_unique<FundamentalValue>(value));
}
void DictionaryValue::SetInteger(StringPiece path, int value) {
  Set(path, std::make_unique<FundamentalValue>(value));
}
void DictionaryValue::SetDouble(StringPiece path, double value) {
  Set(path, std::make_unique<FundamentalValue>(value));
}
void DictionaryValue::SetString(StringPiece path, StringPiece value) {
  Set(path, std::make_unique<StringValue>(std::string(value)));
}
void DictionaryValue::SetString(StringPiece path, StringPiece16 value) {
  Set(path, std::make_unique<StringValue>(value));
}

// An existing member under this key is replaced and destroyed.
void DictionaryValue::SetWithoutPathExpansion(StringPiece key, std::unique_ptr<Value> value) {
  // Keeps the rule that a stored pointer is not null, on which lookups, copying and comparison
  // rely when they follow it.
  if (!value) value = CreateNullValue();
  members_[std::string(key)] = std::move(value);
}
void DictionaryValue::SetStringWithoutPathExpansion(StringPiece key, StringPiece value) {
  SetWithoutPathExpansion(key, std::make_unique<StringValue>(std::string(value)));
}
void DictionaryValue::SetIntegerWithoutPathExpansion(StringPiece key, int value) {
  SetWithoutPathExpansion(key, std::make_unique<FundamentalValue>(value));
}

// Finds the dictionary that holds the last step of a path: for "a.b.c" it returns the one at "a.b"
// and sets *key to "c". Unlike Set it creates nothing. It returns null when a step is absent or is
// not a dictionary, and *key is then not written. *key is a view into the caller's path and lives
// no longer than that.
const DictionaryValue* DictionaryValue::FindOwner(StringPiece path, StringPiece* key) const {
  const DictionaryValue* current = this;
  size_t dot;
  while ((dot = path.find('.')) != StringPiece::npos) {
    const Value* child;
    // A successful GetAsDictionary moves current one level down as it tests the type.
    if (!current->GetWithoutPathExpansion(path.substr(0, dot), &child) ||
        !child->GetAsDictionary(&current)) {
      return nullptr;
    }
    path.remove_prefix(dot + 1);
  }
  *key = path;
  return current;
}

bool DictionaryValue::Get(StringPiece path, const Value** out) const {
  StringPiece key;
  const DictionaryValue* owner = FindOwner(path, &key);
  // A path whose last member is absent fails here, after its owner has been found.
  return owner != nullptr && owner->GetWithoutPathExpansion(key, out);
}

// The const overload does the search; the cast on this keeps the call from coming back to this
// method.
bool DictionaryValue::Get(StringPiece path, Value** out) {
  const Value* value;
  if (!static_cast<const DictionaryValue*>(this)->Get(path, &value)) return false;
  if (out) *out = const_cast<Value*>(value);
  return true;
}

bool DictionaryValue::GetBoolean(StringPiece path, bool* out) const {
  const Value* value;
  // value is set only when Get succeeds, so the order of the two tests matters. The typed getters
  // below have the same shape: false means either an absent member or one of another type.
  return Get(path, &value) && value->GetAsBoolean(out);
}
bool DictionaryValue::GetInteger(StringPiece path, int* out) const {
  const Value* value;
  return Get(path, &value) && value->GetAsInteger(out);
}
bool DictionaryValue::GetDouble(StringPiece path, double* out) const {
  const Value* value;
  // An integer member is accepted too, as GetAsDouble widens it.
  return Get(path, &value) && value->GetAsDouble(out);
}
bool DictionaryValue::GetString(StringPiece path, std::string* out) const {
  const Value* value;
  return Get(path, &value) && value->GetAsString(out);
}
bool DictionaryValue::GetString(StringPiece path, std::u16string* out) const {
  const Value* value;
  return Get(path, &value) && value->GetAsString(out);
}
// The result still belongs to this dictionary; the caller must not delete it.
bool DictionaryValue::GetDictionary(StringPiece path, const DictionaryValue** out) const {
  const Value* value;
  return Get(path, &value) && value->GetAsDictionary(out);
}
bool DictionaryValue::GetDictionary(StringPiece path, DictionaryValue** out) {
  Value* value;
  return Get(path, &value) && value->GetAsDictionary(out);
}
bool DictionaryValue::GetList(StringPiece path, const ListValue** out) const {
  const Value* value;
  return Get(path, &value) && value->GetAsList(out);
}
bool DictionaryValue::GetList(StringPiece path, ListValue** out) {
  Value* value;
  return Get(path, &value) && value->GetAsList(out);
}

// Looks for the whole key, dots included. With a null out it just tells whether the key is there.
bool DictionaryValue::GetWithoutPathExpansion(StringPiece key, const Value** out) const {
  auto it = members_.find(std::string(key));
  if (it == members_.end()) return false;
  if (out) *out = it->second.get();
  return true;
}
bool DictionaryValue::GetStringWithoutPathExpansion(StringPiece key, std::string* out) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsString(out);
}
bool DictionaryValue::GetIntegerWithoutPathExpansion(StringPiece key, int* out) const {
  const Value* value;
  return GetWithoutPathExpansion(key, &value) && value->GetAsInteger(out);
}

// Removes the last step of the path alone; a dictionary left empty on the way stays in place.
bool DictionaryValue::Remove(StringPiece path, std::unique_ptr<Value>* out) {
  StringPiece key;
  const DictionaryValue* owner = FindOwner(path, &key);
  return owner != nullptr &&
         const_cast<DictionaryValue*>(owner)->RemoveWithoutPathExpansion(key, out);
}

bool DictionaryValue::RemoveWithoutPathExpansion(StringPiece key, std::unique_ptr<Value>* out) {
  auto it = members_.find(std::string(key));
  if (it == members_.end()) return false;
  // Ownership goes to the caller before the entry is erased. With a null out the value is
  // destroyed by the erase.
  if (out) *out = std::move(it->second);
  members_.erase(it);
  return true;
}

bool DictionaryValue::GetAsDictionary(const DictionaryValue** out) const {
  if (out) *out = this;
  return true;
}

// Copies the children as well, so the two trees share nothing. DeepCopy returns the same result
// under the base type.
std::unique_ptr<DictionaryValue> DictionaryValue::DeepCopyDictionary() const {
  auto copy = std::make_unique<DictionaryValue>();
  for (const auto& [key, value] : members_) copy->members_[key] = value->DeepCopy();
  return copy;
}

std::unique_ptr<Value> DictionaryValue::DeepCopy() const { return DeepCopyDictionary(); }

bool DictionaryValue::Equals(const Value* other) const {
  const DictionaryValue* dict;
  // Equal sizes are also what keeps the loop below from running past the end of the other map.
  if (other == nullptr || !other->GetAsDictionary(&dict) || dict->size() != size()) {
    return false;
  }
  // Steps through both maps side by side, which works because equal dictionaries iterate in the
  // same key order.
  auto a = members_.begin();
  auto b = dict->members_.begin();
  for (; a != members_.end(); ++a, ++b) {
    if (a->first != b->first || !a->second->Equals(b->second.get())) return false;
  }
  return true;
}

// ListValue -----------------------------------------------------------------------------

ListValue::ListValue() : Value(TYPE_LIST) {}
ListValue::~ListValue() = default;

// Writing past the end pads with nulls first: on a list of one item, index 3 gives the item, two
// nulls and the value. A null pointer is refused before the list changes.
bool ListValue::Set(size_t index, std::unique_ptr<Value> value) {
  if (!value) return false;
  while (items_.size() <= index) items_.push_back(CreateNullValue());
  items_[index] = std::move(value);
  return true;
}

void ListValue::Append(std::unique_ptr<Value> value) {
  // Here a null pointer becomes a null value, where Set and Insert refuse it; in both ways the
  // list holds no null pointers.
  items_.push_back(value ? std::move(value) : CreateNullValue());
}
void ListValue::AppendBoolean(bool value) { Append(std::make_unique<FundamentalValue>(value)); }
void ListValue::AppendInteger(int value) { Append(std::make_unique<FundamentalValue>(value)); }
void ListValue::AppendDouble(double value) {
  Append(std::make_unique<FundamentalValue>(value));
}
void ListValue::AppendString(StringPiece value) {
  Append(std::make_unique<StringValue>(std::string(value)));
}
void ListValue::AppendString(StringPiece16 value) {
  Append(std::make_unique<StringValue>(value));
}

bool ListValue::Insert(size_t index, std::unique_ptr<Value> value) {
  // index may equal the size, which appends. Beyond that the call fails, with no padding as in
  // Set.
  if (!value || index > items_.size()) return false;
  // Iterator arithmetic is signed, hence the cast. Items from index on move up by one.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  return true;
}

// Fails past the end and leaves *out alone. The pointer it gives is borrowed from the list.
bool ListValue::Get(size_t index, const Value** out) const {
  if (index >= items_.size()) return false;
  if (out) *out = items_[index].get();
  return true;
}
bool ListValue::Get(size_t index, Value** out) {
  if (index >= items_.size()) return false;
  if (out) *out = items_[index].get();
  return true;
}
bool ListValue::GetBoolean(size_t index, bool* out) const {
  const Value* value;
  // An index out of range and an item of another type both give false, as with the dictionary
  // getters.
  return Get(index, &value) && value->GetAsBoolean(out);
}
bool ListValue::GetInteger(size_t index, int* out) const {
  const Value* value;
  return Get(index, &value) && value->GetAsInteger(out);
}
bool ListValue::GetDouble(size_t index, double* out) const {
  const Value* value;
  return Get(index, &value) && value->GetAsDouble(out);
}
bool ListValue::GetString(size_t index, std::string* out) const {
  const Value* value;
  return Get(index, &value) && value->GetAsString(out);
}
bool ListValue::GetString(size_t index, std::u16string* out) const {
  const Value* value;
  return Get(index, &value) && value->GetAsString(out);
}
bool ListValue::GetDictionary(size_t index, const DictionaryValue** out) const {
  const Value* value;
  return Get(index, &value) && value->GetAsDictionary(out);
}
bool ListValue::GetDictionary(size_t index, DictionaryValue** out) {
  Value* value;
  return Get(index, &value) && value->GetAsDictionary(out);
}
bool ListValue::GetList(size_t index, const ListValue** out) const {
  const Value* value;
  return Get(index, &value) && value->GetAsList(out);
}

bool ListValue::Remove(size_t index, std::unique_ptr<Value>* out) {
  if (index >= items_.size()) return false;
  // Moved out before the erase, which destroys the slot; later items then move down by one.
  if (out) *out = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool ListValue::GetAsList(const ListValue** out) const {
  if (out) *out = this;
  return true;
}

std::unique_ptr<Value> ListValue::DeepCopy() const {
  auto copy = std::make_unique<ListValue>();
  // Each item copies itself through its own DeepCopy, so nested containers are duplicated in full.
  for (const auto& item : items_) copy->items_.push_back(item->DeepCopy());
  return copy;
}

bool ListValue::Equals(const Value* other) const {
  const ListValue* list;
  // The sizes are compared first, so the index in the loop is valid for both lists.
  if (other == nullptr || !other->GetAsList(&list) || list->GetSize() != GetSize()) {
    return false;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    // Order counts: the lists [1,2] and [2,1] differ at index 0.
    if (!items_[i]->Equals(list->items_[i].get())) return false;
  }
  return true;
}

}  // namespace base
