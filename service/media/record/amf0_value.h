// A small tree of AMF0 values and its encoder, enough for the script-data tag "onMetaData" of
// the FLV pieces. Each value is one allocation; a container owns its nodes and everything they
// hold, and Release frees a whole tree. The encoder hands the bytes, piece by piece, to a
// write procedure, so the same tree can go to a C FILE or to memory.
//
//   Amf0Value* array = Amf0Value::NewEcmaArray();
//   Amf0Value::EcmaArrayAdd(array, "width", Amf0Value::NewNumber(640));
//   std::string bytes;
//   Amf0Value::Write(array, &Amf0WriteToString, &bytes);  // == Amf0Value::EncodedSize(array)
//   Amf0Value::Release(array);
//
// Every creator answers null when memory runs out. All multi-byte fields are big-endian on the
// wire; the number and the date are kept in host order.
#ifndef SERVICE_MEDIA_RECORD_AMF0_VALUE_H_
#define SERVICE_MEDIA_RECORD_AMF0_VALUE_H_

#include <cstddef>
#include <cstdint>

namespace media {

// The type markers this encoder knows. A value with any other marker has no payload and
// encodes as its marker alone.
enum Amf0Kind : uint8_t {
  AMF0_NUMBER = 0,
  AMF0_BOOLEAN = 1,
  AMF0_STRING = 2,
  AMF0_OBJECT = 3,
  AMF0_ECMA_ARRAY = 8,
  AMF0_STRICT_ARRAY = 10,
  AMF0_DATE = 11,
};

struct Amf0Value;

// One place in a container's list; owned by the list.
struct Amf0Node {
  Amf0Value* value;
  Amf0Node* previous;
  Amf0Node* next;
};

// The nodes of an object, ECMA array or strict array. Objects and ECMA arrays hold each entry
// as two consecutive nodes, the key (a string value) and then its value, so their count is
// twice the number of entries; a strict array holds one node per element.
struct Amf0List {
  // Appends a node holding `value`, which the list owns from then on. False, with nothing
  // changed and `value` still the caller's, when memory runs out.
  bool Append(Amf0Value* value);
  // Takes the last node off and releases its value.
  void ReleaseLast();

  uint32_t count;
  Amf0Node* first;
  Amf0Node* last;
};

// Called with each piece of the encoding; answers how many of the `count` bytes it took.
using Amf0WriteProcedure = size_t (*)(const void* bytes, size_t count, void* user_data);

struct Amf0Value {
  // A value of `kind` with an empty payload: 0, false, the empty string, the empty list, the
  // date 0 in time zone 0. The typed creators below start from it.
  static Amf0Value* NewValue(uint8_t kind);
  static Amf0Value* NewNumber(double number);
  // The service only ever writes true.
  static Amf0Value* NewBoolean();
  // A copy of `length` bytes, NUL-terminated; a null `bytes` gives the empty string.
  static Amf0Value* NewString(const char* bytes, uint16_t length);
  // A NUL-terminated text, cut to the 65535 bytes a string can hold; null gives the empty
  // string.
  static Amf0Value* NewStringFromText(const char* text);
  static Amf0Value* NewEcmaArray();

  // Appends the entry `key` = `value` to an ECMA array or object and answers `value`, which the
  // array owns from then on. Null, with the array as it was and `value` still the caller's,
  // when memory runs out, `value` is null or `array` is no container of entries.
  static Amf0Value* EcmaArrayAdd(Amf0Value* array, const char* key, Amf0Value* value);

  // The bytes Write produces; 0 for null.
  static size_t EncodedSize(const Amf0Value* value);
  // Encodes the value through `write` and answers the sum of what it took. A procedure that
  // takes less than it is offered makes the sum fall short of EncodedSize; the later pieces
  // are offered all the same. An empty string makes no call for its bytes. 0 for null.
  static size_t Write(const Amf0Value* value, Amf0WriteProcedure write, void* user_data);
  // Frees the value and everything it holds; null is ignored.
  static void Release(Amf0Value* value);

  uint8_t kind;
  union {
    double number;
    uint8_t boolean;  // 1 for true.
    struct {
      uint16_t length;  // Without the NUL.
      char* bytes;      // length + 1 bytes, zero-filled.
    } string;
    Amf0List list;
    struct {
      double milliseconds;
      int16_t time_zone;
    } date;
  } payload;
};

// Writes to the C FILE `file` and answers how many bytes it wrote.
size_t Amf0WriteToFile(const void* bytes, size_t count, void* file);
// Appends to the std::string `bytes` and answers `count`.
size_t Amf0WriteToString(const void* bytes, size_t count, void* string);

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_AMF0_VALUE_H_
