/*
 * Builds, measures, encodes and frees trees of AMF0 values with the C allocator. Creators make
 * single values, EcmaArrayAdd links a key and a value into a container's list, and Write walks the
 * tree recursively, pushing each piece through the caller's procedure. EncodedSize makes the same
 * walk with arithmetic in place of output, so a layout change in one needs the same change in the
 * other. Release frees everything below a value, so a value may belong to one container only and
 * must not be released separately once it is attached.
 */
#include "service/media/record/amf0_value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "service/media/record/big_endian.h"

namespace media {

namespace {

// An empty key (length 00 00) followed by marker 9. It closes objects and ECMA arrays; a strict
// array ends by its count instead.
constexpr uint8_t kObjectEnd[3] = {0x00, 0x00, 0x09};

bool HoldsEntries(const Amf0Value* value) {
  return value->kind == AMF0_OBJECT || value->kind == AMF0_ECMA_ARRAY;
}

bool HoldsList(const Amf0Value* value) {
  return HoldsEntries(value) || value->kind == AMF0_STRICT_ARRAY;
}

// The key of an entry; a key node that is no string (which no creator makes) counts as empty,
// alike for the size and the encoding.
uint16_t KeyLength(const Amf0Value* key) {
  return key && key->kind == AMF0_STRING ? key->payload.string.length : 0;
}

// Writes one piece and adds what the procedure took to `*written`.
void Put(const void* bytes, size_t count, Amf0WriteProcedure write, void* user_data,
         size_t* written) {
  if (count > 0)
    *written += write(bytes, count, user_data);
}

// Writes two length bytes and the text, with no marker. Write also uses it for the body of a
// string value, having put out marker 2 first. The text "width" gives 00 05 77 69 64 74 68.
void PutKey(const Amf0Value* key, Amf0WriteProcedure write, void* user_data, size_t* written) {
  uint8_t length[2];
  const uint16_t key_length = KeyLength(key);
  WriteBigEndian(length, key_length, sizeof(length));
  Put(length, sizeof(length), write, user_data, written);
  if (key_length > 0)
    Put(key->payload.string.bytes, key_length, write, user_data, written);
}

}  // namespace

bool Amf0List::Append(Amf0Value* value) {
  // One more node would wrap the count to 0 while the list still holds nodes, and the encoder
  // takes its count field from here.
  if (count == std::numeric_limits<uint32_t>::max())
    return false;
  auto* node = static_cast<Amf0Node*>(std::malloc(sizeof(Amf0Node)));
  if (!node)
    return false;
  node->value = value;
  node->previous = last;
  node->next = nullptr;
  if (last)
    last->next = node;
  else
    first = node;
  last = node;
  ++count;
  return true;
}

void Amf0List::ReleaseLast() {
  Amf0Node* node = last;
  if (!node)
    return;
  // An only node has no previous one, so both ends become null and the next Append starts a new
  // list.
  last = node->previous;
  if (last)
    last->next = nullptr;
  else
    first = nullptr;
  --count;
  Amf0Value::Release(node->value);
  std::free(node);
}

// static
Amf0Value* Amf0Value::NewValue(uint8_t kind) {
  // A zeroed string would hold a null bytes pointer; NewString gives it a buffer of one NUL
  // instead.
  if (kind == AMF0_STRING)
    return NewString(nullptr, 0);
  // Zero bytes are the empty payload of every other kind: 0.0, false, a null list.
  auto* value = static_cast<Amf0Value*>(std::calloc(1, sizeof(Amf0Value)));
  if (value)
    value->kind = kind;
  return value;
}

// static
Amf0Value* Amf0Value::NewNumber(double number) {
  Amf0Value* value = NewValue(AMF0_NUMBER);
  if (value)
    value->payload.number = number;
  return value;
}

// static
Amf0Value* Amf0Value::NewBoolean() {
  Amf0Value* value = NewValue(AMF0_BOOLEAN);
  if (value)
    value->payload.boolean = 1;
  return value;
}

// static
Amf0Value* Amf0Value::NewString(const char* bytes, uint16_t length) {
  // With the length at 0 the memcpy below is skipped, so a null source is not read.
  if (!bytes)
    length = 0;
  auto* value = static_cast<Amf0Value*>(std::calloc(1, sizeof(Amf0Value)));
  if (!value)
    return nullptr;
  value->kind = AMF0_STRING;
  // A length of 65535 asks for 65536 bytes; the last stays 0 and is the NUL.
  char* copy = static_cast<char*>(std::calloc(static_cast<size_t>(length) + 1, 1));
  if (!copy) {
    // The half-built value goes too, so a failed call leaves nothing allocated.
    std::free(value);
    return nullptr;
  }
  if (length > 0)
    std::memcpy(copy, bytes, length);
  value->payload.string.length = length;
  value->payload.string.bytes = copy;
  return value;
}

// static
Amf0Value* Amf0Value::NewStringFromText(const char* text) {
  if (!text)
    return NewString(nullptr, 0);
  // The search stops at 65535, so the cast below loses no bits and no byte past the limit is read.
  const size_t length = strnlen(text, std::numeric_limits<uint16_t>::max());
  return NewString(text, static_cast<uint16_t>(length));
}

// static
Amf0Value* Amf0Value::NewEcmaArray() {
  return NewValue(AMF0_ECMA_ARRAY);
}

// static
Amf0Value* Amf0Value::EcmaArrayAdd(Amf0Value* array, const char* key, Amf0Value* value) {
  // An entry takes two nodes; the count must stay even and within its 32 bits.
  if (!array || !value || !HoldsEntries(array) ||
      array->payload.list.count > std::numeric_limits<uint32_t>::max() - 2)
    return nullptr;
  Amf0Value* key_value = NewStringFromText(key);
  if (!key_value)
    return nullptr;
  Amf0List& list = array->payload.list;
  if (!list.Append(key_value)) {
    // The list refused the key, so it is still this function's to free.
    Release(key_value);
    return nullptr;
  }
  if (!list.Append(value)) {
    // The key is already linked. Left there alone, it would make the count odd and pair every
    // later key with the wrong value.
    list.ReleaseLast();
    return nullptr;
  }
  return value;
}

// static
size_t Amf0Value::EncodedSize(const Amf0Value* value) {
  if (!value)
    return 0;
  // Each size includes the marker byte: number 1 + 8, boolean 1 + 1, string 1 + 2 + length, date 1
  // + 8 + 2.
  switch (value->kind) {
    case AMF0_NUMBER:
      return 9;
    case AMF0_BOOLEAN:
      return 2;
    case AMF0_STRING:
      return 3 + static_cast<size_t>(value->payload.string.length);
    case AMF0_DATE:
      return 11;
    case AMF0_OBJECT:
    case AMF0_ECMA_ARRAY: {
      // An object starts with its marker alone, an ECMA array with the marker and a 4-byte count.
      // An ECMA array holding a = 1.5 comes to 5 + (2 + 1 + 9) + 3 = 20.
      size_t size = value->kind == AMF0_OBJECT ? 1 : 5;
      const Amf0Node* node = value->payload.list.first;
      // Nodes are taken in pairs; a last key without a value is left out, here and in Write alike.
      while (node && node->next) {
        size += 2 + KeyLength(node->value) + EncodedSize(node->next->value);
        node = node->next->next;
      }
      return size + sizeof(kObjectEnd);
    }
    case AMF0_STRICT_ARRAY: {
      size_t size = 5;
      for (const Amf0Node* node = value->payload.list.first; node; node = node->next)
        size += EncodedSize(node->value);
      return size;
    }
    default:
      return 1;
  }
}

// static
size_t Amf0Value::Write(const Amf0Value* value, Amf0WriteProcedure write, void* user_data) {
  if (!value || !write)
    return 0;
  size_t written = 0;
  Put(&value->kind, 1, write, user_data, &written);
  // Ten bytes hold the longest fixed field, the date's 8 + 2.
  uint8_t field[10];
  switch (value->kind) {
    case AMF0_NUMBER:
      Put(field, WriteBigEndianDouble(field, value->payload.number), write, user_data, &written);
      break;
    case AMF0_BOOLEAN:
      Put(&value->payload.boolean, 1, write, user_data, &written);
      break;
    case AMF0_STRING:
      PutKey(value, write, user_data, &written);
      break;
    case AMF0_DATE: {
      size_t at = WriteBigEndianDouble(field, value->payload.date.milliseconds);
      // The signed zone goes out as two's complement: -60 becomes ff c4.
      at += WriteBigEndian(field + at, static_cast<uint16_t>(value->payload.date.time_zone), 2);
      Put(field, at, write, user_data, &written);
      break;
    }
    case AMF0_OBJECT:
    case AMF0_ECMA_ARRAY: {
      // The wire counts entries, not nodes. An odd count rounds down, in step with the loop below,
      // which leaves out a lone last key.
      if (value->kind == AMF0_ECMA_ARRAY)
        Put(field, WriteBigEndian(field, value->payload.list.count / 2, 4), write, user_data,
            &written);
      const Amf0Node* node = value->payload.list.first;
      while (node && node->next) {
        PutKey(node->value, write, user_data, &written);
        written += Write(node->next->value, write, user_data);
        node = node->next->next;
      }
      Put(kObjectEnd, sizeof(kObjectEnd), write, user_data, &written);
      break;
    }
    case AMF0_STRICT_ARRAY:
      Put(field, WriteBigEndian(field, value->payload.list.count, 4), write, user_data,
          &written);
      for (const Amf0Node* node = value->payload.list.first; node; node = node->next)
        written += Write(node->value, write, user_data);
      break;
    default:
      break;
  }
  return written;
}

// static
void Amf0Value::Release(Amf0Value* value) {
  if (!value)
    return;
  // Only strings and lists own further memory; for other kinds the payload bytes are not read as
  // pointers.
  if (value->kind == AMF0_STRING) {
    std::free(value->payload.string.bytes);
  } else if (HoldsList(value)) {
    Amf0Node* node = value->payload.list.first;
    while (node) {
      // Read before the node is freed, since the link goes with it.
      Amf0Node* next = node->next;
      Release(node->value);
      std::free(node);
      node = next;
    }
    value->payload.list = Amf0List{0, nullptr, nullptr};
  }
  std::free(value);
}

size_t Amf0WriteToFile(const void* bytes, size_t count, void* file) {
  // With an item size of 1, fwrite answers bytes, so a partial write shows up in Write's sum.
  return std::fwrite(bytes, 1, count, static_cast<FILE*>(file));
}

size_t Amf0WriteToString(const void* bytes, size_t count, void* string) {
  static_cast<std::string*>(string)->append(static_cast<const char*>(bytes), count);
  return count;
}

}  // namespace media
