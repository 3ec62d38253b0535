// A tree of typed values: what the JSON reader produces and the JSON writer consumes.
// Integers and doubles stay apart (1 is an integer, 1.0 a double) so that a text read and
// written again keeps its numbers; GetAsDouble still accepts an integer, since callers asking
// for a real number are served by either.
#ifndef BASE_JSON_VALUES_H_
#define BASE_JSON_VALUES_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_piece.h"

namespace base {

class DictionaryValue;
class ListValue;

class Value {
 public:
  enum Type {
    TYPE_NULL = 0,
    TYPE_BOOLEAN,
    TYPE_INTEGER,
    TYPE_DOUBLE,
    TYPE_STRING,
    TYPE_DICTIONARY,
    TYPE_LIST,
  };

  virtual ~Value();
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  static std::unique_ptr<Value> CreateNullValue();

  Type GetType() const { return type_; }
  bool IsType(Type type) const { return type_ == type; }

  // Each answers false (and leaves `out` alone) when the value is of another type.
  virtual bool GetAsBoolean(bool* out) const;
  virtual bool GetAsInteger(int* out) const;
  virtual bool GetAsDouble(double* out) const;
  virtual bool GetAsString(std::string* out) const;
  virtual bool GetAsString(std::u16string* out) const;
  virtual bool GetAsDictionary(const DictionaryValue** out) const;
  virtual bool GetAsList(const ListValue** out) const;
  bool GetAsDictionary(DictionaryValue** out);
  bool GetAsList(ListValue** out);

  virtual std::unique_ptr<Value> DeepCopy() const;
  // Same type and same content; an integer never equals a double.
  virtual bool Equals(const Value* other) const;

 protected:
  explicit Value(Type type) : type_(type) {}

 private:
  const Type type_;
};

// Booleans, integers and doubles.
class FundamentalValue : public Value {
 public:
  explicit FundamentalValue(bool value);
  explicit FundamentalValue(int value);
  explicit FundamentalValue(double value);
  ~FundamentalValue() override;

  bool GetAsBoolean(bool* out) const override;
  bool GetAsInteger(int* out) const override;
  bool GetAsDouble(double* out) const override;
  std::unique_ptr<Value> DeepCopy() const override;
  bool Equals(const Value* other) const override;

 private:
  union {
    bool boolean_value_;
    int integer_value_;
    double double_value_;
  };
};

// Text, kept as UTF-8.
class StringValue : public Value {
 public:
  explicit StringValue(std::string value);
  explicit StringValue(const char* value);
  explicit StringValue(StringPiece16 value);
  ~StringValue() override;

  const std::string& GetString() const { return value_; }
  bool GetAsString(std::string* out) const override;
  bool GetAsString(std::u16string* out) const override;
  std::unique_ptr<Value> DeepCopy() const override;
  bool Equals(const Value* other) const override;

 private:
  std::string value_;
};

// Members by key, kept in byte order of the keys (the order the writer puts them out).
// The plain operations take a path: "a.b" names member "b" of the dictionary "a"; the
// WithoutPathExpansion forms take the key as it is, dots included.
class DictionaryValue : public Value {
 public:
  using Storage = std::map<std::string, std::unique_ptr<Value>>;

  DictionaryValue();
  ~DictionaryValue() override;

  bool HasKey(StringPiece key) const;
  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  void Clear() { members_.clear(); }

  // Setting through a path makes the dictionaries on the way, replacing any non-dictionary
  // found there.
  void Set(StringPiece path, std::unique_ptr<Value> value);
  void SetBoolean(StringPiece path, bool value);
  void SetInteger(StringPiece path, int value);
  void SetDouble(StringPiece path, double value);
  void SetString(StringPiece path, StringPiece value);
  void SetString(StringPiece path, StringPiece16 value);
  void SetWithoutPathExpansion(StringPiece key, std::unique_ptr<Value> value);
  void SetStringWithoutPathExpansion(StringPiece key, StringPiece value);
  void SetIntegerWithoutPathExpansion(StringPiece key, int value);

  // Getters answer false when a member is missing or of another type.
  bool Get(StringPiece path, const Value** out) const;
  bool Get(StringPiece path, Value** out);
  bool GetBoolean(StringPiece path, bool* out) const;
  bool GetInteger(StringPiece path, int* out) const;
  bool GetDouble(StringPiece path, double* out) const;
  bool GetString(StringPiece path, std::string* out) const;
  bool GetString(StringPiece path, std::u16string* out) const;
  bool GetDictionary(StringPiece path, const DictionaryValue** out) const;
  bool GetDictionary(StringPiece path, DictionaryValue** out);
  bool GetList(StringPiece path, const ListValue** out) const;
  bool GetList(StringPiece path, ListValue** out);
  bool GetWithoutPathExpansion(StringPiece key, const Value** out) const;
  bool GetStringWithoutPathExpansion(StringPiece key, std::string* out) const;
  bool GetIntegerWithoutPathExpansion(StringPiece key, int* out) const;

  // Removes the member; hands it to `out` when that is not null.
  bool Remove(StringPiece path, std::unique_ptr<Value>* out);
  bool RemoveWithoutPathExpansion(StringPiece key, std::unique_ptr<Value>* out);

  const Storage& members() const { return members_; }
  Storage::const_iterator begin() const { return members_.begin(); }
  Storage::const_iterator end() const { return members_.end(); }

  using Value::GetAsDictionary;
  bool GetAsDictionary(const DictionaryValue** out) const override;
  std::unique_ptr<Value> DeepCopy() const override;
  std::unique_ptr<DictionaryValue> DeepCopyDictionary() const;
  bool Equals(const Value* other) const override;

 private:
  // The dictionary that holds the last part of `path`, and that part; null when missing.
  const DictionaryValue* FindOwner(StringPiece path, StringPiece* key) const;

  Storage members_;
};

class ListValue : public Value {
 public:
  using Storage = std::vector<std::unique_ptr<Value>>;

  ListValue();
  ~ListValue() override;

  size_t GetSize() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void Clear() { items_.clear(); }

  // Setting past the end fills the gap with nulls.
  bool Set(size_t index, std::unique_ptr<Value> value);
  void Append(std::unique_ptr<Value> value);
  void AppendBoolean(bool value);
  void AppendInteger(int value);
  void AppendDouble(double value);
  void AppendString(StringPiece value);
  void AppendString(StringPiece16 value);
  bool Insert(size_t index, std::unique_ptr<Value> value);

  bool Get(size_t index, const Value** out) const;
  bool Get(size_t index, Value** out);
  bool GetBoolean(size_t index, bool* out) const;
  bool GetInteger(size_t index, int* out) const;
  bool GetDouble(size_t index, double* out) const;
  bool GetString(size_t index, std::string* out) const;
  bool GetString(size_t index, std::u16string* out) const;
  bool GetDictionary(size_t index, const DictionaryValue** out) const;
  bool GetDictionary(size_t index, DictionaryValue** out);
  bool GetList(size_t index, const ListValue** out) const;

  bool Remove(size_t index, std::unique_ptr<Value>* out);

  Storage::const_iterator begin() const { return items_.begin(); }
  Storage::const_iterator end() const { return items_.end(); }

  using Value::GetAsList;
  bool GetAsList(const ListValue** out) const override;
  std::unique_ptr<Value> DeepCopy() const override;
  bool Equals(const Value* other) const override;

 private:
  Storage items_;
};

}  // namespace base

#endif  // BASE_JSON_VALUES_H_
