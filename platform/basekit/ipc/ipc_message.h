// One message of the channel: a 16-byte header (payload size, routing id, type, flags; all
// little-endian) and a Pickle payload. File descriptors may travel beside the bytes (a shared
// section passed to the peer); the message owns the descriptors attached to it and closes them
// when it goes. A copy owns duplicates of them.
#ifndef IPC_IPC_MESSAGE_H_
#define IPC_IPC_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ipc/pickle.h"

namespace IPC {

// The routing id of every message between the plug-ins and the service.
inline constexpr int32_t MSG_ROUTING_NONE = -2;

class Message : public Pickle {
 public:
  enum PriorityValue : uint32_t {
    PRIORITY_LOW = 1,
    PRIORITY_NORMAL = 2,
    PRIORITY_HIGH = 3,
  };

  static constexpr size_t kHeaderSize = 16;
  // Descriptors one message may carry; the reader's control buffer is sized for them.
  static constexpr size_t kMaxDescriptorsPerMessage = 7;

  // Routing none, type 0, normal priority, no payload.
  Message();
  Message(int32_t routing_id, uint32_t type, PriorityValue priority);
  // The bytes of one whole message as read from the channel (see Pickle for malformed input).
  Message(const char* data, size_t data_len);
  Message(const Message& other);
  Message& operator=(const Message& other);
  ~Message() override;

  int32_t routing_id() const;
  uint32_t type() const;
  uint32_t flags() const;
  PriorityValue priority() const { return static_cast<PriorityValue>(flags() & 3u); }
  void set_routing_id(int32_t routing_id);

  // Duplicates `fd` into the message and writes the index of the attachment as a uint32 field;
  // the caller keeps its own descriptor. False when the message carries the most descriptors
  // it may, or the duplicate fails.
  bool WriteFileDescriptor(int fd);
  // Reads such a field: `*fd` is a new descriptor for the attachment it names, owned by the
  // caller; the message keeps its own until it goes.
  bool ReadFileDescriptor(PickleIterator* iter, int* fd) const;

  // Attachments in order. The channel hands them to the kernel; the reader adopts what the
  // kernel delivered.
  const std::vector<int>& file_descriptors() const { return descriptors_; }
  void AdoptFileDescriptors(std::vector<int> fds);

  // Where the payload size sits in a header at the start of `data` (at least kHeaderSize
  // bytes); the whole message is header plus that many bytes.
  static uint32_t PayloadSizeFromHeader(const char* data);

 private:
  void SetHeaderField(size_t offset, uint32_t value);
  uint32_t HeaderField(size_t offset) const;
  void CloseDescriptors();

  // Owned.
  std::vector<int> descriptors_;
};

}  // namespace IPC

#endif  // IPC_IPC_MESSAGE_H_
