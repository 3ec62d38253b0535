// Crash dumps of the service from real processes. Each dump is judged by llvm's obj2yaml
// (through the crash library's summary script) and by lldb-14 reading it as a core file;
// the report records and log lines are read from the files the process wrote.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>

#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"
#include "platform/crash/test_child/dump_judges.h"
#include "testing/service_harness/plugin_channel_peer.h"
#include "testing/service_harness/scoped_service_folders.h"
#include "testing/service_harness/service_process.h"

// POSIX leaves this declaration to the program; Child copies its environment from here.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using service_harness::ReadFile;

// One program run with this process's environment plus `extra`, stdout and stderr to files.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
        const std::string& output_prefix)
      : stdout_path_(output_prefix + ".out"), stderr_path_(output_prefix + ".err") {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // A variable that `extra` also names is left out, so the child sees one value for it and not
      // the inherited one beside the new one.
      if (!extra.count(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : extra) env_strings.push_back(name + "=" + value);
    std::vector<char*> env;
    // Pointers are taken only now that env_strings has its final size: a later push_back could
    // move the strings and leave the pointers dangling.
    for (std::string& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child, on descriptors 1 and 2, so the test's own output stays
    // where it is. Two files keep the "ready" line apart from the debug output that Stderr()
    // returns.
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // args[0] is taken as a path, with no search through PATH. After a failed spawn, pid_ is -1
    // and the destructor has nothing to end.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    // Without the check on pid_, kill(-1) would signal every process this user may signal. Once
    // Wait() has reaped the child, its number may belong to another process, hence ended_.
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  // The wait status once the child ended; nothing after the bound of a service's steps.
  std::optional<int> Wait() {
    const auto give_up = std::chrono::steady_clock::now() + service_harness::kServiceWait;
    do {
      int status = 0;
      // WNOHANG makes waitpid return 0 while the child still runs, so the loop looks again every
      // 10 ms, and at least once in all.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return status;
      }
      ::poll(nullptr, 0, 10);
    } while (std::chrono::steady_clock::now() < give_up);
    // The child is still running at this point; the destructor kills and reaps it.
    return std::nullopt;
  }
  std::string Stdout() const { return ReadFile(stdout_path_); }
  std::string Stderr() const { return ReadFile(stderr_path_); }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string stdout_path_;
  std::string stderr_path_;
};

class CrashDumpTest : public ::testing::Test {
 protected:
  std::string DumpFolder() const { return folders_.app_data() + "/Dravu/Sorvetil/dump"; }
  std::string LogPath() const { return folders_.log_path(); }
  std::string ReportPath() const { return folders_.app_data() + "/report.jsonl"; }
  // Tells the child where to write its report records, which ReportedDumps() reads back from the
  // same path.
  std::map<std::string, std::string> Env() const { return {{"SORVETIL_REPORT_LOG", ReportPath()}}; }

  std::vector<std::string> Dumps() const {
    std::vector<std::string> dumps;
    std::error_code ignored;
    // With an error code, a folder that is missing or is no folder gives the end iterator, so the
    // list is empty and nothing is thrown.
    for (const auto& entry : fs::directory_iterator(DumpFolder(), ignored))
      dumps.push_back(entry.path().string());
    return dumps;
  }

  // The one dump of the run: a new GUID as its name, judged by both outside tools.
  std::string ExpectOneJudgedDump(int code, std::optional<std::uint32_t> flags) {
    const std::vector<std::string> dumps = Dumps();
    EXPECT_EQ(dumps.size(), 1u);
    // A function that returns a value cannot use ASSERT, so it gives back an empty path, which
    // then fails the callers' comparisons too.
    if (dumps.size() != 1) return "";
    const std::string dump = dumps[0];
    // The fixed 4 is the version of a random GUID and [89ab] its variant; the hex digits must be
    // lower case.
    static const std::regex guid(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp");
    EXPECT_TRUE(std::regex_match(fs::path(dump).filename().string(), guid)) << dump;
    const crash::testing::DumpSummary summary(dump);
    EXPECT_TRUE(summary.parsed()) << summary.Get("obj2yaml_error");
    EXPECT_EQ(summary.Get("arch"), "AMD64");
    EXPECT_EQ(summary.Get("platform"), "Linux");
    EXPECT_EQ(summary.Get("exception_code"), std::to_string(code));
    // The flags are the signal's si_code: 0 (SI_USER) for a kill() from outside, 1 (SEGV_MAPERR)
    // for an address that is not mapped. Without a value they are not checked.
    if (flags) {
      EXPECT_EQ(summary.Get("exception_flags"), std::to_string(static_cast<int>(*flags)));
    }
    EXPECT_EQ(summary.Get("exception_thread_listed"), "1");
    return dump;
  }

  // The report records of ReportDump, as python3's json module reads them: their paths.
  std::vector<std::string> ReportedDumps() const {
    int status = -1;
    // Records of other calls are passed over. The file has to exist even where no dump is
    // expected, because open() on a missing one ends python3 with an error status. The closing #
    // makes the shell ignore whatever follows it on that line.
    const std::string out = base::testing::RunToolOnInput(
        "python3 -c 'import json, sys\n"
        "for line in open(sys.argv[1]):\n"
        "  record = json.loads(line)\n"
        "  if record[\"call\"] == \"DURavozu::ReportDump\": print(record[\"path\"])' '" +
            ReportPath() + "' #",
        "", &status);
    EXPECT_EQ(status, 0) << "every record is JSON";
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    return paths;
  }

  // The log lines that name a dump, without their prefixes.
  std::vector<std::string> DumpLogLines(const std::string& text) const {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // The prefix ends at the first "] ", so "[...] DumpFile=/a.dmp" gives "DumpFile=/a.dmp".
      // Lines without that mark are skipped, and rfind with position 0 tests only the start of the
      // message.
      const auto end = line.find("] ");
      if (end == std::string::npos) continue;
      const std::string message = line.substr(end + 2);
      if (message.rfind("DumpFile=", 0) == 0 || message.rfind("ex_info:", 0) == 0)
        found.push_back(message);
    }
    return found;
  }

  // When the dump says it was written, as file(1) reads its header: seconds since 1970, or
  // -1 when the tool shows no time.
  static int64_t DumpTime(const std::string& dump) {
    EXPECT_TRUE(base::testing::HaveTool("file")) << base::testing::MissingToolText("file");
    int status = -1;
    // Under TZ=UTC the tool prints the time in UTC, which timegm below turns back into seconds
    // without the machine's time zone coming in.
    const std::string out = base::testing::RunToolOnInput("TZ=UTC file -b '" + dump + "'", "", &status);
    std::smatch found;
    // The day may be padded with a second space, as in "Jan  5", hence the " +" before it.
    static const std::regex date(", ([A-Z][a-z]{2} [A-Z][a-z]{2} +[0-9]+ [0-9:]{8} [0-9]{4}),");
    if (status != 0 || !std::regex_search(out, found, date)) {
      ADD_FAILURE() << "file(1) read " << out;
      return -1;
    }
    std::tm when = {};
    std::istringstream(found[1].str()) >> std::get_time(&when, "%a %b %d %H:%M:%S %Y");
    return static_cast<int64_t>(::timegm(&when));
  }

  // gtest makes a new fixture for each test, so the tests share no folders and one dump can be
  // demanded exactly. A Child is local to the test body and so is gone before the folders are.
  service_harness::ScopedServiceFolders folders_;
};

// The peer comes first because its channel id goes on the command line, and so it also outlives
// the service. The signal waits for the connection, since one sent during start-up could arrive
// before the handler is in place.
TEST_F(CrashDumpTest, KillSegvOfTheRunningServiceDumpsReportsLogsAndEndsBySignal) {
  service_harness::PluginChannelPeer plugin;
  Child tovani({TOVANI_PROGRAM, "--channel_id=" + plugin.channel_id()}, Env(),
               folders_.app_data() + "/tovani");
  ASSERT_TRUE(plugin.WaitForConnected(service_harness::kServiceWait));
  ASSERT_EQ(::kill(tovani.pid(), SIGSEGV), 0);
  const std::optional<int> status = tovani.Wait();
  ASSERT_TRUE(status);
  // The handler must not swallow the fault: the parent still has to see a death by SIGSEGV and not
  // an ordinary exit.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;

  const std::string dump = ExpectOneJudgedDump(SIGSEGV, SI_USER);
  // Comparing whole lists also catches a second record, or one that names another file.
  EXPECT_EQ(ReportedDumps(), std::vector<std::string>{dump});
  EXPECT_EQ(DumpLogLines(ReadFile(LogPath())),
            (std::vector<std::string>{"DumpFile=" + dump, "ex_info:ExceptionCode=11",
                                      "ex_info:ExceptionFlags=0"}));
  const std::string lldb = crash::testing::RunLldb(dump, {"thread list"});
  EXPECT_NE(lldb.find("stop reason = signal SIGSEGV"), std::string::npos) << lldb;
}

// The dump carries the time of its fault, which file(1) reads from the header: between the
// start of the child and its end (to the second).
TEST_F(CrashDumpTest, ARealFaultIsDumpedWithItsCodeAndTime) {
  // Both clock readings enclose the child's whole life. They are whole seconds like the time in
  // the dump, so a fault within the starting second gives equal values and the bounds include
  // them.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  Child child({CRASH_DUMP_CHILD, "fault"}, Env(), folders_.app_data() + "/child");
  const std::optional<int> status = child.Wait();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
  const std::string dump = ExpectOneJudgedDump(SIGSEGV, SEGV_MAPERR);
  const int64_t written = DumpTime(dump);
  EXPECT_GE(written, before);
  EXPECT_LE(written, after);
  EXPECT_EQ(ReportedDumps(), std::vector<std::string>{dump});
  EXPECT_EQ(DumpLogLines(ReadFile(LogPath())),
            (std::vector<std::string>{"DumpFile=" + dump, "ex_info:ExceptionCode=11",
                                      "ex_info:ExceptionFlags=1"}));
  EXPECT_NE(crash::testing::RunLldb(dump, {"thread list"}).find("stop reason = signal SIGSEGV"),
            std::string::npos);
}

// The child faults only once its other thread sleeps in the log write with the lock held. A
// handler that waited for that lock would never finish, and Wait() would come back empty.
TEST_F(CrashDumpTest, AFaultWhileTheLogLockIsHeldStillDumpsAndEnds) {
  // The log file is a pipe that this test holds open and never reads.
  fs::create_directories(folders_.app_data() + "/Dravu/Sorvetil");
  ASSERT_EQ(::mkfifo(LogPath().c_str(), 0600), 0);
  // O_NONBLOCK lets this open return before there is a writer, and with a reader present the
  // child's own open for writing does not block either.
  const int reader = ::open(LogPath().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Child child({CRASH_DUMP_CHILD, "fault-in-logging"}, Env(), folders_.app_data() + "/child");
  // The wait has to come before the close: with no reader left, the blocked write would fail and
  // release the lock, and the case under test would be gone.
  const std::optional<int> status = child.Wait();
  ::close(reader);
  ASSERT_TRUE(status) << "the handler waited for the log lock";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV) << *status;
  const std::string dump = ExpectOneJudgedDump(SIGSEGV, SEGV_MAPERR);
  EXPECT_EQ(ReportedDumps(), std::vector<std::string>{dump});
  // The file's lock was busy; the lines still reached the debug output.
  EXPECT_EQ(DumpLogLines(child.Stderr()),
            (std::vector<std::string>{"DumpFile=" + dump, "ex_info:ExceptionCode=11",
                                      "ex_info:ExceptionFlags=1"}));
}

// No signal is involved here, so the process exits by itself with 1. The dump is judged without
// ExpectOneJudgedDump, which asks for an exception code and thread.
TEST_F(CrashDumpTest, TheRuntimeFaultPathDumpsAndExitsWithOne) {
  Child child({CRASH_DUMP_CHILD, "runtime-fault"}, Env(), folders_.app_data() + "/child");
  const std::optional<int> status = child.Wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  const std::vector<std::string> dumps = Dumps();
  ASSERT_EQ(dumps.size(), 1u);
  const crash::testing::DumpSummary summary(dumps[0]);
  EXPECT_TRUE(summary.parsed()) << summary.Get("obj2yaml_error");
  EXPECT_EQ(summary.Get("arch"), "AMD64");
  EXPECT_EQ(ReportedDumps(), dumps);
  EXPECT_EQ(DumpLogLines(ReadFile(LogPath())), std::vector<std::string>{"DumpFile=" + dumps[0]})
      << "a dump asked for has no fault to describe";
}

TEST_F(CrashDumpTest, WithoutADumpFolderTheServiceRunsWithoutHandler) {
  // A file where the dump folder belongs.
  fs::create_directories(folders_.app_data() + "/Dravu/Sorvetil");
  // A plain file under this name keeps the folder from being created or opened; its content is
  // checked at the end to show that it was left alone.
  std::ofstream(DumpFolder()) << "not a folder";
  service_harness::PluginChannelPeer plugin;
  Child tovani({TOVANI_PROGRAM, "--channel_id=" + plugin.channel_id()}, Env(),
               folders_.app_data() + "/tovani");
  ASSERT_TRUE(plugin.WaitForConnected(service_harness::kServiceWait)) << "the service runs";
  ASSERT_EQ(::kill(tovani.pid(), SIGSEGV), 0);
  const std::optional<int> status = tovani.Wait();
  ASSERT_TRUE(status);
  // With no handler installed, the signal's default action ends the process, so the status is the
  // same as after a dump.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);
  EXPECT_EQ(ReadFile(DumpFolder()), "not a folder");
  EXPECT_TRUE(ReportedDumps().empty());
  EXPECT_TRUE(DumpLogLines(ReadFile(LogPath())).empty());
}

// Unlike the test above, the folder exists at start-up and vanishes only before the fault, so it
// is the writing of the dump that fails.
TEST_F(CrashDumpTest, ADumpThatCannotBeWrittenIsNeitherReportedNorLogged) {
  service_harness::PluginChannelPeer plugin;
  Child tovani({TOVANI_PROGRAM, "--channel_id=" + plugin.channel_id()}, Env(),
               folders_.app_data() + "/tovani");
  ASSERT_TRUE(plugin.WaitForConnected(service_harness::kServiceWait));
  ASSERT_TRUE(fs::is_directory(DumpFolder()));
  // fs::remove takes away a directory only when it is empty and throws otherwise, so this also
  // shows that no dump was there before the signal.
  fs::remove(DumpFolder());
  ASSERT_EQ(::kill(tovani.pid(), SIGSEGV), 0);
  const std::optional<int> status = tovani.Wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV);
  // The folder must not be made anew at the time of the fault, and neither the report nor the log
  // may name a dump that does not exist.
  EXPECT_FALSE(fs::exists(DumpFolder()));
  EXPECT_TRUE(ReportedDumps().empty());
  EXPECT_TRUE(DumpLogLines(ReadFile(LogPath())).empty());
}

}  // namespace
