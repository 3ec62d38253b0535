// Cuts the byte stream of a channel into messages. Bytes arrive in reads of any size: a message
// may span several reads and one read may end several messages. Descriptors that the kernel
// delivered with a read belong to the message that read completed: the sender hands them over
// with the last byte of their message, and a read never continues past bytes that carried
// descriptors.
#ifndef IPC_MESSAGE_ASSEMBLER_H_
#define IPC_MESSAGE_ASSEMBLER_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "ipc/ipc_message.h"

namespace IPC {

class MessageAssembler {
 public:
  enum Result {
    RESULT_OK,
    // The kept bytes and the new ones would pass the size limit; everything kept is dropped.
    RESULT_TOO_BIG,
    // Descriptors that no message can own (the read did not end a message, or too many).
    RESULT_BAD_DESCRIPTORS,
  };

  explicit MessageAssembler(size_t maximum_message_size);
  ~MessageAssembler();
  MessageAssembler(const MessageAssembler&) = delete;
  MessageAssembler& operator=(const MessageAssembler&) = delete;

  // Takes the bytes of one read and the descriptors that came with it (owned from here on,
  // closed on failure); appends every message that is now complete to `messages`, in order.
  Result Append(const char* data, size_t length, std::vector<int> descriptors,
                std::vector<std::unique_ptr<Message>>* messages);

  // Bytes of an incomplete message kept for the next read.
  size_t kept_bytes() const { return pending_.size(); }

 private:
  const size_t maximum_message_size_;
  std::vector<char> pending_;
};

}  // namespace IPC

#endif  // IPC_MESSAGE_ASSEMBLER_H_
