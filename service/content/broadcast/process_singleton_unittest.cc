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
