// The service's preview hand-over of one 720 x 640 picture on its main thread (the copy into
// the sealed section, the read-only descriptor, the message handed to the plug-in channel)
// against the least any hand-over costs: a plain memcpy of the 1,382,400 bytes plus one sendmsg
// carrying a descriptor with SCM_RIGHTS over a socket pair. Target: at most 1.2 x. The plug-in
// end in this process reads what arrives between the timed batches, as the baseline's
// receiver does.
//
// Three more figures: the copy followed by an empty task posted to the IO thread (the channel
// lives there, so every hand-over wakes it: this is what the design costs before the handler
// does anything of its own), the whole trip until the plug-in's end holds the message (two
// thread hops), and a picture dropped by the 65 ms pacing, which copies nothing.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/load_average.h"
#include "base/message_loop/message_loop.h"
#include "base/process/shared_memory.h"
#include "base/run_loop.h"
#include "base/bind.h"
#include "base/test/simple_test_tick_clock.h"
#include "benchmark/benchmark.h"
#include "ipc_messages/broadcast_messages.h"
#include "service/content/broadcast/broadcast_sub_thread.h"
#include "service/content/broadcast/broadcast_thread_impl.h"
#include "service/content/broadcast_context.h"
#include "service/content/ipc/channel_context.h"
#include "service/content/media_handler.h"
#include "testing/service_harness/plugin_channel_peer.h"
#include "testing/service_harness/scoped_service_folders.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 640;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 3;

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> picture(kBytes);
  for (size_t i = 0; i < kBytes; ++i) picture[i] = static_cast<uint8_t>(i * 31);
  return picture;
}

// The service's main thread and channel, connected to a plug-in end in this process.
class ServiceSide {
 public:
  ServiceSide()
      : ui_(content::BroadcastThread::UI, &loop_), io_(content::BroadcastThread::IO) {
    io_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
    channel_ = std::make_unique<content::ChannelContext>();
    context_.set_channel_context(channel_.get());
    content::SetBroadcastContext(&context_);
    channel_->Connect(plugin_.channel_id());
    plugin_.WaitForConnected();
    // The connection's own tasks run before the first picture.
    while (!channel_->IsConnectedOrPending()) base::RunLoop().RunUntilIdle();
    base::RunLoop().RunUntilIdle();
  }

  service_harness::PluginChannelPeer& plugin() { return plugin_; }

 private:
  service_harness::ScopedServiceFolders folders_;
  base::MessageLoopForUI loop_;
  content::BroadcastThreadImpl ui_;
  content::BroadcastSubThread io_;
  service_harness::PluginChannelPeer plugin_;
  std::unique_ptr<content::ChannelContext> channel_;
  content::BroadcastContext context_;
};

ServiceSide& Service() {
  static ServiceSide* side = new ServiceSide;
  return *side;
}

constexpr int kBatch = 64;

bool DrainRenders(ServiceSide& service, int count) {
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<IPC::Message> message = service.plugin().WaitForMessage();
    if (!message || message->type() != MSG_Render::ID) return false;
  }
  return true;
}

void BM_HandOver(benchmark::State& state) {
  ServiceSide& service = Service();
  base::SimpleTestTickClock clock;
  content::MediaHandler handler(&clock);
  const std::vector<uint8_t> picture = Picture();
  handler.OnRender(picture.data(), static_cast<int32_t>(kBytes), kWidth, kHeight);
  int pending = 0;
  for (auto _ : state) {
    clock.Advance(base::TimeDelta::FromMilliseconds(65));
    handler.OnRender(picture.data(), static_cast<int32_t>(kBytes), kWidth, kHeight);
    if (++pending == kBatch) {
      state.PauseTiming();
      if (!DrainRenders(service, pending)) state.SkipWithError("a MSG_Render did not arrive");
      pending = 0;
      state.ResumeTiming();
    }
  }
  if (!DrainRenders(service, pending)) state.SkipWithError("a MSG_Render did not arrive");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_HandOver)->UseRealTime()->MinTime(2.0);

void BM_HandOverUntilThePlugInHoldsIt(benchmark::State& state) {
  ServiceSide& service = Service();
  base::SimpleTestTickClock clock;
  content::MediaHandler handler(&clock);
  const std::vector<uint8_t> picture = Picture();
  handler.OnRender(picture.data(), static_cast<int32_t>(kBytes), kWidth, kHeight);
  for (auto _ : state) {
    clock.Advance(base::TimeDelta::FromMilliseconds(65));
    handler.OnRender(picture.data(), static_cast<int32_t>(kBytes), kWidth, kHeight);
    if (!DrainRenders(service, 1)) {
      state.SkipWithError("no MSG_Render arrived");
      break;
    }
  }
}
BENCHMARK(BM_HandOverUntilThePlugInHoldsIt)->UseRealTime()->MinTime(2.0);

// The floor: copy the bytes into a section and pass its descriptor once over a socket.
void BM_MemcpyAndSendmsg(benchmark::State& state) {
  const std::vector<uint8_t> picture = Picture();
  base::SharedMemory section;
  section.CreateAndMapAnonymous(kBytes * 2);
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  auto receive = [&sockets](int count) {
    for (int i = 0; i < count; ++i) {
      char byte = 0;
      iovec vector{&byte, 1};
      alignas(cmsghdr) char received[CMSG_SPACE(sizeof(int))] = {};
      msghdr in{};
      in.msg_iov = &vector;
      in.msg_iovlen = 1;
      in.msg_control = received;
      in.msg_controllen = sizeof(received);
      if (::recvmsg(sockets[1], &in, MSG_CMSG_CLOEXEC) != 1) return false;
      int got = -1;
      std::memcpy(&got, CMSG_DATA(CMSG_FIRSTHDR(&in)), sizeof(int));
      ::close(got);
    }
    return true;
  };
  int pending = 0;
  for (auto _ : state) {
    std::memcpy(section.memory(), picture.data(), kBytes);
    char byte = 0;
    iovec vector{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr out{};
    out.msg_iov = &vector;
    out.msg_iovlen = 1;
    out.msg_control = control;
    out.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&out);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int fd = section.handle();
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    if (::sendmsg(sockets[0], &out, 0) != 1) {
      state.SkipWithError("sendmsg failed");
      break;
    }
    if (++pending == kBatch) {
      state.PauseTiming();
      if (!receive(pending)) state.SkipWithError("recvmsg failed");
      pending = 0;
      state.ResumeTiming();
    }
  }
  receive(pending);
  ::close(sockets[0]);
  ::close(sockets[1]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_MemcpyAndSendmsg)->UseRealTime()->MinTime(2.0);

void BM_MemcpyAndPostToTheChannelThread(benchmark::State& state) {
  Service();
  const std::vector<uint8_t> picture = Picture();
  base::SharedMemory section;
  section.CreateAndMapAnonymous(kBytes * 2);
  for (auto _ : state) {
    std::memcpy(section.memory(), picture.data(), kBytes);
    content::BroadcastThread::PostTask(content::BroadcastThread::IO, FROM_HERE,
                                       base::Bind([] {}));
  }
}
BENCHMARK(BM_MemcpyAndPostToTheChannelThread)->UseRealTime()->MinTime(2.0);

// A picture inside the 65 ms: nothing is copied, nothing is sent.
void BM_DroppedPicture(benchmark::State& state) {
  Service();
  base::SimpleTestTickClock clock;
  content::MediaHandler handler(&clock);
  const std::vector<uint8_t> picture = Picture();
  handler.OnRender(picture.data(), static_cast<int32_t>(kBytes), kWidth, kHeight);
  for (auto _ : state)
    handler.OnRender(picture.data(), static_cast<int32_t>(kBytes), kWidth, kHeight);
}
BENCHMARK(BM_DroppedPicture);

}  // namespace

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

BENCHMARK_MAIN();
