#include "service/content/broadcast/broadcast_thread_impl.h"

#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "service/content/broadcast/broadcast_thread_registry.h"

namespace content {

namespace {

const char* const kThreadNames[BroadcastThread::ID_COUNT] = {
    "",                    // UI: the main thread keeps the name it was given.
    "Broadcast_IOThread",  // IO
};

}  // namespace

const char* BroadcastThreadImpl::ThreadName(ID identifier) {
  if (identifier < 0 || identifier >= ID_COUNT) return "";
  return kThreadNames[identifier];
}

BroadcastThreadImpl::BroadcastThreadImpl(ID identifier)
    : base::Thread(ThreadName(identifier)), identifier_(identifier) {
  Register();
}

BroadcastThreadImpl::BroadcastThreadImpl(ID identifier, base::MessageLoop* message_loop)
    : base::Thread(message_loop ? message_loop->thread_name() : std::string()),
      identifier_(identifier) {
  set_message_loop(message_loop);
  Register();
}

BroadcastThreadImpl::~BroadcastThreadImpl() {
  // The loop ends and the thread is joined before the slot is cleared, so nobody can reach a
  // thread that is half gone through the registry.
  Stop();
  BroadcastThreadRegistry& registry = BroadcastThreadRegistry::Get();
  base::AutoLock hold(registry.lock);
  if (identifier_ >= 0 && identifier_ < ID_COUNT && registry.threads[identifier_] == this)
    registry.threads[identifier_] = nullptr;
}

void BroadcastThreadImpl::Register() {
  BroadcastThreadRegistry& globals = BroadcastThreadRegistry::Get();
  base::AutoLock hold(globals.lock);
  CHECK(identifier_ >= 0 && identifier_ < ID_COUNT);
  if (identifier_ < 0 || identifier_ >= ID_COUNT) return;
  CHECK(globals.threads[identifier_] == NULL);
  // A taken slot keeps its first thread: replacing it would leave that one unreachable.
  if (globals.threads[identifier_] != nullptr) return;
  globals.threads[identifier_] = this;
}

void BroadcastThreadImpl::Run(base::MessageLoop* message_loop) {
  ID identifier;
  if (!GetCurrentThreadIdentifier(&identifier)) {
    base::Thread::Run(message_loop);
    return;
  }
  switch (identifier) {
    case UI:
      UIThreadRun(message_loop);
      return;
    case IO:
      IOThreadRun(message_loop);
      return;
    case ID_COUNT:
      break;
  }
  CHECK(false);
}

__attribute__((noinline)) void BroadcastThreadImpl::UIThreadRun(base::MessageLoop* message_loop) {
  // The volatile line keeps the compiler from folding the two run functions into one.
  volatile int line_number = __LINE__;
  base::Thread::Run(message_loop);
  CHECK_GT(line_number, 0);
}

__attribute__((noinline)) void BroadcastThreadImpl::IOThreadRun(base::MessageLoop* message_loop) {
  volatile int line_number = __LINE__;
  base::Thread::Run(message_loop);
  CHECK_GT(line_number, 0);
}

}  // namespace content
