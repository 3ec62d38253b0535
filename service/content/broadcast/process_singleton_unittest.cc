#include "service/content/broadcast/process_singleton.h"

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/winstub/message_pump.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "service/content/broadcast/message_only_window.h"

namespace content {
namespace {

void Remember(std::vector<std::string>* ids, const std::string& id) { ids->push_back(id); }

class ProcessSingletonTest : public ::testing::Test {
 protected:
  winstub::ScopedTestFolders folders_;
};

TEST_F(ProcessSingletonTest, TheFirstInstanceOwnsTheWindowAndALaterOneFindsIt) {
  ProcessSingleton first;
  ASSERT_NE(first.own_window(), nullptr);
  EXPECT_FALSE(first.HasRemote());

  ProcessSingleton second;
  EXPECT_EQ(second.own_window(), nullptr);
  EXPECT_TRUE(second.HasRemote());

  // After the running one cleaned up, a new start does not find it and becomes the instance.
  first.Cleanup();
  EXPECT_EQ(first.own_window(), nullptr);
  ProcessSingleton third;
  EXPECT_NE(third.own_window(), nullptr);
  EXPECT_FALSE(third.HasRemote());
}

TEST_F(ProcessSingletonTest, AHandedOverIdArrivesWithItsTwoNulCharacters) {
  ProcessSingleton running;
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));

  ProcessSingleton later;
  ASSERT_TRUE(later.HasRemote());
  // 20 characters: sent as 44 bytes, read back as 22 units.
  const std::string id = "4321.7.5550123\\98765";
  ASSERT_EQ(id.size(), 20u);
  EXPECT_EQ(later.NotifyOtherProcess(id), ProcessSingleton::HandOver::kTaken);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], id + std::string(2, '\0'));
}

// The window answers from the main loop's first turn, before the channel context sets the
// callback: an id that comes then is kept and handed on when the callback is set.
TEST_F(ProcessSingletonTest, AnIdHandedOverBeforeTheCallbackIsSetIsNotLost) {
  ProcessSingleton running;
  ProcessSingleton first_later;
  ProcessSingleton second_later;
  EXPECT_EQ(first_later.NotifyOtherProcess("1.1.11\\1"), ProcessSingleton::HandOver::kTaken);
  EXPECT_EQ(second_later.NotifyOtherProcess("2.2.22\\2"), ProcessSingleton::HandOver::kTaken);
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));
  EXPECT_EQ(ids, (std::vector<std::string>{std::string("1.1.11\\1\0\0", 10),
                                           std::string("2.2.22\\2\0\0", 10)}));
  running.SetCallback(base::Bind(&Remember, &ids));
  EXPECT_EQ(ids.size(), 2u) << "handed on once";
}

// What the running instance, on a thread of its own as on a service's main thread, does while a
// later service hands it an id.
enum class Instance {
  kAnswers,  // runs its window's messages, as a running service does
  kHangs,    // never runs them
  // The hand-over waits unanswered when it destroys its window, as a service that ends does.
  kEndsBeforeAnswering,
  // The same, and a newer service becomes the instance before the later one looks again.
  kEndsAndANewerOneStarts,
};

class InstanceThread {
 public:
  explicit InstanceThread(Instance instance) : thread_([this, instance] { Run(instance); }) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, kWait, [this] { return ready_; });
  }
  ~InstanceThread() { Stop(); }

  // Ends the thread and its instances. The ids are to be read after it.
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<std::string>& running_ids() const { return running_ids_; }
  const std::vector<std::string>& newer_ids() const { return newer_ids_; }

 private:
  static constexpr std::chrono::seconds kWait{60};

  bool stopping() {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
  }
  // Runs the thread's window messages until it is stopped.
  void Pump() {
    while (!stopping()) {
      pollfd ready{winstub::GetMessageQueueFd(), POLLIN, 0};
      ::poll(&ready, 1, 20);
      winstub::DispatchPendingMessages();
    }
  }
  // Until a hand-over waits for the window, unanswered.
  void WaitForAHandOver() {
    const auto give_up = std::chrono::steady_clock::now() + kWait;
    pollfd ready{winstub::GetMessageQueueFd(), POLLIN, 0};
    while (::poll(&ready, 1, 20) == 0 && std::chrono::steady_clock::now() < give_up &&
           !stopping()) {
    }
  }
  void Run(Instance instance) {
    ProcessSingleton running;
    running.SetCallback(base::Bind(&Remember, &running_ids_));
    {
      std::lock_guard<std::mutex> hold(lock_);
      ready_ = running.own_window() != nullptr;
    }
    changed_.notify_all();
    std::unique_ptr<ProcessSingleton> newer;
    switch (instance) {
      case Instance::kAnswers:
        Pump();
        break;
      case Instance::kHangs: {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return stop_; });
        break;
      }
      case Instance::kEndsBeforeAnswering:
        WaitForAHandOver();
        running.Cleanup();
        break;
      case Instance::kEndsAndANewerOneStarts: {
        WaitForAHandOver();
        // Held across the end and the start, so the later service looks again only after it.
        HANDLE startup = CreateMutex(nullptr, FALSE, u"Local\\TovaniProcessSingletonStartup!");
        EXPECT_EQ(WaitForSingleObject(startup, INFINITE), WAIT_OBJECT_0);
        running.Cleanup();
        newer = std::make_unique<ProcessSingleton>();
        EXPECT_NE(newer->own_window(), nullptr);
        newer->SetCallback(base::Bind(&Remember, &newer_ids_));
        ReleaseMutex(startup);
        CloseHandle(startup);
        Pump();
        break;
      }
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool ready_ = false;  // guarded by lock_
  bool stop_ = false;   // guarded by lock_
  // Written on the thread, read after Stop.
  std::vector<std::string> running_ids_;
  std::vector<std::string> newer_ids_;
  std::thread thread_;  // last: it starts once the members above exist
};

// A later service ends only when an instance answered it: one that took the id serves it, and
// one that refused it would refuse it again. When the instance ends before it answers, the later
// service looks again: it hands the id to a newer instance, or becomes the instance itself and
// takes the next service's id. An instance that hangs is given up on; it keeps its window, so the
// later service does not become a second instance beside it.
TEST_F(ProcessSingletonTest, WhatTheRunningInstanceDoesDecidesTheHandOver) {
  using HandOver = ProcessSingleton::HandOver;
  const std::string id = "4321.7.5550123\\98765";
  const std::vector<std::string> taken = {id + std::string(2, '\0')};
  const std::vector<std::string> none;
  struct Case {
    const char* what;
    Instance instance;
    std::string id;
    // The instance's thread ends (and its window with it) after the later service found it
    // and before it sends.
    bool ends_before_the_send;
    HandOver expected;
    const std::vector<std::string>& running_ids;
    const std::vector<std::string>& newer_ids;
    bool later_is_the_instance;
  };
  const Case cases[] = {
      {"answers", Instance::kAnswers, id, false, HandOver::kTaken, taken, none, false},
      {"refuses what is no channel id", Instance::kAnswers, "1.2.3\\4x", false,
       HandOver::kRefused, none, none, false},
      {"hangs", Instance::kHangs, id, false, HandOver::kNoAnswer, none, none, false},
      {"ends before the later one sends", Instance::kHangs, id, true, HandOver::kBecameInstance,
       none, none, true},
      {"ends before it answers", Instance::kEndsBeforeAnswering, id, false,
       HandOver::kBecameInstance, none, none, true},
      {"ends and a newer one starts", Instance::kEndsAndANewerOneStarts, id, false,
       HandOver::kTaken, none, taken, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstanceThread instance(c.instance);
    ProcessSingleton later;
    ASSERT_TRUE(later.HasRemote());
    if (c.ends_before_the_send) instance.Stop();
    // Only the hanging instance lets it run out; the others answer or go long before.
    later.set_hand_over_timeout_for_testing(c.expected == HandOver::kNoAnswer
                                                ? base::TimeDelta::FromMilliseconds(300)
                                                : base::TimeDelta::FromSeconds(60));
    const HandOver result = later.NotifyOtherProcess(c.id);
    instance.Stop();
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(instance.running_ids(), c.running_ids);
    EXPECT_EQ(instance.newer_ids(), c.newer_ids);
    EXPECT_EQ(later.own_window() != nullptr, c.later_is_the_instance);
    if (c.later_is_the_instance) {
      std::vector<std::string> ids;
      later.SetCallback(base::Bind(&Remember, &ids));
      ProcessSingleton next;
      ASSERT_TRUE(next.HasRemote());
      EXPECT_EQ(next.own_window(), nullptr);
      EXPECT_EQ(next.NotifyOtherProcess("1.1.11\\1"), HandOver::kTaken);
      EXPECT_EQ(ids, (std::vector<std::string>{std::string("1.1.11\\1\0\0", 10)}));
    }
  }
}

TEST_F(ProcessSingletonTest, CopyDataOfABadSizeIsRefused) {
  ProcessSingleton running;
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));
  std::u16string text = u"1.0.0\\1";
  struct Case {
    DWORD size;
    LRESULT expected;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {3, 0}, {13, 0}, {14, 1}, {16, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    COPYDATASTRUCT cds{0, c.size, text.data()};
    EXPECT_EQ(running.OnCopyData(0, &cds), c.expected);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"1.0.0\\1", std::string("1.0.0\\1\0", 8)}));

  base::ScopedLogCapture log;
  COPYDATASTRUCT no_data{0, 2, nullptr};
  EXPECT_EQ(running.OnCopyData(0, &no_data), 0);
  EXPECT_EQ(log.Count("Check failed: cds->lpData. "), 1u);
  EXPECT_EQ(ids.size(), 2u);
}

// Any process of the user may send the window a WM_COPYDATA. Only a channel id of the
// plug-ins' form before the first NUL is taken; everything else is refused with a log line
// that does not repeat the text, and the channel never hears of it.
TEST_F(ProcessSingletonTest, AHandOverIsTakenOnlyWhenItHoldsAChannelId) {
  ProcessSingleton running;
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));
  const std::u16string nul(1, u'\0');
  struct Case {
    std::u16string text;
    bool taken;
  };
  const Case cases[] = {
      // As the plug-ins make it: the smallest and the largest of each part.
      {u"1.0.0\\1" + nul + nul, true},
      {u"4294967295.4294967295.2147483647\\2147483647" + nul + nul, true},
      {u"4321.7.5550123\\98765", true},                   // no terminator
      {u"4321.7.5550123\\98765" + nul + u"junk", true},    // whatever follows the NUL
      // Not of that form.
      {u"abc" + nul + nul, false},
      {u"" + nul + nul, false},
      {u"1.2.3" + nul, false},            // no secret
      {u"1.2.3\\" + nul, false},          // empty secret
      {u"1.2.3\\0" + nul, false},         // the secret is never 0
      {u"0.2.3\\4" + nul, false},         // nor the process id
      {u"1.2.2147483648\\4" + nul, false},
      {u"1.4294967296.3\\4" + nul, false},
      {u"4294967296.2.3\\4" + nul, false},
      {u"1.2.3\\2147483648" + nul, false},
      {u"1.2.3\\99999999999999999999" + nul, false},
      {u"01.2.3\\4" + nul, false},        // leading zero
      {u"+1.2.3\\4" + nul, false},
      {u"-1.2.3\\4" + nul, false},
      {u"1.2.3\\4x" + nul, false},
      {u"1.2.3\\4 " + nul, false},
      {u" 1.2.3\\4" + nul, false},
      {u"1..3\\4" + nul, false},
      {u"1.2.3.4\\5" + nul, false},
      {u"1.2\\3" + nul, false},
      {u"1.2.3\\4\\5" + nul, false},
      {u"1.2.3/4" + nul, false},
      {u"../../x.2.3\\4" + nul, false},
      {u"\uff11.2.3\\4" + nul, false},    // a digit, but not an ASCII one
      {u"1.2.3\\4\u0301" + nul, false},
      {u"\xd800" + nul, false},           // half a surrogate pair
      {u"1.2.3\\4" + std::u16string(1, u'\xdc00'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::UTF16ToUTF8(c.text.substr(0, c.text.find(u'\0'))));
    std::u16string text = c.text;
    COPYDATASTRUCT cds{0, static_cast<DWORD>(text.size() * 2), text.data()};
    const size_t before = ids.size();
    base::ScopedLogCapture log;
    EXPECT_EQ(running.OnCopyData(0, &cds), c.taken ? 1 : 0);
    EXPECT_EQ(ids.size(), before + (c.taken ? 1 : 0));
    EXPECT_EQ(log.Count("Hand-over refused"), c.taken ? 0u : 1u);
    if (c.taken) {
      EXPECT_EQ(ids.back(), base::UTF16ToUTF8(c.text));
    }
  }
}

// Sent as a hostile program would: cut short, far too long, as 8-bit text, as binary.
TEST_F(ProcessSingletonTest, HostileCopyDataIsRefusedWithoutHarm) {
  ProcessSingleton running;
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));
  const std::u16string id = u"4321.7.5550123\\98765";
  auto send = [&](const void* data, size_t bytes) {
    COPYDATASTRUCT cds{0, static_cast<DWORD>(bytes), const_cast<void*>(data)};
    return running.OnCopyData(0, &cds);
  };
  base::ScopedLogCapture log;
  // Cut anywhere before its secret, the id is none.
  for (size_t units = 1; units <= id.find(u'\\') + 1; ++units) {
    SCOPED_TRACE(units);
    EXPECT_EQ(send(id.data(), units * 2), 0);
  }
  // 16 MiB of digits with no NUL, and a valid id behind 16 MiB of them: no id either.
  std::u16string digits(8 << 20, u'7');
  EXPECT_EQ(send(digits.data(), digits.size() * 2), 0);
  digits += id;
  EXPECT_EQ(send(digits.data(), digits.size() * 2), 0);
  // The id as 8-bit text, with and without its terminator, read as UTF-16 units.
  const std::string narrow = "4321.7.5550123\\98765";
  EXPECT_EQ(send(narrow.data(), narrow.size()), 0);
  EXPECT_EQ(send(narrow.c_str(), narrow.size() + 1), 0) << "odd size";
  const std::string narrow_even = narrow + std::string(2, '\0');
  EXPECT_EQ(send(narrow_even.data(), narrow_even.size()), 0);
  // Binary: every byte value.
  std::vector<uint8_t> binary(512);
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(send(binary.data(), binary.size()), 0);
  std::vector<uint8_t> ones(64, 0xff);
  EXPECT_EQ(send(ones.data(), ones.size()), 0);

  EXPECT_TRUE(ids.empty());
  EXPECT_GE(log.Count("Hand-over refused"), 10u);
  for (const auto& line : log.lines())
    EXPECT_EQ(line.text.find("5550123"), std::string::npos) << "the text was logged: " << line.text;

  // An id that arrived before the callback was set is kept only when it is one.
  running.SetCallback(ProcessSingleton::HandOverCallback());
  std::u16string bogus = u"abc";
  bogus.push_back(u'\0');
  EXPECT_EQ(send(bogus.data(), bogus.size() * 2), 0);
  std::u16string good = id;
  good.push_back(u'\0');
  EXPECT_EQ(send(good.data(), good.size() * 2), 1);
  running.SetCallback(base::Bind(&Remember, &ids));
  EXPECT_EQ(ids, (std::vector<std::string>{base::UTF16ToUTF8(good)}));
}

TEST_F(ProcessSingletonTest, WindowMessagesGoToTheSingletonOfTheWindow) {
  ProcessSingleton running;
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));
  std::u16string text = u"1.2.3\\4";
  COPYDATASTRUCT cds{0, static_cast<DWORD>(text.size() * 2), text.data()};
  DWORD_PTR answer = 0;
  // On the window's own thread the message goes straight to the window procedure.
  SendMessageTimeout(running.own_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                     SMTO_ABORTIFHUNG, 1000, &answer);
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(ids, (std::vector<std::string>{"1.2.3\\4"}));
  // Anything else gets the default answer.
  EXPECT_EQ(ProcessSingleton::WndProc(running.own_window(), WM_USER, 0, 0), 0);
}

TEST_F(ProcessSingletonTest, MessageOnlyWindowsAreFoundByClassAndAnswerTheirHandlers) {
  {
    MessageOnlyWindow signature(u"tovani_signature", false);
    ASSERT_NE(signature.hwnd(), nullptr);
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, u"tovani_signature", nullptr),
              signature.hwnd());
    signature.AddHandler(WM_USER + 1,
                         base::Bind([](WPARAM w, LPARAM l) -> LRESULT { return w + l; }));
    EXPECT_EQ(MessageOnlyWindow::WndProc(signature.hwnd(), WM_USER + 1, 40, 2), 42);
    EXPECT_EQ(MessageOnlyWindow::WndProc(signature.hwnd(), WM_USER + 2, 40, 2), 0);
  }
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, u"tovani_signature", nullptr), nullptr);

  MessageOnlyWindow a(nullptr, false);
  MessageOnlyWindow b(nullptr, true);
  const std::string a_name = base::UTF16ToUTF8(a.class_name());
  const std::string b_name = base::UTF16ToUTF8(b.class_name());
  ASSERT_EQ(a_name.rfind("Random_Class_", 0), 0u);
  EXPECT_EQ(std::stoi(b_name.substr(13)), std::stoi(a_name.substr(13)) + 1);
  // A top-level window is not a message-only one.
  EXPECT_EQ(FindWindowEx(nullptr, nullptr, b.class_name().c_str(), nullptr), b.hwnd());
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, b.class_name().c_str(), nullptr), nullptr);
}

}  // namespace
}  // namespace content
