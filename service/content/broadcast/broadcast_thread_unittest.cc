#include "service/content/broadcast/broadcast_thread.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/counted.h"
#include "base/test/scoped_log_capture.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/threading/thread_id_name_manager.h"
#include "gtest/gtest.h"
#include "platform/com/apartment.h"
#include "platform/com/class_registry.h"
#include "service/content/broadcast/broadcast_sub_thread.h"
#include "service/content/broadcast/broadcast_thread_impl.h"
#include "service/content/broadcast/broadcast_thread_registry.h"

namespace content {
namespace {

// Runs `ask` on `thread` and waits for its answer.
template <class R>
R AskOn(base::Thread* thread, R (*ask)()) {
  R answer{};
  base::WaitableEvent done(false, false);
  thread->PostTask(FROM_HERE, base::Bind(
                                  [](R (*f)(), R* out, base::WaitableEvent* ev) {
                                    *out = f();
                                    ev->Signal();
                                  },
                                  ask, &answer, &done));
  done.Wait();
  return answer;
}

// Waits until the kernel reports the thread as sleeping (state S or D in its stat line); false
// when it keeps running for 10 s.
bool WaitUntilAsleep(base::PlatformThreadId thread) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name in parentheses, which may itself hold spaces.
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() &&
        (line[close + 2] == 'S' || line[close + 2] == 'D')) {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

bool OnUI() { return BroadcastThread::CurrentlyOn(BroadcastThread::UI); }
bool OnIO() { return BroadcastThread::CurrentlyOn(BroadcastThread::IO); }
int CurrentIdentifier() {
  BroadcastThread::ID id;
  return BroadcastThread::GetCurrentThreadIdentifier(&id) ? id : -1;
}

// The main thread of the test plays the service's main thread: a UI loop wrapped as the UI
// thread, and a started IO thread.
class BroadcastThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::make_unique<base::MessageLoopForUI>();
    ui_ = std::make_unique<BroadcastThreadImpl>(BroadcastThread::UI, loop_.get());
    io_ = std::make_unique<BroadcastSubThread>(BroadcastThread::IO);
    ASSERT_TRUE(io_->StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0)));
  }
  void TearDown() override {
    io_.reset();
    ui_.reset();
    loop_.reset();
  }

  std::unique_ptr<base::MessageLoopForUI> loop_;
  std::unique_ptr<BroadcastThreadImpl> ui_;
  std::unique_ptr<BroadcastSubThread> io_;
};

TEST(BroadcastThreadNoThreadsTest, NothingIsCurrentBeforeTheThreadsExist) {
  base::MessageLoop loop;
  EXPECT_FALSE(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  EXPECT_EQ(CurrentIdentifier(), -1);
  EXPECT_EQ(BroadcastThread::GetMessageLoopForThread(BroadcastThread::IO), nullptr);
  std::atomic<int> destroyed{0};
  {
    auto counted = make_scoped_refptr(new base::DestructionCounted(&destroyed));
    EXPECT_FALSE(BroadcastThread::PostTask(
        BroadcastThread::UI, FROM_HERE,
        base::Bind(&base::DestructionCounted::Touch, counted)));
    EXPECT_EQ(destroyed.load(), 0);  // Still ours.
  }
  EXPECT_EQ(destroyed.load(), 1);  // The refused task kept no reference.
}

TEST_F(BroadcastThreadTest, EachThreadKnowsWhichOneItIs) {
  EXPECT_TRUE(OnUI());
  EXPECT_FALSE(OnIO());
  EXPECT_EQ(CurrentIdentifier(), BroadcastThread::UI);

  EXPECT_FALSE(AskOn(io_.get(), &OnUI));
  EXPECT_TRUE(AskOn(io_.get(), &OnIO));
  EXPECT_EQ(AskOn(io_.get(), &CurrentIdentifier), BroadcastThread::IO);

  // A thread of somebody else (a capture or engine thread) is neither.
  base::Thread capture("capture");
  ASSERT_TRUE(capture.Start());
  EXPECT_FALSE(AskOn(&capture, &OnUI));
  EXPECT_FALSE(AskOn(&capture, &OnIO));
  EXPECT_EQ(AskOn(&capture, &CurrentIdentifier), -1);

  EXPECT_EQ(BroadcastThread::GetMessageLoopForThread(BroadcastThread::UI), loop_.get());
  EXPECT_NE(BroadcastThread::GetMessageLoopForThread(BroadcastThread::IO), nullptr);
}

TEST_F(BroadcastThreadTest, IoThreadCarriesItsNameInTheKitAndTheKernel) {
  EXPECT_EQ(io_->thread_name(), "Broadcast_IOThread");
  EXPECT_EQ(base::ThreadIdNameManager::GetInstance()->GetName(io_->thread_id()),
            "Broadcast_IOThread");
  std::ifstream comm("/proc/self/task/" + std::to_string(io_->thread_id()) + "/comm");
  std::string kernel_name;
  std::getline(comm, kernel_name);
  EXPECT_EQ(kernel_name, "Broadcast_IOThr");
}

// What CoCreateInstance answers on the calling thread for a class nobody registered.
HRESULT CreateUnregisteredClass() {
  // {5E0C4B7A-9D21-4F3B-8E6A-2C1D0F9B7A01}
  constexpr CLSID kNobodysClass = {0x5E0C4B7A, 0x9D21, 0x4F3B,
                                   {0x8E, 0x6A, 0x2C, 0x1D, 0x0F, 0x9B, 0x7A, 0x01}};
  void* object = nullptr;
  return CoCreateInstance(kNobodysClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object);
}

TEST_F(BroadcastThreadTest, IoThreadIsASingleThreadedApartment) {
  EXPECT_TRUE(AskOn(io_.get(), +[] { return com::IsSingleThreadedApartment(); }));
  EXPECT_EQ(AskOn(io_.get(), +[] { return com::ApartmentEntriesOnThisThread(); }), 1);
  // COM works there: a missing class is reported as missing, not as COM being uninitialised.
  EXPECT_EQ(AskOn(io_.get(), &CreateUnregisteredClass), REGDB_E_CLASSNOTREG);
  base::Thread capture("capture");
  ASSERT_TRUE(capture.Start());
  EXPECT_EQ(AskOn(&capture, &CreateUnregisteredClass), CO_E_NOTINITIALIZED);
}

void RecordOnIoAndAnswer(std::vector<int>* io_seen, std::vector<int>* ui_seen, int n,
                         base::Closure quit) {
  EXPECT_TRUE(BroadcastThread::CurrentlyOn(BroadcastThread::IO));
  io_seen->push_back(n);
  BroadcastThread::PostTask(BroadcastThread::UI, FROM_HERE,
                            base::Bind(
                                [](std::vector<int>* seen, int value) {
                                  EXPECT_TRUE(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
                                  seen->push_back(value);
                                },
                                ui_seen, n));
  if (!quit.is_null()) BroadcastThread::PostTask(BroadcastThread::UI, FROM_HERE, quit);
}

TEST_F(BroadcastThreadTest, TasksReachTheirThreadInOrder) {
  base::RunLoop run_loop;
  std::vector<int> io_seen;  // Written on IO only, read after the last answer arrived.
  std::vector<int> ui_seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(BroadcastThread::PostTask(
        BroadcastThread::IO, FROM_HERE,
        base::Bind(&RecordOnIoAndAnswer, &io_seen, &ui_seen, i,
                   i == 2 ? run_loop.QuitClosure() : base::Closure())));
  }
  run_loop.Run();
  EXPECT_EQ(io_seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ui_seen, (std::vector<int>{0, 1, 2}));
}

// The IO thread posts to the longer-lived UI thread without the registry lock; a thread that is
// not registered takes it.
TEST_F(BroadcastThreadTest, OnlyPostsToAThreadThatMayGoTakeTheLock) {
  BroadcastThreadRegistry& registry = BroadcastThreadRegistry::Get();
  std::atomic<bool> io_posted{false};
  {
    base::AutoLock hold(registry.lock);
    base::WaitableEvent done(false, false);
    static_cast<base::Thread*>(io_.get())->PostTask(FROM_HERE, base::Bind(
                                 [](std::atomic<bool>* posted, base::WaitableEvent* ev) {
                                   posted->store(BroadcastThread::PostTask(
                                       BroadcastThread::UI, FROM_HERE, base::Bind([] {})));
                                   ev->Signal();
                                 },
                                 &io_posted, &done));
    // Would never return if the IO thread's post waited for the lock held here.
    done.Wait();
  }
  EXPECT_TRUE(io_posted.load());

  std::atomic<bool> engine_posted{false};
  base::WaitableEvent engine_started(false, false);
  base::WaitableEvent engine_done(false, false);
  base::Thread engine("engine event");
  ASSERT_TRUE(engine.Start());
  {
    base::AutoLock hold(registry.lock);
    engine.PostTask(FROM_HERE, base::Bind(
                                   [](std::atomic<bool>* posted, base::WaitableEvent* started,
                                      base::WaitableEvent* ev) {
                                     started->Signal();
                                     posted->store(BroadcastThread::PostTask(
                                         BroadcastThread::UI, FROM_HERE, base::Bind([] {})));
                                     ev->Signal();
                                   },
                                   &engine_posted, &engine_started, &engine_done));
    // Once the engine thread is in its post and has gone to sleep, it sleeps on the lock held
    // here: a post that took no lock would have finished, and the thread would sleep in its
    // loop with the post done.
    engine_started.Wait();
    ASSERT_TRUE(WaitUntilAsleep(engine.thread_id()));
    EXPECT_FALSE(engine_posted.load()) << "an unregistered thread posted without the lock";
  }
  engine_done.Wait();
  EXPECT_TRUE(engine_posted.load());
  base::RunLoop().RunUntilIdle();
}

TEST_F(BroadcastThreadTest, PostingToTheIoThreadAfterItWentFailsAndReleasesTheTask) {
  io_.reset();
  EXPECT_EQ(BroadcastThread::GetMessageLoopForThread(BroadcastThread::IO), nullptr);
  std::atomic<int> destroyed{0};
  EXPECT_FALSE(BroadcastThread::PostTask(
      BroadcastThread::IO, FROM_HERE,
      base::Bind(&base::DestructionCounted::Touch,
                 make_scoped_refptr(new base::DestructionCounted(&destroyed)))));
  EXPECT_EQ(destroyed.load(), 1);
  // The UI thread is still there.
  EXPECT_TRUE(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
}

TEST_F(BroadcastThreadTest, ASecondThreadUnderATakenIdentifierIsRefused) {
  base::ScopedLogCapture log;
  {
    BroadcastThreadImpl second(BroadcastThread::IO);
    EXPECT_EQ(log.Count("Check failed: globals.threads[identifier_] == NULL. "), 1u);
  }
  // The first one stays registered, also after the refused one went.
  EXPECT_TRUE(AskOn(io_.get(), &OnIO));
  EXPECT_FALSE(BroadcastThread::PostTask(static_cast<BroadcastThread::ID>(2), FROM_HERE,
                                         base::Bind([] {})));
  EXPECT_EQ(log.Count("Check failed: identifier >= 0 && identifier < ID_COUNT. "), 1u);
}

}  // namespace
}  // namespace content
