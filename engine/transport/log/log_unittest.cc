/*
 * Checks the log's line format, routing and file handling by logging under a fixed clock and
 * comparing the exact text that reaches a sink, a buffer, stdout or the files in a temporary
 * folder. The base fixture returns the process-wide log state to its load values around each case,
 * because the level, sink, folder and version texts would otherwise leak from one case to the
 * next. The file fixture adds a folder and sets the clock to the second that the expected file
 * names carry. A recording sink collects lines under a mutex, and taking its records also empties
 * it, so a count covers just the calls since the last take. The sink and folder are fixed by the
 * first configuration, so a case that needs another one must reset the state first.
 */
#include "engine/transport/log/log.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/log_test_support.h"
#include "engine/transport/util/process_settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using log_testing::FileExists;
using log_testing::FixedLogClock;
using log_testing::ListDir;
using log_testing::ReadFile;
using log_testing::ReadLogEscapes;
using log_testing::ScopedTempDir;
using log_testing::SplitCrLfLines;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// This matches the version text in force after a reset, the system name that LogTest::SetUp stores
// and the time it sets; changing any of them there breaks every expectation built on this prefix.
constexpr char kHeader[] = "[sdk_version 1.10.10] [os_version Windows 7] 14:03:22.071 ";
// The header at the time the files of LogFilesTest are opened.
constexpr char kOpeningHeader[] = "[sdk_version 1.10.10] [os_version Windows 7] 14:03:21.500 ";
constexpr char kMainFile[] = "ostrtp_2016_03_02_14_03_21_0.log";
constexpr char kTraceFile[] = "ostrtp_trace_2016_03_02_14_03_21_0.log";

// The texts are held as strings, so a record stays valid after the sink call has returned,
// whatever happens to the buffers the pointers referred to.
struct SinkRecord {
  int level;
  std::string file;
  int line;
  std::string format;
  std::string formatted;
};

// Collects what the sink receives; safe for concurrent calls, as a sink must be.
class RecordingSink {
 public:
  static void Sink(int level, const char* file, int line, const char* format,
                   const char* formatted) {
    std::lock_guard<std::mutex> lock(mutex());
    records().push_back({level, file, line, format, formatted});
  }
  // Swapping under the lock hands over the records and leaves the store empty in one step, so a
  // line logged meanwhile lands either in this result or in the next one.
  static std::vector<SinkRecord> Take() {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<SinkRecord> taken;
    taken.swap(records());
    return taken;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<SinkRecord>& records() {
    static std::vector<SinkRecord> r;
    return r;
  }
};

// Records nothing, so a line that went here instead of to RecordingSink shows up as a missing
// record.
void OtherSink(int, const char*, int, const char*, const char*) {}

// Turns a variable argument list into the va_list that get_log_str takes, and passes on the
// caller's own buffer and size, so that small buffers and the returned length can be checked.
int FormatLine(char* buffer, int size, int level, const char* file, int line, const char* format,
               ...) {
  va_list args;
  va_start(args, format);
  int length = get_log_str(buffer, size, level, file, line, format, args);
  va_end(args);
  return length;
}

// Formats into one static buffer shared by all calls and returns a copy of it, so it may be called
// from one thread at a time only. The returned length is not checked here; the text is taken up to
// its terminating NUL.
std::string FormatLine(int level, const char* file, int line, const char* format, ...) {
  static char buffer[kLogLineBufferSize];
  va_list args;
  va_start(args, format);
  get_log_str(buffer, sizeof(buffer), level, file, line, format, args);
  va_end(args);
  return buffer;
}

// LogCindralPrintf takes a va_list rather than loose arguments, so this builds one from an
// ordinary call.
void CindralLog(int level, const char* path, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogCindralPrintf(level, path, line, format, args);
  va_end(args);
}

// Every case starts from the state of a freshly loaded library, with the fixed clock at the
// time of day of the reference line and the operating system of the reference line.
class LogTest : public ::testing::Test {
 protected:
  // The reset comes first because it also restores the clock and the version texts, and would undo
  // the lines below it. The device id is a process setting outside the log and has to be cleared
  // separately; the take drops records left by an earlier case.
  void SetUp() override {
    ResetLogStateForTesting();
    SetDeviceId("");
    RecordingSink::Take();
    FixedLogClock::Install();
    FixedLogClock::SetTimeOfDay(14, 3, 22, 71);
    LogSetOsVersion("Windows 7");
  }
  // Runs before the fixture's members are destroyed, so the log files are closed by the time
  // LogFilesTest's folder is removed.
  void TearDown() override {
    ResetLogStateForTesting();
    SetDeviceId("");
  }
};

TEST_F(LogTest, LineHasHeaderMessageAndCrLf) {
  // An empty directory installs the sink without opening any files.
  LogSetCallback(&RecordingSink::Sink, "", kPlayerTypeDefault);
  LogPrintf(kLogInf, "engine/sessions/superlogic/player.cc", 256, "construct of %s", "Player_SDK");

  std::vector<SinkRecord> records = RecordingSink::Take();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(kLogInf, records[0].level);
  EXPECT_EQ("player.cc", records[0].file);
  EXPECT_EQ(256, records[0].line);
  EXPECT_EQ("construct of %s", records[0].format);
  EXPECT_EQ(
      "[sdk_version 1.10.10] [os_version Windows 7] 14:03:22.071 INF [player.cc:256] "
      "construct of Player_SDK\r\n",
      records[0].formatted);
}

TEST_F(LogTest, HeaderCarriesCurrentVersionTextsAndPaddedTime) {
  LogSetSdkVersion("2.0.1");
  LogSetOsVersion("Linux 6.1.0-18-amd64");
  // Single digits show the padding: 4, 5, 6 and 7 must come out as 04:05:06.007, two digits for
  // each part and three for the milliseconds.
  FixedLogClock::SetTimeOfDay(4, 5, 6, 7);
  EXPECT_EQ("[sdk_version 2.0.1] [os_version Linux 6.1.0-18-amd64] 04:05:06.007 ERR [a.cc:1] x\r\n",
            FormatLine(kLogErr, "a.cc", 1, "x"));
  EXPECT_STREQ("2.0.1", LogGetSdkVersion());

  EXPECT_STREQ("", LogGetWebrtcVersion());
  LogSetWebrtcVersion("cindral 3.1");
  EXPECT_STREQ("cindral 3.1", LogGetWebrtcVersion());
}

TEST_F(LogTest, DeviceIdTailOnlyOnLinesAfterItIsSetAndTakenLiterally) {
  LogSetCallback(&RecordingSink::Sink, "", kPlayerTypeDefault);
  LogPrintf(kLogInf, "player.cc", 256, "construct of %s", "Player_SDK");
  // An id holding conversions proves that it is appended as data. Used as a format, "%s" would
  // read an argument that does not exist and "%n" would write through one.
  SetDeviceId("dev%s%n-7");
  LogPrintf(kLogInf, "player.cc", 256, "construct of %s", "Player_SDK");

  std::vector<SinkRecord> records = RecordingSink::Take();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(std::string(kHeader) + "INF [player.cc:256] construct of Player_SDK\r\n",
            records[0].formatted);
  EXPECT_EQ(std::string(kHeader) + "INF [player.cc:256] construct of Player_SDK deviceid dev%s%n-7\r\n",
            records[1].formatted);
}

// Texts from outside (answers, URLs, host names, the device id) may hold anything: each is
// written on its line with control characters and the backslash escaped, so none can end the
// line or start one that looks like the engine's.
TEST_F(LogTest, ControlCharactersAndBackslashesOfTheMessageAreEscaped) {
  // The space after \x1b in the source text ends the hex escape; without it the "de" of "del"
  // would be read as more hex digits. The last case shows that bytes from 0x80 up pass unchanged
  // and that a "%d" inside an argument is not expanded.
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"http://h/sdp?a=1\r\n[sdk_version 1.10.10] forged",
       "http://h/sdp?a=1\\r\\n[sdk_version 1.10.10] forged"},
      {"cr\rlf\ncrlf\r\n", "cr\\rlf\\ncrlf\\r\\n"},
      {"tab\tbell\aesc\x1b del\x7f unit\x1f",
       "tab\\tbell\\x07esc\\x1b del\\x7f unit\\x1f"},
      // The escape character itself is doubled: a text that spells an escape stays apart from
      // one that holds the character.
      {"C:\\logs\\rtp", "C:\\\\logs\\\\rtp"},
      {"spelled \\n", "spelled \\\\n"},
      {"\xe7\x9b\xb4\xe6\x92\xad and %d", "\xe7\x9b\xb4\xe6\x92\xad and %d"},
  };
  const std::string header = std::string(kHeader) + "ERR [s.cc:4] ";
  for (const auto& test : cases) {
    EXPECT_EQ(header + "url: " + test.written + "\r\n",
              FormatLine(kLogErr, "s.cc", 4, "url: %s", test.text))
        << test.text;
    // Nothing is lost: the escapes read back give the text.
    EXPECT_EQ(ReadLogEscapes(test.written), test.text);
  }
  // The device id is taken as a text too.
  SetDeviceId("dev\r\n7");
  EXPECT_EQ(header + "m deviceid dev\\r\\n7\r\n", FormatLine(kLogErr, "s.cc", 4, "m"));
}

TEST_F(LogTest, LineEndsThatCloseTheFormatAreTheLinesOwn) {
  const std::string header = std::string(kHeader) + "WRN [s.cc:4] ";
  // The format's own "\n" is dropped and the line's CR LF takes its place; otherwise the newline
  // would appear escaped in the text or leave an empty line after it.
  EXPECT_EQ(header + "Cannot Base64-encode 3 4!\r\n",
            FormatLine(kLogWrn, "s.cc", 4, "Cannot Base64-encode %d %d!\n", 3, 4));
  EXPECT_EQ(header + "twice\r\n", FormatLine(kLogWrn, "s.cc", 4, "twice\r\n\n"));
  // An argument's line end at the end of the message is the argument's: escaped.
  EXPECT_EQ(header + "host h\\n\r\n", FormatLine(kLogWrn, "s.cc", 4, "host %s\n", "h\n"));
  // Dropping the line end leaves no dangling conversion behind.
  EXPECT_EQ(header + "50\r\n", FormatLine(kLogWrn, "s.cc", 4, "50%\n"));
}

TEST_F(LogTest, AnEscapeThatDoesNotFitIsLeftOutWhole) {
  const std::string header = std::string(kHeader) + "INF [p.cc:1] ";
  // The room for the message is the buffer less the NUL, the CR LF and the header: 16384 - 1 - 2 -
  // 71 = 16310 characters.
  const size_t room = kLogLineBufferSize - 1 - 2 - header.size();
  for (size_t left : {1, 2, 3}) {
    // The text fills the line but for `left` bytes, then brings a 4-byte escape.
    const std::string text = std::string(room - left, 'y') + "\x01z";
    // The "z" after the escape is missing too, although it would fit in the space left: the
    // message ends at the first character whose written form does not fit, so nothing is skipped
    // in the middle.
    EXPECT_EQ(header + std::string(room - left, 'y') + "\r\n",
              FormatLine(kLogInf, "p.cc", 1, "%s", text.c_str()))
        << left;
  }
  // With exactly 4 bytes left the escape fits to the last byte, and only the "z" is cut.
  const std::string text = std::string(room - 4, 'y') + "\x01z";
  EXPECT_EQ(header + std::string(room - 4, 'y') + "\\x01\r\n",
            FormatLine(kLogInf, "p.cc", 1, "%s", text.c_str()));
}

TEST_F(LogTest, SourcePathIsShortenedAtTheLastSeparatorOfEitherKind) {
  LogSetCallback(&RecordingSink::Sink, "", kPlayerTypeDefault);
  // The mixed paths matter most: in "C:\src/engine\player.cc" the last separator is a backslash,
  // in "src\engine/player.cc" a slash, so looking for one kind alone would leave part of the path
  // in the name.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/build/engine/player.cc", "player.cc"},
      {"C:\\src\\engine\\player.cc", "player.cc"},
      {"C:\\src/engine\\player.cc", "player.cc"},
      {"src\\engine/player.cc", "player.cc"},
      {"player.cc", "player.cc"},
  };
  for (const Case& c : cases) {
    LogPrintf(kLogInf, c.path, 9, "m");
    std::vector<SinkRecord> records = RecordingSink::Take();
    ASSERT_EQ(1u, records.size()) << c.path;
    EXPECT_EQ(c.name, records[0].file) << c.path;
    EXPECT_EQ(std::string(kHeader) + "INF [" + c.name + ":9] m\r\n", records[0].formatted)
        << c.path;
  }
}

TEST_F(LogTest, EveryLevelHasItsTag) {
  // Indexed by level. Entries 0 and 10 lie just outside the valid range of 1 to 9 and must give
  // the fallback text.
  const char* tags[] = {"UNDEFINED", "TRC", "RTP", "RTCP", "RECOVER", "DBG",
                        "INF",       "WRN", "ERR", "NON",  "UNDEFINED"};
  for (int level = 0; level <= 10; ++level) {
    EXPECT_STREQ(tags[level], log_level2str(level)) << level;
    EXPECT_EQ(std::string(kHeader) + tags[level] + " [f.cc:3] t\r\n",
              FormatLine(level, "f.cc", 3, "t"))
        << level;
  }
  EXPECT_STREQ("UNDEFINED", log_level2str(-1));
}

TEST_F(LogTest, OverlongLineIsCutAndStillEndsInCrLf) {
  std::string message(20000, 'x');
  for (const char* device_id : {"", "dev-7"}) {
    SetDeviceId(device_id);
    std::string line = FormatLine(kLogInf, "p.cc", 1, "%s", message.c_str());
    // The full line is 16383 characters, the buffer less its NUL. With a device id set the length
    // is the same and the line still ends in the message's own text, since the message has used up
    // the room before the tail is reached.
    EXPECT_EQ(kLogLineBufferSize - 1, line.size()) << device_id;
    EXPECT_THAT(line, StartsWith(std::string(kHeader) + "INF [p.cc:1] xxx")) << device_id;
    EXPECT_THAT(line, EndsWith("xxx\r\n")) << device_id;
  }

  // The device id tail is cut like the message.
  SetDeviceId("0123456789");
  std::string header = std::string(kHeader) + "INF [p.cc:1] ";
  size_t room = kLogLineBufferSize - 1 - 2 - header.size();
  // Leaves 11 characters free, which is exactly the length of " deviceid 0", so the ten-digit id
  // is cut after its first digit.
  std::string almost_full(room - 11, 'y');
  EXPECT_EQ(header + almost_full + " deviceid 0\r\n",
            FormatLine(kLogInf, "p.cc", 1, "%s", almost_full.c_str()));
}

TEST_F(LogTest, HeaderLongerThanBufferIsCutBeforeCrLf) {
  char buffer[24];
  std::memset(buffer, '#', sizeof(buffer));
  // Of the 24 bytes one holds the NUL and two the CR LF, which leaves 21 for the header: just
  // "[sdk_version 1.10.10]". The returned 23 counts the CR LF but not the NUL.
  EXPECT_EQ(23, FormatLine(buffer, sizeof(buffer), kLogInf, "p.cc", 1, "m"));
  EXPECT_EQ("[sdk_version 1.10.10]\r\n", std::string(buffer));
}

TEST_F(LogTest, FormatIsUsedUpTo1021CharactersWithoutADanglingConversion) {
  std::string header = std::string(kHeader) + "INF [p.cc:1] ";
  std::string long_format(1100, 'a');
  char buffer[kLogLineBufferSize];
  FormatLine(buffer, sizeof(buffer), kLogInf, "p.cc", 1, long_format.c_str());
  EXPECT_EQ(header + std::string(1021, 'a') + "\r\n", buffer);

  // The cut falls between "%" and "d": the unfinished conversion is dropped, not expanded.
  std::string cut_in_conversion = std::string(1020, 'a') + "%d tail";
  // The 1020 letters and the "%" make up the 1021 characters used, so "d tail" is lost and the
  // argument 5 is never read.
  FormatLine(buffer, sizeof(buffer), kLogInf, "p.cc", 1, cut_in_conversion.c_str(), 5);
  EXPECT_EQ(header + std::string(1020, 'a') + "\r\n", buffer);

  // A conversion that ends right at the limit is kept.
  std::string ends_at_limit = std::string(1019, 'a') + "%d";
  // Here 1019 letters and "%d" come to exactly 1021, so the conversion is whole and the 5 is
  // printed.
  FormatLine(buffer, sizeof(buffer), kLogInf, "p.cc", 1, ends_at_limit.c_str(), 5);
  EXPECT_EQ(header + std::string(1019, 'a') + "5\r\n", buffer);
}

TEST_F(LogTest, DefaultSinkPrintsOnlyWhenConsoleOutputIsOn) {
  LogSetCallback(nullptr, "", kPlayerTypeDefault);
  EXPECT_FALSE(GetIsTologConsole());
  ::testing::internal::CaptureStdout();
  LogPrintf(kLogInf, "p.cc", 1, "quiet");
  // The console flag is looked at for every line, so turning it on takes effect without
  // configuring the log again. The first line must be missing from the captured output.
  SetIsTologConsole(true);
  EXPECT_TRUE(GetIsTologConsole());
  LogPrintf(kLogInf, "p.cc", 2, "loud");
  std::fflush(stdout);
  EXPECT_EQ(std::string(kHeader) + "INF [p.cc:2] loud\r\n",
            ::testing::internal::GetCapturedStdout());
}

TEST_F(LogTest, OsNameIsDetectedFromTheKernelWhenEmpty) {
  // Clears the name that SetUp stored; an empty text makes the log ask the kernel.
  LogSetOsVersion("");
  std::string expected;
  // The expected name comes from a separate process, so it does not rest on the code under test.
  // Without python3 on the machine the text stays empty and the case fails at the assertion below
  // rather than passing unchecked.
  if (std::FILE* pipe =
          popen("python3 -c 'import os; u = os.uname(); print(u.sysname + \" \" + u.release)'",
                "r")) {
    char text[256] = {};
    if (std::fgets(text, sizeof(text), pipe) != nullptr) expected = text;
    pclose(pipe);
  }
  // fgets keeps the newline that print adds, and the log's text has none.
  if (!expected.empty() && expected.back() == '\n') expected.pop_back();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, LogGetOsVersion());
  EXPECT_THAT(FormatLine(kLogInf, "p.cc", 1, "m"), HasSubstr("[os_version " + expected + "] "));
}

TEST_F(LogTest, RemoteLevelAppliesUntilTheHostSetsTheLevel) {
  EXPECT_EQ(kLogInf, LogGetLevel());
  EXPECT_TRUE(LogRemoteLevelControlEnabled());
  LogSetRemoteLevel(kLogRtp);
  EXPECT_EQ(kLogRtp, LogGetLevel());

  // A level set by the host ends the server's control for good: the remote level sent next is
  // ignored, even though the earlier one was applied.
  LogSetLevel(kLogWrn);
  EXPECT_FALSE(LogRemoteLevelControlEnabled());
  LogSetRemoteLevel(kLogTrc);
  EXPECT_EQ(kLogWrn, LogGetLevel());
}

TEST_F(LogTest, CallSitesFilterAndLogPrintfDoesNot) {
  LogSetCallback(&RecordingSink::Sink, "", kPlayerTypeDefault);
  // The macro compares 6 <= 5 and never calls LogPrintf. The direct call further down has no such
  // test in front of it, so its TRC line is written at the INF level.
  OSTREL_LOGD("suppressed at the default level");
  OSTREL_LOGE("error %d", 42);
  LogPrintf(kLogTrc, "p.cc", 5, "written although below the current level");

  std::vector<SinkRecord> records = RecordingSink::Take();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(kLogErr, records[0].level);
  EXPECT_EQ("log_unittest.cc", records[0].file);
  EXPECT_THAT(records[0].formatted, EndsWith("] error 42\r\n"));
  EXPECT_EQ(kLogTrc, records[1].level);
}

TEST_F(LogTest, MaxLogSizeIsCappedAtTwo) {
  struct Case {
    int set;
    // Only the upper end is limited: 5 and 3 become 2, while 0 and -4 are stored as given.
    int stored;
  } cases[] = {{5, 2}, {3, 2}, {2, 2}, {1, 1}, {0, 0}, {-4, -4}};
  EXPECT_EQ(1, LogGetMaxLogSize());
  for (const Case& c : cases) {
    LogSetMaxLogSize(c.set);
    EXPECT_EQ(c.stored, LogGetMaxLogSize()) << c.set;
  }
}

// Cases that configure the log files in a temporary folder; the clock shows 2016-03-02
// 14:03:21 when the files are opened.
class LogFilesTest : public LogTest {
 protected:
  // The clock is moved after the base SetUp, which sets 14:03:22.071. The time must lie within
  // second 21, or the files would not get the names in kMainFile and kTraceFile.
  void SetUp() override {
    LogTest::SetUp();
    ASSERT_FALSE(dir_.path().empty());
    FixedLogClock::SetTimeOfDay(14, 3, 21, 500);
  }
  std::string MainPath() const { return dir_.path() + "/" + kMainFile; }
  std::string TracePath() const { return dir_.path() + "/" + kTraceFile; }

  ScopedTempDir dir_;
};

TEST_F(LogFilesTest, OpensStampedMainAndTraceFiles) {
  LogSetCallback(nullptr, dir_.path().c_str(), kPlayerTypeDefault);
  // ListDir sorts the names, and after the shared "ostrtp_" the digit 2 comes before the t of
  // "trace", so the main file is listed first.
  EXPECT_THAT(ListDir(dir_.path()), ElementsAre(kMainFile, kTraceFile));
  EXPECT_EQ(dir_.path(), LogGetFilePath());

  // The clock moves on once the files are open: the names keep second 21, while the lines are
  // stamped with the time they are logged.
  FixedLogClock::SetTimeOfDay(14, 3, 22, 71);
  LogPrintf(kLogInf, "src/player.cc", 256, "construct of %s", "Player_SDK");
  LogRtpTracePrintf(kLogRtp, "src/rtp.cc", 7, "RTP_R_RTP seq=%d", 65535);
  // The files are read while the log still has them open, so a line must have reached the file by
  // the time the logging call returns, not only when the file is closed.
  EXPECT_EQ(std::string(kHeader) + "INF [player.cc:256] construct of Player_SDK\r\n",
            ReadFile(MainPath()));
  EXPECT_EQ(std::string(kHeader) + "RTP [rtp.cc:7] RTP_R_RTP seq=65535\r\n",
            ReadFile(TracePath()));
}

// A URL of a server's answer that carries CR LF and a made-up line stays on the line that
// quotes it, in the file as in the sink.
TEST_F(LogFilesTest, AnAnswerCannotStartALineOfItsOwn) {
  LogSetCallback(&RecordingSink::Sink, dir_.path().c_str(), kPlayerTypeDefault);
  FixedLogClock::SetTimeOfDay(14, 3, 22, 71);
  // Built from the real header, so that if the CR LF got through unescaped, the file would hold a
  // line no reader could tell from the engine's own.
  const std::string forged =
      std::string(kHeader) + "INF [rtp_upload_internal.cc:1] RTP Upload connected";
  const std::string url = "http://127.0.0.1:1/sdp\r\n" + forged + "\r\nrest";
  LogPrintf(kLogInf, "s.cc", 2, "upload url: %s", url.c_str());
  LogPrintf(kLogInf, "s.cc", 3, "next");

  const std::vector<std::string> lines = SplitCrLfLines(ReadFile(MainPath()));
  // Two calls must give exactly two lines; each CR LF let through from the URL would add one.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(std::string(kHeader) + "INF [s.cc:2] upload url: http://127.0.0.1:1/sdp\\r\\n" +
                forged + "\\r\\nrest",
            lines[0]);
  EXPECT_EQ(std::string(kHeader) + "INF [s.cc:3] next", lines[1]);
  const std::vector<SinkRecord> records = RecordingSink::Take();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(lines[0] + "\r\n", records[0].formatted);
}

TEST_F(LogFilesTest, OneTrailingSeparatorIsRemoved) {
  struct Case {
    const char* suffix;
    const char* stored_suffix;
  } cases[] = {{"/", ""}, {"\\", ""}, {"//", "/"}};
  for (const Case& c : cases) {
    // Each round needs a fresh state because a second LogSetCallback is ignored. The reset also
    // restores the system clock, so the fixed one is installed again before the files get their
    // names.
    ResetLogStateForTesting();
    FixedLogClock::Install();
    ScopedTempDir dir;
    std::string given = dir.path() + c.suffix;
    LogSetCallback(nullptr, given.c_str(), kPlayerTypeDefault);
    EXPECT_EQ(dir.path() + c.stored_suffix, LogGetFilePath()) << c.suffix;
    EXPECT_THAT(ListDir(dir.path()), ElementsAre(kMainFile, kTraceFile)) << c.suffix;
    ResetLogStateForTesting();  // closes the files before the folder goes
  }
}

// The log upload reads the folder on its own thread while the host configures the log: the
// engine's readers take a copy under the lock (a pointer into the stored text would be read
// while the setter replaces it), so each read is the folder before or after, never a mix.
TEST_F(LogFilesTest, FolderCopiesReadWhileTheHostConfiguresAreWhole) {
  std::atomic<bool> configured{false};
  // Only the reader touches the set until it is joined, so it needs no lock.
  std::set<std::string> seen;
  std::thread reader([&] {
    for (int reads = 0; reads < 100000 && !(configured.load() && reads > 100); ++reads)
      seen.insert(CopyLogFilePath());
    // A loaded machine may end the reads above before the host has configured: the last read
    // waits for it.
    while (!configured.load()) std::this_thread::yield();
    seen.insert(CopyLogFilePath());
  });
  LogSetCallback(nullptr, dir_.path().c_str(), kPlayerTypeDefault);
  configured.store(true);
  reader.join();
  EXPECT_TRUE(seen.count(dir_.path()));
  seen.erase("");
  seen.erase(dir_.path());
  // The text after << is evaluated only when the check fails, so begin() is never read from an
  // empty set.
  EXPECT_TRUE(seen.empty()) << *seen.begin();
}

TEST_F(LogFilesTest, SecondConfigurationChangesNothing) {
  ScopedTempDir other_dir;
  LogSetCallback(&RecordingSink::Sink, dir_.path().c_str(), kPlayerTypeDefault);
  // Neither the sink nor the folder of the second call is taken over: the first call settles both.
  LogSetCallback(&OtherSink, other_dir.path().c_str(), kPlayerTypeDefault);

  EXPECT_EQ(dir_.path(), LogGetFilePath());
  EXPECT_TRUE(ListDir(other_dir.path()).empty());
  LogPrintf(kLogInf, "p.cc", 1, "m");
  EXPECT_EQ(1u, RecordingSink::Take().size());
  EXPECT_EQ(std::string(kOpeningHeader) + "INF [p.cc:1] m\r\n",
            ReadFile(MainPath()));
}

TEST_F(LogFilesTest, EmptyDirectoryMeansNoFilesForTheWholeProcess) {
  // A call with an empty directory counts as the configuration too, so the folder given in the
  // next call comes too late and no files are opened.
  LogSetCallback(&RecordingSink::Sink, "", kPlayerTypeDefault);
  LogSetCallback(&RecordingSink::Sink, dir_.path().c_str(), kPlayerTypeDefault);
  LogPrintf(kLogInf, "p.cc", 1, "m");
  EXPECT_STREQ("", LogGetFilePath());
  EXPECT_TRUE(ListDir(dir_.path()).empty());
  EXPECT_EQ(1u, RecordingSink::Take().size());
}

TEST_F(LogFilesTest, MissingDirectoryStillFeedsTheSink) {
  std::string missing = dir_.path() + "/missing";
  LogSetCallback(&RecordingSink::Sink, missing.c_str(), kPlayerTypeDefault);
  LogPrintf(kLogInf, "p.cc", 1, "m");
  // The folder is remembered as given although it does not exist, and the log does not create it.
  // The sink gets its lines whether or not files could be opened.
  EXPECT_EQ(missing, LogGetFilePath());
  EXPECT_EQ(1u, RecordingSink::Take().size());
  EXPECT_TRUE(ListDir(dir_.path()).empty());
}

// Reads the names of the files created and deleted in a folder while it is watched.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& path) {
    // Non-blocking, so that Events can read until the queue is empty and then return instead of
    // waiting for more. Only changes made after the watch is added are reported, so a case must
    // build it before it configures the log.
    fd_ = inotify_init1(IN_NONBLOCK);
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_CREATE | IN_DELETE);
  }
  ~FolderWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(fd_, buffer, sizeof(buffer))) > 0) {
      // One read may return several records of varying size: a fixed part followed by event->len
      // bytes of name. Stepping by both reaches the next record. The name is padded with NULs,
      // which building a string from the pointer leaves out.
      for (char* p = buffer; p < buffer + length;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        std::string name = event->len > 0 ? event->name : "";
        events.push_back(std::string(event->mask & IN_CREATE ? "create " : "delete ") + name);
        p += sizeof(inotify_event) + event->len;
      }
    }
    return events;
  }

 private:
  int fd_ = -1;
};

TEST_F(LogFilesTest, LevelNonOpensNoFilesEvenAfterTheLevelChanges) {
  FolderWatch watch(dir_.path());
  ASSERT_TRUE(watch.ok());
  // The level must be NON before the log is configured, since that is when the files are opened.
  // Lowering it afterwards does not open them, so the two error lines below leave nothing in the
  // folder.
  LogSetLevel(kLogNon);
  LogSetCallback(nullptr, dir_.path().c_str(), kPlayerTypeDefault);
  LogSetLevel(kLogTrc);
  LogPrintf(kLogErr, "p.cc", 1, "m");
  LogRtpTracePrintf(kLogErr, "p.cc", 1, "m");

  // The folder was probed, and nothing else was created in it.
  EXPECT_THAT(watch.Events(), ElementsAre("create test.test", "delete test.test"));
  EXPECT_TRUE(ListDir(dir_.path()).empty());
  EXPECT_EQ(dir_.path(), LogGetFilePath());
}

TEST_F(LogFilesTest, ProbeThatWouldNotFitItsPathIsNotTried) {
  // A folder whose probe path is 130 characters: cut to 127 it would name "test.t" beside the
  // log files, a file the probe must not replace and delete.
  std::string folder = dir_.path() + "/" + std::string(130 - dir_.path().size() - 11, 'd');
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  // The folder's path is 120 characters and "/test.test" would make it 130. The first 127 keep
  // only "/test.t" of the name.
  std::string cut_probe = (folder + "/test.test").substr(0, 127);
  ASSERT_EQ(folder + "/test.t", cut_probe);
  { std::ofstream(cut_probe) << "keep"; }

  LogSetCallback(nullptr, folder.c_str(), kPlayerTypeDefault);
  // The content shows that the file was neither emptied nor replaced. Skipping the probe does not
  // stop the log files from being opened, as the listing shows.
  EXPECT_EQ("keep", ReadFile(cut_probe));
  EXPECT_THAT(ListDir(folder), ElementsAre(kMainFile, kTraceFile, "test.t"));
}

struct CindralCase {
  int line_level;
  LogLevel current_level;
  enum { kNowhere, kMain, kTrace } destination;
};

// GoogleTest finds this by argument type and uses it to print a case's parameter, so it has to
// stay in the same namespace as CindralCase.
void PrintTo(const CindralCase& c, std::ostream* out) {
  // Indexed by the destination enum, so the order of the texts must follow the order of its
  // values.
  static const char* const kDestinations[] = {"nowhere", "main file", "trace file"};
  *out << "level " << c.line_level << " at current level " << c.current_level << " -> "
       << kDestinations[c.destination];
}

class LogCindralTest : public LogFilesTest,
                       public ::testing::WithParamInterface<CindralCase> {};

TEST_P(LogCindralTest, RoutesByLevel) {
  const CindralCase& c = GetParam();
  LogSetCallback(&RecordingSink::Sink, dir_.path().c_str(), kPlayerTypeDefault);
  LogSetLevel(c.current_level);
  CindralLog(c.line_level, "/cindral/src/decoder.cc", 12, "frame %d", 3);

  std::vector<SinkRecord> records = RecordingSink::Take();
  std::string main_text = ReadFile(MainPath());
  std::string trace_text = ReadFile(TracePath());
  // LogCindralPrintf tests the level itself, unlike LogPrintf: a line below the current level
  // reaches neither the sink nor a file.
  if (c.destination == CindralCase::kNowhere) {
    EXPECT_TRUE(records.empty());
    EXPECT_EQ("", main_text);
    EXPECT_EQ("", trace_text);
    return;
  }
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("decoder.cc", records[0].file);
  EXPECT_EQ("[CINDRAL] frame %d", records[0].format);
  // The line shows the path as it was passed, while the sink gets only the file name. The
  // "[CINDRAL] " prefix is added to the format, so it appears in both the format and the finished
  // line.
  EXPECT_THAT(records[0].formatted,
              EndsWith(std::string(log_level2str(c.line_level)) +
                       " [/cindral/src/decoder.cc:12] [CINDRAL] frame 3\r\n"));
  EXPECT_EQ(records[0].formatted, c.destination == CindralCase::kMain ? main_text : trace_text);
  EXPECT_EQ("", c.destination == CindralCase::kMain ? trace_text : main_text);
}

// RTP, RTCP and RECOVER lines go to the trace file; TRC has the lowest level but belongs in the
// main file. RTP at current level RTP checks the boundary, where equal levels are written.
INSTANTIATE_TEST_SUITE_P(
    Levels, LogCindralTest,
    ::testing::Values(CindralCase{kLogRtcp, kLogInf, CindralCase::kNowhere},
                      CindralCase{kLogDbg, kLogInf, CindralCase::kNowhere},
                      CindralCase{kLogRtcp, kLogTrc, CindralCase::kTrace},
                      CindralCase{kLogRtp, kLogRtp, CindralCase::kTrace},
                      CindralCase{kLogRecover, kLogTrc, CindralCase::kTrace},
                      CindralCase{kLogTrc, kLogTrc, CindralCase::kMain},
                      CindralCase{kLogDbg, kLogTrc, CindralCase::kMain},
                      CindralCase{kLogErr, kLogInf, CindralCase::kMain}));

TEST_F(LogFilesTest, ConcurrentLinesStayWholeAcrossRotations) {
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 300;
  LogSetCallback(&RecordingSink::Sink, dir_.path().c_str(), kPlayerTypeDefault);
  // About 2.4 MiB in all, so the main file is switched twice while the threads write.
  const std::string payload(900, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The payload is captured by reference, which holds because the threads are joined before it
    // goes out of scope; the thread number is copied since the loop changes it.
    threads.emplace_back([t, &payload] {
      for (int n = 0; n < kLinesPerThread; ++n) {
        LogPrintf(kLogInf, "worker.cc", 1, "thread %d line %d %s", t, n, payload.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(static_cast<size_t>(kThreads * kLinesPerThread), RecordingSink::Take().size());
  // The clock stands still, so all lines share one time. Only the thread and line numbers differ,
  // and together they identify a line.
  const std::regex whole_line("\\[sdk_version 1\\.10\\.10\\] \\[os_version Windows 7\\] "
                              "14:03:21\\.500 INF \\[worker\\.cc:1\\] thread (\\d) line (\\d+) p{900}");
  std::set<std::pair<int, int>> seen;
  std::vector<std::string> files = ListDir(dir_.path());
  // The stamp is the same in all three names because the clock does not move; only the index tells
  // them apart. No line goes to the trace file, so it stays empty and adds nothing to the loop
  // below.
  EXPECT_THAT(files, ElementsAre("ostrtp_2016_03_02_14_03_21_0.log",
                                 "ostrtp_2016_03_02_14_03_21_1.log",
                                 "ostrtp_2016_03_02_14_03_21_2.log", kTraceFile));
  for (const std::string& name : files) {
    for (const std::string& line : SplitCrLfLines(ReadFile(dir_.path() + "/" + name))) {
      std::smatch match;
      // A line split between two files or mixed with another thread's text fails the match, and so
      // does a last line without its CR LF if it is incomplete.
      ASSERT_TRUE(std::regex_match(line, match, whole_line)) << name << ": " << line.substr(0, 120);
      // The insert reports false for a pair already present, which catches a line written twice,
      // for instance into both files at a switch. The final count then shows that none was lost.
      EXPECT_TRUE(seen.insert({std::stoi(match[1]), std::stoi(match[2])}).second);
    }
  }
  EXPECT_EQ(static_cast<size_t>(kThreads * kLinesPerThread), seen.size());
}

}  // namespace
}  // namespace ostrel
