// What a service may send to a plug-in: the bytes cut into messages as the channel does, the
// type taken from the input, and each message dispatched to an observer that uses every value
// it is given (device lists, texts, the section descriptor).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ipc/message_assembler.h"
#include "ipc_messages/broadcast_messages.h"
#include "plugins/launcher/service_controllor.h"

namespace {

class TouchingObserver : public launcher::ServiceObserver {
 public:
  void OnRender(base::SharedMemoryHandle section, uint32_t size, RenderParam param) override {
    struct stat st;
    sum_ += static_cast<size_t>(::fstat(section, &st)) + size + static_cast<size_t>(param.width);
  }
  void OnReceivedDevicesV2(launcher::DeviceList video, launcher::DeviceList audio,
                           launcher::DeviceList speakers) override {
    for (const auto* list : {&video, &audio, &speakers})
      for (const launcher::DeviceEntry& d : *list) sum_ += d.id + d.unique_id.size() + d.name.size();
  }
  void OnSetDeviceResult(bool, std::u16string description, std::u16string info) override {
    sum_ += description.size() + info.size();
  }
  void OnUploadStatus(int32_t code, std::u16string text) override {
    sum_ += static_cast<size_t>(code) + text.size();
  }

 private:
  size_t sum_ = 0;
};

// Every catalog type a service may send, so most inputs reach a reader.
const uint32_t kTypes[] = {MSG_Connect_Conflict::ID, MSG_Devices::ID,      MSG_DevicesV2::ID,
                           MSG_Set_Device_Result::ID, MSG_Volume::ID,      MSG_Render::ID,
                           MSG_GetStream::ID,         MSG_LiveStatus::ID,  MSG_StatusReport::ID,
                           MSG_UploadStatus::ID,      MSG_StopDone::ID,    MSG_PlayStatus::ID};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  scoped_refptr<launcher::ServiceControllor> controller(new launcher::ServiceControllor);
  TouchingObserver observer;
  controller->AddObserver(&observer);
  // The first byte names the type of a message made from the rest as its payload; the rest is
  // also read as a raw stream of framed messages.
  IPC::Message typed(IPC::MSG_ROUTING_NONE, kTypes[data[0] % std::size(kTypes)],
                     IPC::Message::PRIORITY_NORMAL);
  typed.WriteBytes(data + 1, size - 1);
  controller->OnMessageReceived(typed);

  IPC::MessageAssembler assembler(1 << 20);
  std::vector<std::unique_ptr<IPC::Message>> messages;
  assembler.Append(reinterpret_cast<const char*>(data + 1), size - 1, {}, &messages);
  for (const auto& message : messages) controller->OnMessageReceived(*message);
  controller->RemoveObserver(&observer);
  return 0;
}
