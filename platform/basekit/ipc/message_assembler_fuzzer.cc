// Bytes from a peer: cut into messages, and every field reader run over each payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ipc/ipc_message_utils.h"
#include "ipc/message_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IPC::MessageAssembler assembler(1 << 20);
  std::vector<std::unique_ptr<IPC::Message>> messages;
  // The first byte chooses where the stream is cut in two reads.
  size_t cut = size ? data[0] % (size + 1) : 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (assembler.Append(bytes, cut, {}, &messages) != IPC::MessageAssembler::RESULT_OK) return 0;
  if (assembler.Append(bytes + cut, size - cut, {}, &messages) != IPC::MessageAssembler::RESULT_OK)
    return 0;
  for (const auto& message : messages) {
    IPC::PickleIterator iter(*message);
    for (int round = 0; round < 16; ++round) {
      std::vector<std::string> strings;
      std::u16string text;
      double number;
      int64_t wide;
      bool flag;
      switch ((message->type() + static_cast<uint32_t>(round)) % 5) {
        case 0: IPC::ParamTraits<std::vector<std::string>>::Read(*message, &iter, &strings); break;
        case 1: iter.ReadString16(&text); break;
        case 2: iter.ReadDouble(&number); break;
        case 3: iter.ReadInt64(&wide); break;
        default: iter.ReadBool(&flag); break;
      }
    }
  }
  return 0;
}
