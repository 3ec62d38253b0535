// Pickle: a header followed by a payload of fields, each starting at a payload offset that is a
// multiple of 4 (the gap after a field of odd length is zero bytes). The payload size kept in
// the first four header bytes counts up to the end of the last field, without any padding
// after it, so a pickle's bytes on the wire are exactly header + payload size.
//
// PickleIterator reads the fields back in order. Every read is checked against the payload:
// a count or length from a peer never reaches past what the payload holds.
#ifndef IPC_PICKLE_H_
#define IPC_PICKLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace IPC {

class Pickle;

class PickleIterator {
 public:
  PickleIterator() = default;
  explicit PickleIterator(const Pickle& pickle);

  bool ReadBool(bool* result);
  bool ReadInt(int* result);
  bool ReadUInt32(uint32_t* result);
  bool ReadInt64(int64_t* result);
  bool ReadUInt64(uint64_t* result);
  // An int32 length that must be 8, then the eight bytes of the IEEE-754 value.
  bool ReadDouble(double* result);
  bool ReadString(std::string* result);
  bool ReadString16(std::u16string* result);
  // An int32 length that must not be negative.
  bool ReadLength(int* result);
  // `length` raw bytes; `*data` points into the pickle and lives as long as it does.
  bool ReadBytes(const char** data, int length);
  // An int32 length, then that many bytes.
  bool ReadData(const char** data, int* length);

  // Bytes of payload not yet read (from the next aligned offset).
  size_t RemainingBytes() const;

 private:
  // The next `size` bytes of payload, or null when fewer are left; advances past them and
  // their padding.
  const char* Advance(size_t size);

  const char* payload_ = nullptr;
  size_t payload_size_ = 0;
  size_t read_offset_ = 0;
};

class Pickle {
 public:
  // A pickle whose header is `header_size` bytes (a multiple of 4, at least 4); the header is
  // zero but for the payload size.
  explicit Pickle(size_t header_size);
  // A copy of the bytes of a whole pickle as written on the wire. When the bytes do not hold a
  // well-formed pickle (shorter than the header, or a payload size that disagrees with the
  // length), the pickle is empty: size() is 0 and every read fails.
  Pickle(const char* data, size_t data_len, size_t header_size);
  Pickle(const Pickle& other) = default;
  Pickle& operator=(const Pickle& other) = default;
  virtual ~Pickle();

  // The whole pickle: header and payload.
  const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
  size_t size() const { return bytes_.size(); }
  const char* payload() const { return bytes_.empty() ? data() : data() + header_size_; }
  size_t payload_size() const { return bytes_.empty() ? 0 : bytes_.size() - header_size_; }
  size_t header_size() const { return header_size_; }

  bool WriteBool(bool value) { return WriteInt(value ? 1 : 0); }
  bool WriteInt(int value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteUInt32(uint32_t value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteInt64(int64_t value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteUInt64(uint64_t value) { return WriteBytes(&value, sizeof(value)); }
  bool WriteDouble(double value);
  bool WriteString(const std::string& value);
  bool WriteString16(const std::u16string& value);
  // An int32 length, then the bytes.
  bool WriteData(const char* data, int length);
  // Raw bytes as one field, starting at the next multiple of 4.
  bool WriteBytes(const void* data, size_t length);

 protected:
  char* mutable_header() { return reinterpret_cast<char*>(bytes_.data()); }
  const char* header() const { return data(); }

 private:
  void UpdatePayloadSize();

  size_t header_size_;
  // Header and payload, without padding after the last field.
  std::vector<uint8_t> bytes_;
};

}  // namespace IPC

#endif  // IPC_PICKLE_H_
