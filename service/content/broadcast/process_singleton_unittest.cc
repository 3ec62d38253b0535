#include "service/content/broadcast/process_singleton.h"

#include <memory>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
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
  later.NotifyOtherProcess(id);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], id + std::string(2, '\0'));
}

// The window answers from the main loop's first turn, before the channel context sets the
// callback: an id that comes then is kept and handed on when the callback is set.
TEST_F(ProcessSingletonTest, AnIdHandedOverBeforeTheCallbackIsSetIsNotLost) {
  ProcessSingleton running;
  ProcessSingleton first_later;
  ProcessSingleton second_later;
  first_later.NotifyOtherProcess("1.1.11\\1");
  second_later.NotifyOtherProcess("2.2.22\\2");
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));
  EXPECT_EQ(ids, (std::vector<std::string>{std::string("1.1.11\\1\0\0", 10),
                                           std::string("2.2.22\\2\0\0", 10)}));
  running.SetCallback(base::Bind(&Remember, &ids));
  EXPECT_EQ(ids.size(), 2u) << "handed on once";
}

TEST_F(ProcessSingletonTest, CopyDataOfABadSizeIsRefused) {
  ProcessSingleton running;
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));
  std::u16string text = u"ab";
  struct Case {
    DWORD size;
    void* data;
    LRESULT expected;
  };
  const Case cases[] = {
      {0, text.data(), 0}, {1, text.data(), 0}, {3, text.data(), 0}, {2, text.data(), 1},
      {4, text.data(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    COPYDATASTRUCT cds{0, c.size, c.data};
    EXPECT_EQ(running.OnCopyData(0, &cds), c.expected);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "ab"}));

  base::ScopedLogCapture log;
  COPYDATASTRUCT no_data{0, 2, nullptr};
  EXPECT_EQ(running.OnCopyData(0, &no_data), 0);
  EXPECT_EQ(log.Count("Check failed: cds->lpData. "), 1u);
  EXPECT_EQ(ids.size(), 2u);
}

TEST_F(ProcessSingletonTest, WindowMessagesGoToTheSingletonOfTheWindow) {
  ProcessSingleton running;
  std::vector<std::string> ids;
  running.SetCallback(base::Bind(&Remember, &ids));
  std::u16string text = u"x";
  COPYDATASTRUCT cds{0, 2, text.data()};
  DWORD_PTR answer = 0;
  // On the window's own thread the message goes straight to the window procedure.
  SendMessageTimeout(running.own_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                     SMTO_ABORTIFHUNG, 1000, &answer);
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(ids, (std::vector<std::string>{"x"}));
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
