// Typed fields of messages: ParamTraits<T>::Write(Message*, const T&) and
// ParamTraits<T>::Read(const Message&, PickleIterator*, T*) for the field types that travel
// (int32, uint32, int64, bool, double, 8-bit and UTF-16 strings, descriptors, vectors of any
// of these or of a record that has its own ParamTraits). A record of the catalog adds its own
// specialisation that writes and reads its fields in order.
//
// WriteParams / ReadParams write or read a list of fields in order; ReadParams fails on the
// first field that cannot be read.
#ifndef IPC_IPC_MESSAGE_UTILS_H_
#define IPC_IPC_MESSAGE_UTILS_H_

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ipc/ipc_message.h"

namespace IPC {

// A descriptor field. Written: the message carries a duplicate of `fd`. Read: `fd` is a new
// descriptor the reader owns and closes.
struct FileDescriptorForTransit {
  int fd = -1;
};

template <class T>
struct ParamTraits;

template <>
struct ParamTraits<bool> {
  static void Write(Message* m, bool p) { m->WriteBool(p); }
  static bool Read(const Message&, PickleIterator* iter, bool* r) { return iter->ReadBool(r); }
};

template <>
struct ParamTraits<int32_t> {
  static void Write(Message* m, int32_t p) { m->WriteInt(p); }
  static bool Read(const Message&, PickleIterator* iter, int32_t* r) { return iter->ReadInt(r); }
};

template <>
struct ParamTraits<uint32_t> {
  static void Write(Message* m, uint32_t p) { m->WriteUInt32(p); }
  static bool Read(const Message&, PickleIterator* iter, uint32_t* r) {
    return iter->ReadUInt32(r);
  }
};

template <>
struct ParamTraits<int64_t> {
  static void Write(Message* m, int64_t p) { m->WriteInt64(p); }
  static bool Read(const Message&, PickleIterator* iter, int64_t* r) {
    return iter->ReadInt64(r);
  }
};

template <>
struct ParamTraits<double> {
  static void Write(Message* m, double p) { m->WriteDouble(p); }
  static bool Read(const Message&, PickleIterator* iter, double* r) {
    return iter->ReadDouble(r);
  }
};

template <>
struct ParamTraits<std::string> {
  static void Write(Message* m, const std::string& p) { m->WriteString(p); }
  static bool Read(const Message&, PickleIterator* iter, std::string* r) {
    return iter->ReadString(r);
  }
};

template <>
struct ParamTraits<std::u16string> {
  static void Write(Message* m, const std::u16string& p) { m->WriteString16(p); }
  static bool Read(const Message&, PickleIterator* iter, std::u16string* r) {
    return iter->ReadString16(r);
  }
};

template <>
struct ParamTraits<FileDescriptorForTransit> {
  static void Write(Message* m, const FileDescriptorForTransit& p) {
    if (!m->WriteFileDescriptor(p.fd)) m->WriteUInt32(UINT32_MAX);  // Reads back as a failure.
  }
  static bool Read(const Message& m, PickleIterator* iter, FileDescriptorForTransit* r) {
    return m.ReadFileDescriptor(iter, &r->fd);
  }
};

template <class T>
struct ParamTraits<std::vector<T>> {
  static void Write(Message* m, const std::vector<T>& p) {
    m->WriteInt(static_cast<int>(p.size()));
    for (const T& element : p) ParamTraits<T>::Write(m, element);
  }
  static bool Read(const Message& m, PickleIterator* iter, std::vector<T>* r) {
    int count;
    if (!iter->ReadLength(&count)) return false;
    // The count comes from the peer: it must fit the in-memory limit, and only as many
    // elements are reserved as the rest of the payload could hold (each field takes at least
    // four bytes), so a large count costs nothing before it fails.
    if (static_cast<size_t>(count) >= static_cast<size_t>(INT_MAX) / sizeof(T)) return false;
    r->clear();
    size_t fit = iter->RemainingBytes() / 4;
    r->reserve(static_cast<size_t>(count) < fit ? static_cast<size_t>(count) : fit);
    for (int i = 0; i < count; ++i) {
      T element{};
      if (!ParamTraits<T>::Read(m, iter, &element)) return false;
      r->push_back(std::move(element));
    }
    return true;
  }
};

template <class... Fields>
void WriteParams([[maybe_unused]] Message* m, const Fields&... fields) {
  (ParamTraits<Fields>::Write(m, fields), ...);
}

template <class... Fields>
bool ReadParams([[maybe_unused]] const Message& m, [[maybe_unused]] PickleIterator* iter,
                Fields*... fields) {
  return (ParamTraits<Fields>::Read(m, iter, fields) && ...);
}

}  // namespace IPC

#endif  // IPC_IPC_MESSAGE_UTILS_H_
