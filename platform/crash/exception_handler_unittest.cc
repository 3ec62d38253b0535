/*
 * Tests the crash handler mostly from outside: a child process runs a named scenario, and its exit
 * status, the events it reported, the files in the dump folder and what obj2yaml and lldb read
 * from the dump must all tell the same story. The base fixture supplies an empty dump folder and
 * the shared checks; the fixture derived from it adds a copied module for a host that has a signal
 * handler of its own. The last test needs no child: it installs the handler in the test process
 * and compares signal actions and the alternate stack before, during and after.
 */
#include "platform/crash/exception_handler.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"
#include "platform/crash/test_child/crash_child.h"
#include "platform/crash/test_child/dump_judges.h"

namespace crash {
namespace {

using testing::CrashChild;
using testing::DumpSummary;
using testing::ParseDumpEvent;
using testing::RunLldb;

// A folder that cannot be opened gives the same empty list as an empty one, so the test whose dump
// folder is removed asks PathExists as well.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

class CrashDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing tool shows up as
    // that and not as a dump nobody could read.
    for (const char* tool : {"obj2yaml-14", "lldb-14", "python3"})
      ASSERT_TRUE(base::testing::HaveTool(tool)) << base::testing::MissingToolText(tool);
    NewFolders();
  }

  // A fresh temporary folder with an empty dump folder in it.
  void NewFolders() {
    // The call from SetUp has no earlier folder to drop. Tests that loop over cases call this
    // again for each one, because ExpectOneDump counts every file in the folder and would count
    // the dumps of earlier cases too.
    temp_.Delete();
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    folder_ = temp_.GetPath().Append("dump").value();
    ASSERT_TRUE(base::CreateDirectory(base::FilePath(folder_)));
  }

  // The one dump the child wrote: its file is "<id>.dmp" for the id its callback was told,
  // and it is the only file in the folder. Returns its path.
  std::string ExpectOneDump(const CrashChild& child) {
    // The checks here are EXPECTs because gtest's ASSERT macros need a function returning void. A
    // wrong count returns an empty path instead, which callers test before they open the dump.
    const auto dump_events = child.EventsStartingWith("dump ");
    EXPECT_EQ(1u, dump_events.size());
    const std::vector<std::string> files = FolderEntries(folder_);
    EXPECT_EQ(1u, files.size());
    if (dump_events.size() != 1 || files.size() != 1)
      return std::string();
    const auto event = ParseDumpEvent(dump_events[0]);
    EXPECT_EQ("1", event.at("succeeded"));
    // The fixed 4 and the [89ab] mirror the two masks in MakeDumpId: byte 6 becomes 0x40 to 0x4f
    // and byte 8 becomes 0x80 to 0xbf.
    EXPECT_TRUE(std::regex_match(files[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                      "[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp")))
        << files[0];
    EXPECT_EQ(event.at("id") + ".dmp", files[0]);
    return folder_ + "/" + files[0];
  }

  // The threads `child` had when it faulted, as the kernel counted them; at least
  // `started`, those its scenario started itself.
  static std::string ThreadCount(const CrashChild& child, int started) {
    const auto counts = child.EventsStartingWith("threads ");
    EXPECT_EQ(1u, counts.size());
    if (counts.empty())
      return "<none>";
    EXPECT_LE(started, std::stoi(counts[0].substr(8)));
    return counts[0].substr(8);
  }

  // What obj2yaml shows of any dump of ours, whatever the fault.
  void ExpectWellFormed(const DumpSummary& summary, pid_t pid) {
    // This ASSERT ends only the helper; the calling test goes on with its own checks.
    ASSERT_TRUE(summary.parsed()) << summary.Get("obj2yaml_error");
    // Compared as one text, so the order of the streams counts as well as their presence: a stream
    // added to the writer or moved there needs a change here.
    EXPECT_EQ("ThreadList ModuleList MemoryList Exception SystemInfo LinuxProcStatus LinuxMaps",
              summary.Get("streams"));
    EXPECT_EQ("AMD64", summary.Get("arch"));
    EXPECT_EQ("Linux", summary.Get("platform"));
    EXPECT_EQ("1", summary.Get("exception_thread_listed"));
    EXPECT_EQ("1", summary.Get("exception_context_is_thread_context"));
    EXPECT_EQ("1", summary.Get("stacks_in_memory_list"));
    EXPECT_EQ(std::to_string(pid), summary.Get("status_pid"));
    const auto modules = summary.All("module");
    EXPECT_NE(std::find(modules.begin(), modules.end(), CRASH_TEST_CHILD), modules.end());
  }

  // Owns the folder on disk. `folder_` is just a path inside it and changes with each NewFolders,
  // so a dump path kept from an earlier case no longer leads to a file.
  base::ScopedTempDir temp_;
  std::string folder_;
};

// One row of the fault table: the scenario to run and what the callback, the dump and lldb must
// each say about it.
struct FaultCase {
  const char* scenario;
  int signal_number;
  int signal_code;  // si_code the kernel (or abort) gives that fault
  const char* lldb_stop_reason;
};

TEST_F(CrashDumpTest, EveryFaultSignalLeavesOneDumpAndEndsTheProcessByIt) {
  // The codes are compared as signed text. SI_TKILL is -6, which ExceptionInformation holds in an
  // unsigned field, yet "-6" is what the event and the dump summary must show.
  const FaultCase cases[] = {
      {"segv", SIGSEGV, SEGV_MAPERR, "stop reason = signal SIGSEGV"},
      {"abort", SIGABRT, SI_TKILL, "stop reason = signal SIGABRT"},
      {"fpe", SIGFPE, FPE_INTDIV, "stop reason = signal SIGFPE"},
      {"ill", SIGILL, ILL_ILLOPN, "stop reason = signal SIGILL"},
      {"bus", SIGBUS, BUS_ADRERR, "stop reason = signal SIGBUS"},
      {"trap", SIGTRAP, SI_KERNEL, "stop reason = signal SIGTRAP"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.scenario);
    NewFolders();
    CrashChild child(c.scenario, folder_);
    ASSERT_TRUE(child.started());
    // Death by a signal is expected as 128 plus its number: 139 for SIGSEGV (11), 134 for SIGABRT
    // (6).
    EXPECT_EQ(128 + c.signal_number, child.Finish());
    // A second Install while the first handler lives must fail on `g_installed`, and the child has
    // to report that exactly once.
    EXPECT_EQ(1u, child.EventsStartingWith("second install refused").size());
    const std::string dump = ExpectOneDump(child);
    ASSERT_FALSE(dump.empty());
    const auto event = ParseDumpEvent(child.EventsStartingWith("dump ")[0]);
    EXPECT_EQ(std::to_string(c.signal_number), event.at("code"));
    EXPECT_EQ(std::to_string(c.signal_code), event.at("flags"));
    EXPECT_EQ(std::to_string(child.pid()), event.at("tid"));  // the main thread faulted

    const DumpSummary summary(dump);
    ExpectWellFormed(summary, child.pid());
    EXPECT_EQ(std::to_string(c.signal_number), summary.Get("exception_code"));
    EXPECT_EQ(std::to_string(c.signal_code), summary.Get("exception_flags"));
    // No fixed address is expected, since for SIGFPE and SIGILL it is that of the faulting
    // instruction and depends on where the code was loaded. The callback and the dump must agree
    // on it.
    EXPECT_EQ(event.at("address"), summary.Get("exception_address"));
    EXPECT_EQ(std::to_string(child.pid()), summary.Get("exception_thread"));
    EXPECT_NE(std::string::npos, RunLldb(dump, {"thread list"}).find(c.lldb_stop_reason));
  }
}

TEST_F(CrashDumpTest, DumpHoldsEveryThreadWithItsRegistersAndStack) {
  CrashChild child("segv", folder_);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  const std::string dump = ExpectOneDump(child);
  ASSERT_FALSE(dump.empty());
  const DumpSummary summary(dump);
  ExpectWellFormed(summary, child.pid());
  // The faulting thread, two asleep in the kernel and one spinning (and any a sanitizer's
  // runtime started).
  EXPECT_EQ(ThreadCount(child, 4), summary.Get("thread_count"));
  // The faulting thread must come first in the dump. The list is separated by spaces, so the text
  // up to the first space is its id.
  EXPECT_EQ(std::to_string(child.pid()), summary.Get("threads").substr(0, summary.Get("threads").find(' ')));
  EXPECT_EQ("0x0", summary.Get("exception_address"));
  EXPECT_EQ("0x123456789abcdef", summary.Get("xmm1_low"));
  const auto modules = summary.All("module");
  // This is where Debian-style x86-64 systems keep libc; on another layout the expected path has
  // to change.
  EXPECT_NE(std::find(modules.begin(), modules.end(), "/usr/lib/x86_64-linux-gnu/libc.so.6"),
            modules.end());

  // lldb unwinds every thread from its registers and stack to the function it stood in.
  const std::string all = RunLldb(dump, {"thread list", "bt all", "register read r12 r13 r14 r15"});
  EXPECT_NE(std::string::npos, all.find("stop reason = signal SIGSEGV")) << all;
  EXPECT_NE(std::string::npos, all.find("FaultHereWithMarkedRegisters")) << all;
  // lldb writes a frame as module`function, so the backtick ties the match to a frame in main
  // rather than to any text containing the word.
  EXPECT_NE(std::string::npos, all.find("`main")) << all;
  std::size_t waiting = 0;
  // The search resumes one character past each hit, so every mention counts: two sleeping workers,
  // two mentions.
  for (std::size_t at = all.find("WorkerWaitHere"); at != std::string::npos;
       at = all.find("WorkerWaitHere", at + 1)) {
    ++waiting;
  }
  EXPECT_EQ(2u, waiting) << all;
  // Each register has a value of its own, so registers swapped or shifted in the dump would show.
  // No thread is selected first: lldb must pick the faulting one by itself.
  for (const char* value : {"r12 = 0x1200c0ffee001212", "r13 = 0x1300c0ffee001313",
                            "r14 = 0x1400c0ffee001414", "r15 = 0x1500c0ffee001515"}) {
    EXPECT_NE(std::string::npos, all.find(value)) << value << "\n" << all;
  }
  // The spinning thread's registers were read while it ran: only a stop from outside sees
  // its marked r13.
  const std::smatch spinning = [&all] {
    // The match holds iterators into the searched text, so the lambda takes `all` by reference.
    // With a copy they would dangle by the time spinning[1] is read.
    std::smatch match;
    // [^\n]* keeps the match on one line, so the number and the function belong to the same
    // thread. The group captures lldb's own thread index, which "thread select" takes, not the
    // tid.
    std::regex_search(all, match, std::regex("thread #([0-9]+): tid = [0-9]+, [^\n]*WorkerSpinHere"));
    return match;
  }();
  ASSERT_FALSE(spinning.empty()) << all;
  const std::string spin = RunLldb(dump, {"thread select " + spinning[1].str(), "register read r13"});
  EXPECT_NE(std::string::npos, spin.find("r13 = 0x3300c0ffee003333")) << spin;
}

TEST_F(CrashDumpTest, SegvSentFromOutsideIsDumpedAsSent) {
  CrashChild child("kill", folder_);
  // The signal must not be sent before the child says it is ready: with no handler in place yet,
  // it would end the child without a dump.
  ASSERT_TRUE(child.WaitForEvent("ready"));
  ASSERT_EQ(0, ::kill(child.pid(), SIGSEGV));
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  const std::string dump = ExpectOneDump(child);
  ASSERT_FALSE(dump.empty());
  const auto event = ParseDumpEvent(child.EventsStartingWith("dump ")[0]);
  EXPECT_EQ("11", event.at("code"));
  // SI_USER is 0, and HandleFault takes si_addr only for codes above 0, so the address stays at
  // its initial value.
  EXPECT_EQ(std::to_string(SI_USER), event.at("flags"));
  EXPECT_EQ("0x0", event.at("address"));  // a sent signal has no fault address
  const DumpSummary summary(dump);
  ExpectWellFormed(summary, child.pid());
  EXPECT_EQ("11", summary.Get("exception_code"));
  EXPECT_EQ(ThreadCount(child, 3), summary.Get("thread_count"));
  EXPECT_NE(std::string::npos,
            RunLldb(dump, {"thread list"}).find("stop reason = signal SIGSEGV"));
}

// With the thread's stack used up, the kernel has no room there for the signal frame. Without the
// alternate stack the child would still end by SIGSEGV, so it is the dump and not the exit status
// that proves the handler ran.
TEST_F(CrashDumpTest, StackOverflowIsDumpedFromTheAlternateStack) {
  CrashChild child("stack_overflow", folder_);
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  const std::string dump = ExpectOneDump(child);
  ASSERT_FALSE(dump.empty());
  const DumpSummary summary(dump);
  ExpectWellFormed(summary, child.pid());
  // Three frames are enough to find the recursing function; a full backtrace would run through the
  // whole overflowed stack.
  EXPECT_NE(std::string::npos, RunLldb(dump, {"bt 3"}).find("OverflowStackHere"));
}

TEST_F(CrashDumpTest, FaultOnAnotherThreadNamesThatThread) {
  CrashChild child("worker_segv", folder_);
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  const auto workers = child.EventsStartingWith("worker ");
  ASSERT_EQ(1u, workers.size());
  // "worker " is 7 characters long; the rest is the thread id, kept as text because it is only
  // compared with and searched for in text.
  const std::string worker_tid = workers[0].substr(7);
  const std::string dump = ExpectOneDump(child);
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ(worker_tid, ParseDumpEvent(child.EventsStartingWith("dump ")[0]).at("tid"));
  const DumpSummary summary(dump);
  ExpectWellFormed(summary, child.pid());
  EXPECT_EQ(worker_tid, summary.Get("exception_thread"));
  EXPECT_EQ(ThreadCount(child, 2), summary.Get("thread_count"));  // main waits in join
  const std::string threads = RunLldb(dump, {"thread list"});
  // The asterisk marks the thread lldb selected, so the worker must be both first in the list and
  // the selected one, although main is the older thread.
  EXPECT_NE(std::string::npos, threads.find("* thread #1: tid = " + worker_tid)) << threads;
}

// The first thread to take `g_dumping_thread` writes the dump and, once its fault counts as
// handled, keeps the slot until the process ends. The others sleep in AcquireDumpSlot and never
// start a second dump. Several rounds give the race different chances to fall out.
TEST_F(CrashDumpTest, ThreadsFaultingTogetherLeaveOneDump) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    NewFolders();
    CrashChild child("together", folder_);
    EXPECT_EQ(128 + SIGSEGV, child.Finish());
    const std::string dump = ExpectOneDump(child);
    ASSERT_FALSE(dump.empty());
    const DumpSummary summary(dump);
    ExpectWellFormed(summary, child.pid());
    EXPECT_EQ(ThreadCount(child, 5), summary.Get("thread_count"));
  }
}

// A writer that runs past kDumpWriterTimeoutMs is killed and its file removed, so a dump that
// takes too long with this many threads shows up here as no dump at all.
TEST_F(CrashDumpTest, ProcessWithHundredsOfThreadsIsDumpedWhole) {
  CrashChild child("many_threads", folder_);
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  const std::string dump = ExpectOneDump(child);
  ASSERT_FALSE(dump.empty());
  const DumpSummary summary(dump);
  ExpectWellFormed(summary, child.pid());
  EXPECT_EQ(ThreadCount(child, 302), summary.Get("thread_count"));
}

// The lock's holder is the very thread running the callback, so waiting for it would never end;
// the callback has to try it and report it busy. Report runs after WriteDump, which is why the
// dump is whole regardless.
TEST_F(CrashDumpTest, CallbackThatFindsALockHeldByTheCrashedThreadStillEnds) {
  CrashChild child("lock_held", folder_);
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  EXPECT_EQ(1u, child.EventsStartingWith("lock busy").size());
  EXPECT_FALSE(ExpectOneDump(child).empty());
}

// Opening the dump file creates no folders, so the writer exits with 1 and WriteDump answers
// false. The callback is called all the same and learns of the failure through `succeeded`.
TEST_F(CrashDumpTest, DumpFolderRemovedAfterInstallWritesNothingAndStillEnds) {
  CrashChild child("folder_gone", folder_);
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  const auto dumps = child.EventsStartingWith("dump ");
  ASSERT_EQ(1u, dumps.size());
  EXPECT_EQ("0", ParseDumpEvent(dumps[0]).at("succeeded"));
  EXPECT_FALSE(base::PathExists(base::FilePath(folder_)));
  // The parent folder is checked too, so a file written beside the missing folder would be
  // noticed.
  EXPECT_TRUE(FolderEntries(temp_.GetPath().value()).empty());
}

// A refusing filter makes HandleFault return before an id is drawn or the callback is called.
// PassOn then puts the found actions back and raises the signal again, which ends the child.
TEST_F(CrashDumpTest, FilterThatRefusesLeavesTheFaultToTheDefaultAction) {
  CrashChild child("filtered", folder_);
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  EXPECT_TRUE(child.EventsStartingWith("dump ").empty());
  EXPECT_TRUE(FolderEntries(folder_).empty());
}

// The exit status is the same as for a dumped crash, so the missing event and the empty folder are
// what show that the handler is gone.
TEST_F(CrashDumpTest, UninstalledHandlerLeavesTheDefaultAction) {
  CrashChild child("uninstalled", folder_);
  EXPECT_EQ(128 + SIGSEGV, child.Finish());
  EXPECT_TRUE(child.EventsStartingWith("dump ").empty());
  EXPECT_TRUE(FolderEntries(folder_).empty());
}

// Asking twice also checks that WriteMinidump gives the slot back: a thread that still held it
// would get false from AcquireDumpSlot the second time.
TEST_F(CrashDumpTest, DumpOnRequestLetsTheProcessGoOn) {
  CrashChild child("dump_now", folder_);
  EXPECT_EQ(0, child.Finish());
  EXPECT_EQ(2u, child.EventsStartingWith("written 1").size());
  const auto dumps = child.EventsStartingWith("dump ");
  ASSERT_EQ(2u, dumps.size());
  const std::vector<std::string> files = FolderEntries(folder_);
  ASSERT_EQ(2u, files.size());
  for (const std::string& dump_event : dumps) {
    const auto event = ParseDumpEvent(dump_event);
    EXPECT_EQ("1", event.at("succeeded"));
    EXPECT_EQ(0u, event.count("code"));  // no fault to tell of
    const std::string dump = folder_ + "/" + event.at("id") + ".dmp";
    const DumpSummary summary(dump);
    ExpectWellFormed(summary, child.pid());
    // A requested dump carries 0xffffffff, 4294967295 as text, where a fault's dump carries the
    // signal number.
    EXPECT_EQ(std::to_string(0xffffffffu), summary.Get("exception_code"));
    EXPECT_EQ(std::to_string(child.pid()), summary.Get("exception_thread"));
    const std::string threads = RunLldb(dump, {"thread list"});
    EXPECT_NE(std::string::npos, threads.find("tid = " + std::to_string(child.pid()))) << threads;
    EXPECT_EQ(std::string::npos, threads.find("stop reason = signal")) << threads;
  }
}

// A plug-in's handler in a browser-like host that handles SIGSEGV itself (it records the
// signal and exits with 3).
class ChainingTest : public CrashDumpTest {
 protected:
  void SetUp() override {
    // Must come first: it creates `temp_`, in which the module's folder is made.
    CrashDumpTest::SetUp();
    // Loaded from a path with spaces and non-ASCII letters, which the module list keeps.
    const base::FilePath folder = temp_.GetPath().Append("modulé дир");
    // Lies beside the dump folder, not in it, so the copied module is never counted as a dump.
    // Calling NewFolders in a test of this class would delete the copy along with the rest of
    // `temp_`.
    ASSERT_TRUE(base::CreateDirectory(folder));
    module_ = folder.Append("crash test module.so").value();
    ASSERT_TRUE(base::CopyFile(base::FilePath(CRASH_TEST_MODULE), base::FilePath(module_)));
  }

  std::string module_;
};

TEST_F(ChainingTest, DumpThenTheHostsOwnHandlerDecides) {
  CrashChild child("chain", folder_, module_);
  // Exit code 3 means the host's handler had the last word. As the dump succeeded, that takes a
  // callback that answers false; with true, the default action would end the child with 139.
  EXPECT_EQ(3, child.Finish());
  ASSERT_EQ(1u, child.EventsStartingWith("module installed").size());
  const std::string dump = ExpectOneDump(child);
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ("11", ParseDumpEvent(child.EventsStartingWith("dump ")[0]).at("code"));
  // Comparing whole lists also proves that the host's handler ran just once. Code 1 is
  // SEGV_MAPERR, the detail of the original fault.
  EXPECT_EQ(std::vector<std::string>{"host signal=11 code=1"}, child.EventsStartingWith("host "));
  const DumpSummary summary(dump);
  ExpectWellFormed(summary, child.pid());
  const auto modules = summary.All("module");
  EXPECT_NE(std::find(modules.begin(), modules.end(), module_), modules.end());
}

// RaiseAgain queues the signal with its original siginfo, so the host still sees SI_USER (0). Sent
// again by a plain tgkill, it would arrive as SI_TKILL (-6).
TEST_F(ChainingTest, HostsHandlerGetsASentSignalAsItWasSent) {
  CrashChild child("chain_kill", folder_, module_);
  ASSERT_TRUE(child.WaitForEvent("ready"));
  ASSERT_EQ(0, ::kill(child.pid(), SIGSEGV));
  EXPECT_EQ(3, child.Finish());
  EXPECT_FALSE(ExpectOneDump(child).empty());
  EXPECT_EQ(std::vector<std::string>{"host signal=11 code=" + std::to_string(SI_USER)},
            child.EventsStartingWith("host "));
}

// An action still pointing into the unloaded module would make the kernel jump to unmapped code.
// Exit code 3 shows that uninstalling put the host's handler back first.
TEST_F(ChainingTest, UnloadedModuleLeavesNoHandlerBehind) {
  CrashChild child("chain_unloaded", folder_, module_);
  EXPECT_EQ(3, child.Finish());
  EXPECT_EQ(1u, child.EventsStartingWith("module unloaded").size());
  EXPECT_EQ(std::vector<std::string>{"host signal=11 code=1"}, child.EventsStartingWith("host "));
  EXPECT_TRUE(child.EventsStartingWith("dump ").empty());
  EXPECT_TRUE(FolderEntries(folder_).empty());
}

// Installing in this very process: the actions of the six signals and the alternate stack
// are ours while the handler lives, and what was there before afterwards.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

// Only the kernel's 64 signals: the library's set is larger, and the rest is left unset.
bool SameSignals(const sigset_t& a, const sigset_t& b) {
  for (int signal_number = 1; signal_number <= 64; ++signal_number) {
    if (sigismember(&a, signal_number) != sigismember(&b, signal_number))
      return false;
  }
  return true;
}

// The library adds its own return trampoline flag when it sets an action; it is no part of
// what the caller chose.
constexpr int kRestorerFlag = 0x04000000;

// The default and the ignoring action have no mask to speak of (a sanitizer's runtime
// reports one of its own for them).
bool SameAction(const struct sigaction& a, const struct sigaction& b) {
  // One default or ignoring side is enough to get here; against a real handler the pointers differ
  // and the answer is false. On Linux sa_handler and sa_sigaction share storage, so this test also
  // works for SA_SIGINFO actions.
  if (a.sa_handler == SIG_DFL || a.sa_handler == SIG_IGN)
    return a.sa_handler == b.sa_handler;
  return a.sa_sigaction == b.sa_sigaction &&
         (a.sa_flags & ~kRestorerFlag) == (b.sa_flags & ~kRestorerFlag) &&
         SameSignals(a.sa_mask, b.sa_mask);
}

// Only its address matters, as an action that is not ours; the test never raises the signal it is
// set for.
void OtherHandler(int, siginfo_t*, void*) {}

TEST(ExceptionHandlerTest, InstallTakesTheSignalsAndUninstallGivesThemBack) {
  struct sigaction before[6];
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(0, sigaction(kFaultSignals[i], nullptr, &before[i]));
  stack_t stack_before;
  ASSERT_EQ(0, sigaltstack(nullptr, &stack_before));

  // These three are turned down before Install claims `g_installed`, so the valid call after them
  // can still succeed. 5000 characters exceed kMaxFolderLength, which is 3000.
  EXPECT_EQ(nullptr, ExceptionHandler::Install("", nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, ExceptionHandler::Install(std::string(5000, 'a'), nullptr, nullptr, nullptr));
  // The explicit length keeps the NUL inside the string; without it the text would end at "a", a
  // name Install accepts.
  EXPECT_EQ(nullptr, ExceptionHandler::Install(std::string("a\0b", 3), nullptr, nullptr, nullptr));
  // Install looks only at the text of the folder name, so one that does not exist is accepted.
  auto handler = ExceptionHandler::Install("/nonexistent/dumps", nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, handler);
  EXPECT_EQ("/nonexistent/dumps", handler->dump_folder());
  EXPECT_EQ(nullptr, ExceptionHandler::Install("/tmp", nullptr, nullptr, nullptr));
  for (int i = 0; i < 6; ++i) {
    struct sigaction now;
    ASSERT_EQ(0, sigaction(kFaultSignals[i], nullptr, &now));
    EXPECT_FALSE(SameAction(before[i], now)) << kFaultSignals[i];
    EXPECT_TRUE(now.sa_flags & SA_ONSTACK);
    EXPECT_TRUE(now.sa_flags & SA_SIGINFO);
  }
  stack_t stack_now;
  ASSERT_EQ(0, sigaltstack(nullptr, &stack_now));
  EXPECT_FALSE(stack_now.ss_flags & SS_DISABLE);  // ours, or the one the thread had
  if (!(stack_before.ss_flags & SS_DISABLE)) {
    EXPECT_EQ(stack_before.ss_sp, stack_now.ss_sp);
  }

  // An action set over ours after install stays when the handler goes.
  struct sigaction other;
  std::memset(&other, 0, sizeof(other));
  other.sa_sigaction = OtherHandler;
  other.sa_flags = SA_SIGINFO;
  sigemptyset(&other.sa_mask);
  ASSERT_EQ(0, sigaction(SIGTRAP, &other, nullptr));
  // The destructor finds OtherHandler in place for SIGTRAP and leaves it, while the other five
  // signals get their old actions back. It runs on the thread that installed the handler, as
  // RemoveAlternateStack requires before it takes the stack away.
  handler.reset();
  for (int i = 0; i < 6; ++i) {
    struct sigaction now;
    ASSERT_EQ(0, sigaction(kFaultSignals[i], nullptr, &now));
    EXPECT_TRUE(SameAction(kFaultSignals[i] == SIGTRAP ? other : before[i], now))
        << kFaultSignals[i];
  }
  // Uninstalling skipped SIGTRAP, so the test puts it back itself; index 5 is SIGTRAP's place in
  // kFaultSignals. Otherwise OtherHandler would stay in this process for later tests.
  ASSERT_EQ(0, sigaction(SIGTRAP, &before[5], nullptr));
  ASSERT_EQ(0, sigaltstack(nullptr, &stack_now));
  EXPECT_EQ(stack_before.ss_flags, stack_now.ss_flags);
  EXPECT_EQ(stack_before.ss_sp, stack_now.ss_sp);

  // Installed again once the first one is gone.
  EXPECT_NE(nullptr, ExceptionHandler::Install("/tmp", nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace crash
