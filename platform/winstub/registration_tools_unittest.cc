// The regsvr32 and rundll32 stand-ins, run as the programs they are.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"

// Handed to posix_spawn below, so variables set with setenv reach the programs under test.
extern char** environ;

namespace winstub {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and a log path in the environment. Run starts a program with
// that environment, and Calls reads back what was logged, so a case can check both the exit code
// and the entries called.
class RegistrationToolsTest : public ::testing::Test {
 protected:
  RegistrationToolsTest() {
    // Has to be a writable array, because mkdtemp replaces the X's in place with the name it
    // chose.
    char dir[] = "/tmp/winstub-tools-XXXXXX";
    folder_ = ::mkdtemp(dir) ? dir : "";
    log_ = folder_ + "/calls";
    ::setenv("WINSTUB_TEST_MODULE_LOG", log_.c_str(), 1);
    ::unsetenv("WINSTUB_TEST_MODULE_FAIL");
  }
  ~RegistrationToolsTest() override {
    ::unsetenv("WINSTUB_TEST_MODULE_LOG");
    ::unsetenv("WINSTUB_TEST_MODULE_FAIL");
    // Takes the log along with whatever a test put into the folder, such as a copied module.
    fs::remove_all(folder_);
  }

  // Runs the program to its end; its exit code, or -1 when it did not exit.
  static int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // posix_spawn wants pointers to non-const char. They point into argv, which outlives the call.
    for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error go to /dev/null, so messages of the programs do not mix
    // with the test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An end by signal gives -1 as well, which no expected exit code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Without a log file the stream delivers nothing and the answer is "", which is what cases
  // expect when no entry was called.
  std::string Calls() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  std::string log_;
};

// The table shows options in either case and with either "/" or "-". Exit code 1 stands for a bad
// command line, 3 for a file that cannot be loaded as a module and 5 for an entry that reports
// failure; in that last case the call is still logged.
TEST_F(RegistrationToolsTest, Regsvr32CallsTheEntryTheOptionsName) {
  const std::string module = WINSTUB_TEST_MODULE;
  struct Case {
    std::vector<std::string> arguments;
    bool fail;
    int exit_code;
    std::string calls;
  } cases[] = {
      {{"/s", module}, false, 0, "DllRegisterServer " + module + "\n"},
      {{"/s", "/u", module}, false, 0, "DllUnregisterServer " + module + "\n"},
      {{"/U", "-S", module}, false, 0, "DllUnregisterServer " + module + "\n"},
      {{module}, false, 0, "DllRegisterServer " + module + "\n"},
      {{"/s", module}, true, 5, "DllRegisterServer " + module + "\n"},
      {{"/s", "/nonexistent/quillet.so"}, false, 3, ""},
      {{"/s", WINSTUB_REGSVR32}, false, 3, ""},  // a program, not a module
      {{"/s"}, false, 1, ""},
      {{"/s", "/x", module}, false, 1, ""},
      {{"/s", module, module}, false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // Removed before each case, so calls logged by an earlier one cannot count for this one.
    fs::remove(log_);
    // Set only for the cases that need it and cleared after the run, so the next case starts
    // without it.
    if (c.fail) ::setenv("WINSTUB_TEST_MODULE_FAIL", "1", 1);
    std::vector<std::string> argv = {WINSTUB_REGSVR32};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Run(argv), c.exit_code);
    EXPECT_EQ(Calls(), c.calls);
    ::unsetenv("WINSTUB_TEST_MODULE_FAIL");
  }
}

TEST_F(RegistrationToolsTest, Regsvr32FindsAModuleWithoutRegistrationEntries) {
  // rundll32 is no module; a module without the entry is the shared layer itself.
  EXPECT_EQ(Run({WINSTUB_REGSVR32, "/s", WINSTUB_LIBRARY}), 4);
}

// The log must name the whole module path, comma included, which proves where the argument was
// split. Exit code 4 stands for an entry the module lacks, 3 for a module that cannot be loaded,
// and 1 for a missing module, a missing entry name or an extra argument.
TEST_F(RegistrationToolsTest, Rundll32CallsOneEntryWithoutArguments) {
  // A folder with a comma in its name: the entry starts after the last comma.
  const std::string module = folder_ + "/a,b/module.so";
  fs::create_directories(folder_ + "/a,b");
  // A copy is needed because the path of the built module is fixed and the test wants a comma in
  // it.
  fs::copy_file(WINSTUB_TEST_MODULE, module);
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string calls;
  } cases[] = {
      {{module + ",InstallPlugin"}, 0, "InstallPlugin " + module + "\n"},
      {{module + ",UnInstallPlugin"}, 0, "UnInstallPlugin " + module + "\n"},
      {{module + ",NoSuchEntry"}, 4, ""},
      {{"/nonexistent/sarvo.so,InstallPlugin"}, 3, ""},
      {{WINSTUB_TEST_MODULE}, 1, ""},  // no entry named
      {{module + ","}, 1, ""},
      {{",InstallPlugin"}, 1, ""},
      {{}, 1, ""},
      {{module + ",InstallPlugin", "extra"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    fs::remove(log_);
    std::vector<std::string> argv = {WINSTUB_RUNDLL32};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Run(argv), c.exit_code);
    EXPECT_EQ(Calls(), c.calls);
  }
}

}  // namespace
}  // namespace winstub
