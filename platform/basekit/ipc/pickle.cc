/*
 * Writes fields into a byte buffer and reads them back under one layout rule, shared through
 * AlignUp. Writes end in WriteBytes, which pads, appends and refreshes the size in the header;
 * reads go through Advance, which checks the bounds before it hands out a pointer. Strings and
 * doubles are a length or count followed by a separate field of bytes. The iterator holds a raw
 * pointer into the pickle's buffer, so the pickle must outlive it and must not be written to while
 * it is in use.
 */
#include "ipc/pickle.h"

#include <cstring>
#include <limits>

namespace IPC {

namespace {

constexpr size_t kAlignment = 4;

// Adds 3 and clears the two low bits: 5 becomes 8, and 8 stays 8. The mask works only while
// kAlignment is a power of two.
size_t AlignUp(size_t value) { return (value + kAlignment - 1) & ~(kAlignment - 1); }

}  // namespace

PickleIterator::PickleIterator(const Pickle& pickle)
    : payload_(pickle.payload()), payload_size_(pickle.payload_size()) {}

size_t PickleIterator::RemainingBytes() const {
  // The last field has no padding after it, so the aligned offset can lie past the end: after 5 of
  // 5 bytes it is 8, and 5 - 8 would wrap.
  size_t start = AlignUp(read_offset_);
  return start >= payload_size_ ? 0 : payload_size_ - start;
}

const char* PickleIterator::Advance(size_t size) {
  size_t start = AlignUp(read_offset_);
  // The first test keeps the subtraction from wrapping, and comparing `size` with what is left
  // avoids a sum that could overflow. A failed call leaves the offset where it was.
  if (start > payload_size_ || size > payload_size_ - start) return nullptr;
  read_offset_ = start + size;
  return payload_ + start;
}

bool PickleIterator::ReadInt(int* result) {
  const char* p = Advance(sizeof(*result));
  if (!p) return false;
  std::memcpy(result, p, sizeof(*result));
  return true;
}

bool PickleIterator::ReadBool(bool* result) {
  const char* p = Advance(sizeof(int32_t));
  if (!p) return false;
  // The lowest byte decides, as writers of either width agree on it.
  *result = p[0] != 0;
  return true;
}

bool PickleIterator::ReadUInt32(uint32_t* result) {
  const char* p = Advance(sizeof(*result));
  if (!p) return false;
  std::memcpy(result, p, sizeof(*result));
  return true;
}

bool PickleIterator::ReadInt64(int64_t* result) {
  const char* p = Advance(sizeof(*result));
  if (!p) return false;
  // Fields are aligned to 4 only, so an eight-byte value may start at payload offset 4; memcpy
  // works at any alignment.
  std::memcpy(result, p, sizeof(*result));
  return true;
}

bool PickleIterator::ReadUInt64(uint64_t* result) {
  const char* p = Advance(sizeof(*result));
  if (!p) return false;
  std::memcpy(result, p, sizeof(*result));
  return true;
}

bool PickleIterator::ReadDouble(double* result) {
  const char* data;
  int length;
  if (!ReadData(&data, &length) || length != static_cast<int>(sizeof(*result))) return false;
  std::memcpy(result, data, sizeof(*result));
  return true;
}

bool PickleIterator::ReadLength(int* result) { return ReadInt(result) && *result >= 0; }

bool PickleIterator::ReadBytes(const char** data, int length) {
  if (length < 0) return false;
  const char* p = Advance(static_cast<size_t>(length));
  if (!p) return false;
  *data = p;
  return true;
}

bool PickleIterator::ReadData(const char** data, int* length) {
  return ReadLength(length) && ReadBytes(data, *length);
}

bool PickleIterator::ReadString(std::string* result) {
  const char* data;
  int length;
  if (!ReadData(&data, &length)) return false;
  result->assign(data, static_cast<size_t>(length));
  return true;
}

bool PickleIterator::ReadString16(std::u16string* result) {
  int count;
  if (!ReadLength(&count)) return false;
  // Checked before multiplying: a count near INT_MAX must not wrap.
  if (static_cast<size_t>(count) > RemainingBytes() / sizeof(char16_t)) return false;
  const char* data;
  if (!ReadBytes(&data, count * static_cast<int>(sizeof(char16_t)))) return false;
  result->resize(static_cast<size_t>(count));
  if (count > 0) std::memcpy(result->data(), data, static_cast<size_t>(count) * sizeof(char16_t));
  return true;
}

Pickle::Pickle(size_t header_size) : header_size_(AlignUp(header_size < 4 ? 4 : header_size)) {
  bytes_.assign(header_size_, 0);
}

Pickle::Pickle(const char* data, size_t data_len, size_t header_size)
    : header_size_(AlignUp(header_size < 4 ? 4 : header_size)) {
  // Checked first, so that four bytes are there to copy and the subtraction below cannot wrap.
  if (!data || data_len < header_size_) return;
  uint32_t declared;
  std::memcpy(&declared, data, sizeof(declared));
  if (declared != data_len - header_size_) return;
  bytes_.assign(data, data + data_len);
}

Pickle::~Pickle() = default;

void Pickle::UpdatePayloadSize() {
  uint32_t size = static_cast<uint32_t>(bytes_.size() - header_size_);
  std::memcpy(bytes_.data(), &size, sizeof(size));
}

bool Pickle::WriteBytes(const void* data, size_t length) {
  // A pickle read back from bad bytes is empty and stays so.
  if (bytes_.empty()) return false;
  // Padding is added when the next field comes, not when a field ends. With a 16-byte header and 5
  // payload bytes, `start` is 24 and the resize adds three zero bytes.
  size_t start = header_size_ + AlignUp(bytes_.size() - header_size_);
  if (length > std::numeric_limits<uint32_t>::max() - (start - header_size_)) return false;
  bytes_.resize(start, 0);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + length);
  UpdatePayloadSize();
  return true;
}

bool Pickle::WriteData(const char* data, int length) {
  return length >= 0 && WriteInt(length) && WriteBytes(data, static_cast<size_t>(length));
}

bool Pickle::WriteDouble(double value) {
  return WriteData(reinterpret_cast<const char*>(&value), sizeof(value));
}

bool Pickle::WriteString(const std::string& value) {
  if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  return WriteData(value.data(), static_cast<int>(value.size()));
}

bool Pickle::WriteString16(const std::u16string& value) {
  // The count is in UTF-16 units; dividing by their size keeps the byte length within an int, the
  // type ReadString16 multiplies in.
  if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max()) / sizeof(char16_t))
    return false;
  return WriteInt(static_cast<int>(value.size())) &&
         WriteBytes(value.data(), value.size() * sizeof(char16_t));
}

}  // namespace IPC
