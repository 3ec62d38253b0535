// The far end of the channel tests, in its own process.
//
//   ipc_test_peer client <channel id>      connects and serves the requests below
//   ipc_test_peer server <channel id> [uid] serves as the server; with a uid it first becomes
//                                           that user (the runtime folder must be that user's)
//
// Requests: kQuit ends the process (exit 0); kCountDescriptors answers with the number of open
// descriptors; kMapSection carries a descriptor and a size, and is answered with the bytes
// the section holds; kTakeDescriptor carries a descriptor that is read and dropped; any other
// message is sent back unchanged. A channel error ends the process with exit code 3.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_message_utils.h"
#include "ipc/test_peer/test_peer_protocol.h"

namespace {

int CountOpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // The folder's own descriptor.
}

class Peer : public IPC::Listener {
 public:
  explicit Peer(base::RunLoop* run_loop) : run_loop_(run_loop) {}
  void set_channel(IPC::Channel* channel) { channel_ = channel; }
  int exit_code() const { return exit_code_; }

  bool OnMessageReceived(const IPC::Message& message) override {
    using namespace ipc_test_peer;
    switch (message.type()) {
      case kQuit:
        exit_code_ = 0;
        run_loop_->Quit();
        return true;
      case kCountDescriptors: {
        auto* answer = new IPC::Message(IPC::MSG_ROUTING_NONE, kDescriptorCount,
                                        IPC::Message::PRIORITY_NORMAL);
        answer->WriteInt(CountOpenDescriptors());
        channel_->Send(answer);
        return true;
      }
      case kMapSection: {
        IPC::PickleIterator iter(message);
        IPC::FileDescriptorForTransit section;
        uint32_t size = 0;
        std::string contents = "unreadable";
        if (IPC::ReadParams(message, &iter, &section, &size)) {
          void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, section.fd, 0);
          if (view != MAP_FAILED) {
            contents.assign(static_cast<const char*>(view), size);
            munmap(view, size);
          }
          close(section.fd);
        }
        auto* answer = new IPC::Message(IPC::MSG_ROUTING_NONE, kSectionContents,
                                        IPC::Message::PRIORITY_NORMAL);
        answer->WriteString(contents);
        channel_->Send(answer);
        return true;
      }
      case kTakeDescriptor: {
        IPC::PickleIterator iter(message);
        IPC::FileDescriptorForTransit section;
        if (IPC::ParamTraits<IPC::FileDescriptorForTransit>::Read(message, &iter, &section))
          close(section.fd);
        return true;
      }
      default:
        channel_->Send(new IPC::Message(message));
        return true;
    }
  }
  void OnChannelError() override {
    exit_code_ = 3;
    run_loop_->Quit();
  }

 private:
  base::RunLoop* run_loop_;
  IPC::Channel* channel_ = nullptr;
  int exit_code_ = 4;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string role = argv[1];
  if (role == "server" && argc > 3) {
    uid_t uid = static_cast<uid_t>(std::strtoul(argv[3], nullptr, 10));
    if (setgid(uid) != 0 || setuid(uid) != 0) return 5;
  }
  base::MessageLoopForIO loop;
  base::RunLoop run_loop;
  Peer peer(&run_loop);
  IPC::Channel channel(argv[2], role == "server" ? IPC::Channel::MODE_SERVER
                                                 : IPC::Channel::MODE_CLIENT,
                       &peer);
  peer.set_channel(&channel);
  if (!channel.Connect()) return 6;
  // The server tells its parent it is listening by writing to stdout.
  if (role == "server") {
    if (write(1, "ready\n", 6) != 6) return 7;
  }
  run_loop.Run();
  return peer.exit_code();
}
