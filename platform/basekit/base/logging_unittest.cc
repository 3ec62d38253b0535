/*
 * Checks the logging macros and InitLogging through the lines they produce. Most tests open a
 * ScopedLogCapture, log, and then inspect the captured lines; the file tests instead point
 * InitLogging at a temporary file, log, close it and read it back. Severity threshold,
 * destinations, debug-check state and assert handler belong to the whole process, so the fixture
 * puts them back around each test. Debug checks are switched on before the first test, because
 * many expectations depend on DCHECK being evaluated.
 */
#include "base/logging.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The service runs with debug checks on in every build, and the kit's tests read the checks'
// texts, so the whole test program runs that way, release builds included.
class DebugChecksOn : public ::testing::Environment {
 public:
  void SetUp() override {
    logging::LoggingSettings settings;
    settings.dcheck_state = logging::ENABLE_DCHECK_FOR_NON_OFFICIAL_RELEASE_BUILDS;
    logging::InitLogging(settings);
  }
};
// Registration happens during static initialization, so the environment is known before the tests
// run. GoogleTest takes ownership of the object, which must therefore not be deleted here.
[[maybe_unused]] ::testing::Environment* const g_debug_checks_on =
    ::testing::AddGlobalTestEnvironment(new DebugChecksOn);

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { EnableChecks(); }
  // A test may raise the threshold, install a handler, redirect output or turn debug checks off;
  // undoing all of it here keeps the next test independent of the order they run in.
  void TearDown() override {
    logging::SetMinLogLevel(logging::LOG_INFO);
    logging::SetLogAssertHandler(nullptr);
    EnableChecks();
  }

  static void EnableChecks() {
    logging::LoggingSettings settings;
    settings.logging_dest = logging::LOG_TO_SYSTEM_DEBUG_LOG;
    settings.dcheck_state = logging::ENABLE_DCHECK_FOR_NON_OFFICIAL_RELEASE_BUILDS;
    logging::InitLogging(settings);
  }

  // The process id keeps test processes running side by side from writing to the same file.
  static std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid()) + ".log";
  }

  // A file that cannot be opened reads as an empty string, so a test that expects text to be
  // absent should also expect some text to be present.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(LoggingTest, LineHasBracketedPrefixThenMessage) {
  ScopedLogCapture capture;
  LOG(WARNING) << "volume " << 3;
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, logging::LOG_WARNING);
  EXPECT_EQ(lines[0].text, "volume 3");
  // regex_match has to cover the whole line, so this also proves that the file name carries no
  // directory and that exactly one newline ends the line.
  std::regex format(R"(\[\d{4}/\d{6}:WARNING:logging_unittest\.cc\(\d+\)\] volume 3\n)");
  EXPECT_TRUE(std::regex_match(lines[0].whole, format)) << lines[0].whole;
}

TEST_F(LoggingTest, FailedChecksLogTheirTextAndExecutionGoesOn) {
  struct Case {
    const char* expected;
    void (*fail)();
  };
  // The expected texts hold the condition as written in the source, not its value: 1 + 1 == 3
  // stays unevaluated in the message. The comparison forms add both operands, as in (2 vs. 3).
  const Case kCases[] = {
      {"Check failed: false. ", [] { CHECK(false); }},
      {"Check failed: 1 + 1 == 3. more", [] { CHECK(1 + 1 == 3) << "more"; }},
      {"Check failed: 2 == 3 (2 vs. 3). ", [] { CHECK_EQ(2, 3); }},
      {"Check failed: 4 < 1 (4 vs. 1). why", [] { DCHECK_LT(4, 1) << "why"; }},
      {"Check failed: IsRunning(). ",
       [] {
         // A local lambda gives the condition the spelling of an ordinary call, which is what the
         // message must quote.
         auto IsRunning = [] { return false; };
         DCHECK(IsRunning());
       }},
      {"Check failed: false. Observers can only be added once!",
       [] { NOTREACHED() << "Observers can only be added once!"; }},
  };
  for (const Case& test : kCases) {
    // A new capture for each case keeps the earlier cases' lines out of the count.
    ScopedLogCapture capture;
    test.fail();
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << test.expected;
    EXPECT_EQ(lines[0].text, test.expected);
    EXPECT_EQ(lines[0].severity, logging::LOG_ERROR_REPORT);
  }
}

TEST_F(LoggingTest, PassingChecksLogNothingAndEvaluateOnce) {
  ScopedLogCapture capture;
  int evaluations = 0;
  CHECK(++evaluations == 1);
  DCHECK_EQ(++evaluations, 2);
  CHECK_GE(evaluations, 2) << "not streamed";
  EXPECT_EQ(evaluations, 2);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(LoggingTest, CheckMacroBindsAsOneStatementBeforeElse) {
  ScopedLogCapture capture;
  bool else_ran = false;
  // The missing braces are the point: a check macro built on a bare if would take the else for
  // itself, and else_ran would stay false.
  if (false)
    CHECK_EQ(1, 2);
  else
    else_ran = true;
  EXPECT_TRUE(else_ran);
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(LoggingTest, LinesBelowTheMinimumAreNotBuilt) {
  ScopedLogCapture capture;
  logging::SetMinLogLevel(logging::LOG_ERROR);
  int evaluations = 0;
  // LOG_INFO (0) is below LOG_ERROR (2), so the streamed increment must not run at all.
  LOG(INFO) << ++evaluations;
  LOG(ERROR) << "kept";
  CHECK(false) << "checks are always logged";
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(capture.Count("kept"), 1u);
  EXPECT_EQ(capture.Count("checks are always logged"), 1u);
}

TEST_F(LoggingTest, ErrnoLineCarriesTheSystemText) {
  ScopedLogCapture capture;
  // Set after the capture is built and directly before PLOG, which reads errno when it constructs
  // the message; a call in between could overwrite it.
  errno = ENOENT;
  PLOG(ERROR) << "Unable to create pipe x";
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Unable to create pipe x: No such file or directory (2)");
}

TEST_F(LoggingTest, FatalLineCallsTheAssertHandlerAndReturns) {
  // The handler is a plain function pointer, so its lambda cannot capture; a static is reachable
  // without that. It outlives the test, hence the clear before use in case the test is repeated.
  static std::string asserted;
  asserted.clear();
  logging::SetLogAssertHandler([](const std::string& line) { asserted = line; });
  ScopedLogCapture capture;
  LOG(FATAL) << "InitCommonControls failed";
  EXPECT_NE(asserted.find(":FATAL:"), std::string::npos);
  EXPECT_NE(asserted.find("InitCommonControls failed"), std::string::npos);
}

#if defined(NDEBUG)
TEST_F(LoggingTest, ReleaseBuildChecksAreOffUnlessEnabled) {
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_SYSTEM_DEBUG_LOG;
  // Default settings turn off the debug checks that SetUp enabled. Neither DCHECK then evaluates
  // its operand, so only the CHECK increments, giving 1, and its failure is the single line.
  logging::InitLogging(settings);
  ScopedLogCapture capture;
  int evaluations = 0;
  DCHECK(++evaluations == 5);
  DCHECK_EQ(++evaluations, 5);
  CHECK(++evaluations == 5);
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(capture.lines().size(), 1u);
}
#endif

TEST_F(LoggingTest, FileIsAppendedToOrReplacedAsAsked) {
  const std::string path = TempPath("append");
  {
    // The inner scope closes the stream, so the old line is on disk before InitLogging opens the
    // file.
    std::ofstream old(path);
    old << "old line\n";
  }
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_FILE;
  settings.log_file = path;
  settings.delete_old = logging::APPEND_TO_OLD_LOG_FILE;
  ASSERT_TRUE(logging::InitLogging(settings));
  LOG(INFO) << "first";
  logging::CloseLogFile();
  LOG(INFO) << "not in the file";
  std::string text = ReadFile(path);
  // rfind with position 0 matches only at the start: the old line must come first, with the new
  // line's bracket straight after it.
  EXPECT_EQ(text.rfind("old line\n[", 0), 0u) << text;
  EXPECT_NE(text.find("] first\n"), std::string::npos);
  EXPECT_EQ(text.find("not in the file"), std::string::npos);

  settings.delete_old = logging::DELETE_OLD_LOG_FILE;
  ASSERT_TRUE(logging::InitLogging(settings));
  LOG(INFO) << "second";
  logging::CloseLogFile();
  text = ReadFile(path);
  EXPECT_EQ(text.find("old line"), std::string::npos);
  EXPECT_EQ(text.find("first"), std::string::npos);
  EXPECT_NE(text.find("] second\n"), std::string::npos);
  std::remove(path.c_str());
}

TEST_F(LoggingTest, UnopenableFileIsReported) {
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_ALL;
  settings.log_file = "/nonexistent-folder/tovani.log";
  EXPECT_FALSE(logging::InitLogging(settings));
}

TEST_F(LoggingTest, LinesOfManyThreadsStayWhole) {
  const std::string path = TempPath("threads");
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_FILE;
  settings.log_file = path;
  settings.delete_old = logging::DELETE_OLD_LOG_FILE;
  ASSERT_TRUE(logging::InitLogging(settings));
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LOG(INFO) << "thread " << t << " line " << i << " end";
    });
  }
  // All writers must finish before the file is closed, or their remaining lines would miss it.
  for (auto& thread : threads) thread.join();
  logging::CloseLogFile();

  std::ifstream in(path);
  // getline strips the newline, so the pattern has none. A single \d for the thread is enough for
  // up to ten threads.
  std::regex format(R"(\[\d{4}/\d{6}:INFO:logging_unittest\.cc\(\d+\)\] thread \d line \d+ end)");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count)
    ASSERT_TRUE(std::regex_match(line, format)) << line;
  // Torn lines fail the pattern, lost ones fail this total of 4 * 200 = 800.
  EXPECT_EQ(count, kThreads * kLines);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace base
