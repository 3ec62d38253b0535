// tovani --process_type=register [--u] as a real process under strace, in a throw-away
// program folder (tovani, the registration programs and the plug-in modules), program-files
// root, registry root and app-data root. What it started is read from strace's execve
// trace; its registry is judged against the one regsvr32 and rundll32 make on their own
// from the same installed files.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/win32.h"
#include "service/content/register/pending_deletions_for_testing.h"
#include "testing/service_harness/service_process.h"

namespace {

namespace fs = std::filesystem;
using service_harness::ReadFile;
using service_harness::ServiceProcess;

constexpr char kZoneMap[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";
// As the registry file writes it.
constexpr char kStoredZoneMap[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet%20Settings\\ZoneMap\\Domains";
const std::vector<std::string> kDomains = {"alpha.sorvetil.test", "beta.sorvetil.test"};

struct Exec {
  std::string program;
  std::vector<std::string> args;  // after argv[0]
};

// The successful execve calls of an strace -f trace, in order.
std::vector<Exec> ReadExecs(const std::string& trace) {
  static const std::regex call(R"re(^\d+ +execve\("((?:[^"\\]|\\.)*)", \[(.*)\], .*\) = 0$)re");
  static const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
  std::vector<Exec> execs;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, call)) continue;
    Exec exec{match[1].str(), {}};
    const std::string list = match[2].str();
    bool first = true;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted);
         it != std::sregex_iterator(); ++it) {
      if (!first) exec.args.push_back(std::regex_replace((*it)[1].str(), std::regex(R"(\\(.))"), "$1"));
      first = false;
    }
    execs.push_back(std::move(exec));
  }
  return execs;
}

// A registry root's keys and values, one line each, without the file's header and the root
// key; with `without_zone_map`, the zone-map keys and the keys above them are left out.
std::vector<std::string> HiveLines(const std::string& file, bool without_zone_map) {
  std::vector<std::string> kept;
  std::istringstream lines(ReadFile(file));
  bool dropping = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("sorvetil-registry ", 0) == 0 || line == "K ") continue;
    if (line.rfind("K ", 0) == 0) {
      const std::string path = line.substr(2);
      const std::string zone = kStoredZoneMap;
      dropping = without_zone_map &&
                 (zone.rfind(path + "\\", 0) == 0 || path == zone || path.rfind(zone + "\\", 0) == 0);
    }
    if (!dropping) kept.push_back(line);
  }
  return kept;
}

class RegisterModeTest : public ::testing::Test {
 protected:
  RegisterModeTest() {
    char dir[] = "/tmp/register-mode-XXXXXX";
    root_ = ::mkdtemp(dir) ? dir : "";
    program_ = root_ + "/program";
    // A blank in the folder shows that the paths reach the programs whole.
    program_files_ = root_ + "/program files";
    fs::create_directories(program_);
    for (const char* file : {TOVANI_PROGRAM, REGSVR32_PROGRAM, RUNDLL32_PROGRAM})
      fs::copy_file(file, program_ + "/" + fs::path(file).filename().string());
    fs::copy_file(QUILLET_MODULE, program_ + "/quillet.so");
    fs::copy_file(SARVO_MODULE, program_ + "/sarvo.so");
    ::setenv("SORVETIL_APPDATA", (root_ + "/appdata").c_str(), 1);
    ::setenv("SORVETIL_PROGRAM_FILES", program_files_.c_str(), 1);
    ::setenv("SORVETIL_PAGE_DOMAINS", " alpha.sorvetil.test,beta.sorvetil.test ", 1);
    ::setenv("WINSTUB_TEST_MODULE_LOG", (root_ + "/module_calls").c_str(), 1);
  }
  ~RegisterModeTest() override {
    for (const char* name : {"SORVETIL_APPDATA", "SORVETIL_PROGRAM_FILES", "SORVETIL_PAGE_DOMAINS",
                             "WINSTUB_TEST_MODULE_LOG"})
      ::unsetenv(name);
    fs::remove_all(root_);
  }

  std::string Target(const std::string& name) const {
    return program_files_ + "/Dravu/Sorvetil/" + name;
  }
  // What the fixture module was asked to do, when it stands in for the plug-ins.
  std::set<std::string> ModuleCalls() const {
    std::set<std::string> calls;
    std::istringstream lines(ReadFile(root_ + "/module_calls"));
    for (std::string line; std::getline(lines, line);) calls.insert(line);
    return calls;
  }
  std::string LogText() const { return ReadFile(root_ + "/appdata/Dravu/Sorvetil/tovani.log"); }

  // Runs the register mode to its end and the programs it started to theirs (strace stays
  // until every traced process has ended); false when that took longer than a service's
  // start may take on a loaded machine.
  bool RunRegisterMode(const std::vector<std::string>& switches, int* exit_code,
                       std::vector<Exec>* execs) {
    const std::string trace = root_ + "/trace";
    std::vector<std::string> args = {"-f", "-qq", "-s", "4096", "-e", "trace=execve",
                                     "-o", trace, program_ + "/tovani",
                                     "--process_type=register"};
    args.insert(args.end(), switches.begin(), switches.end());
    ServiceProcess strace("/usr/bin/strace", args);
    const std::optional<int> code = strace.WaitForExit(service_harness::kServiceWait);
    if (!code) return false;
    *exit_code = *code;
    *execs = ReadExecs(ReadFile(trace));
    return true;
  }

  // What the registration programs write on their own for the installed files, in a registry
  // root of its own: regsvr32 and rundll32 run each step in turn.
  std::string ReferenceRegistry(bool then_unregister) {
    const std::string reference = root_ + "/reference-registry";
    const std::map<std::string, std::string> env = {{"SORVETIL_REGISTRY", reference}};
    std::vector<std::vector<std::string>> steps = {
        {REGSVR32_PROGRAM, "/s", Target("quillet.so")},
        {RUNDLL32_PROGRAM, Target("sarvo.so") + ",InstallPlugin"}};
    if (then_unregister) {
      steps.push_back({REGSVR32_PROGRAM, "/s", "/u", Target("quillet.so")});
      steps.push_back({RUNDLL32_PROGRAM, Target("sarvo.so") + ",UnInstallPlugin"});
    }
    for (const auto& step : steps) {
      ServiceProcess program(step[0], std::vector<std::string>(step.begin() + 1, step.end()), env);
      EXPECT_EQ(program.WaitForExit(std::chrono::seconds(30)), 0) << step[0];
    }
    return reference;
  }

  // The domain's "*" value, or nothing when its key is missing.
  std::optional<DWORD> ZoneValue(const std::string& domain) const {
    HKEY key = nullptr;
    const std::u16string path = base::UTF8ToUTF16(std::string(kZoneMap) + "\\" + domain);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return std::nullopt;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG read = RegQueryValueExW(key, u"*", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_DWORD) return DWORD{0xFFFFFFFF};
    return value;
  }

  void ExpectRegistryAsTheProgramsMakeIt(bool after_unregister) {
    const std::string reference = ReferenceRegistry(after_unregister);
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}) {
      SCOPED_TRACE(root);
      const std::string name = std::string("/") + root + ".reg";
      // The zone map is the service's own part of the current user's root.
      const bool user_root = std::string(root) == "HKEY_CURRENT_USER";
      EXPECT_EQ(HiveLines(folders_.registry() + name, user_root), HiveLines(reference + name, false));
    }
    if (REAL_PLUGINS && !after_unregister) {
      // The plug-ins' own keys are there, so the comparison above compared something.
      const std::string machine = ReadFile(folders_.registry() + "/HKEY_LOCAL_MACHINE.reg");
      EXPECT_NE(machine.find("K Software\\MozillaPlugins\\%40"), std::string::npos);
      EXPECT_NE(machine.find("InprocServer32"), std::string::npos);
    }
  }

  std::vector<Exec> Started(const std::vector<Exec>& execs, const std::string& name) const {
    std::vector<Exec> found;
    for (const Exec& exec : execs) {
      EXPECT_NE(fs::path(exec.program).filename(), "sh") << "never a shell";
      EXPECT_NE(fs::path(exec.program).filename(), "bash");
      EXPECT_NE(fs::path(exec.program).filename(), "dash");
      if (fs::path(exec.program).filename() == name) found.push_back(exec);
    }
    return found;
  }

  winstub::ScopedTestFolders folders_;
  std::string root_;
  std::string program_;
  std::string program_files_;
};

TEST_F(RegisterModeTest, InstallCopiesBothPluginsAndRegistersThem) {
  int exit_code = -1;
  std::vector<Exec> execs;
  ASSERT_TRUE(RunRegisterMode({}, &exit_code, &execs));
  EXPECT_EQ(exit_code, 0);

  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(program_files_))
    installed.insert(fs::relative(entry.path(), program_files_).string());
  EXPECT_EQ(installed, (std::set<std::string>{"Dravu", "Dravu/Sorvetil", "Dravu/Sorvetil/quillet.so",
                                               "Dravu/Sorvetil/sarvo.so"}));
  EXPECT_EQ(ReadFile(Target("quillet.so")), ReadFile(program_ + "/quillet.so"));
  EXPECT_EQ(ReadFile(Target("sarvo.so")), ReadFile(program_ + "/sarvo.so"));

  const std::vector<Exec> regsvr32 = Started(execs, "regsvr32");
  ASSERT_EQ(regsvr32.size(), 1u);
  EXPECT_EQ(regsvr32[0].program, program_ + "/regsvr32");
  EXPECT_EQ(regsvr32[0].args, (std::vector<std::string>{"/s", Target("quillet.so")}));
  EXPECT_TRUE(Started(execs, "rundll32").empty()) << "the NPAPI module registers in process";
  if (!REAL_PLUGINS) {
    // regsvr32 runs beside the service, so the two calls come in either order.
    EXPECT_EQ(ModuleCalls(), (std::set<std::string>{"InstallPlugin " + Target("sarvo.so"),
                                                    "DllRegisterServer " + Target("quillet.so")}));
  }
  for (const std::string& domain : kDomains) EXPECT_EQ(ZoneValue(domain), DWORD{1}) << domain;
  EXPECT_NE(LogText().find("verb \"runas\" without elevation, started " + program_ + "/regsvr32"),
            std::string::npos)
      << LogText();
  ExpectRegistryAsTheProgramsMakeIt(false);
}

TEST_F(RegisterModeTest, UninstallUnregistersRemovesTheFilesAndKeepsTheFolder) {
  int exit_code = -1;
  std::vector<Exec> execs;
  ASSERT_TRUE(RunRegisterMode({}, &exit_code, &execs));
  fs::remove(root_ + "/module_calls");
  ASSERT_TRUE(RunRegisterMode({"--u"}, &exit_code, &execs));
  EXPECT_EQ(exit_code, 0);

  const std::vector<Exec> regsvr32 = Started(execs, "regsvr32");
  ASSERT_EQ(regsvr32.size(), 1u);
  EXPECT_EQ(regsvr32[0].args, (std::vector<std::string>{"/s", "/u", Target("quillet.so")}));
  EXPECT_TRUE(Started(execs, "rundll32").empty());
  if (!REAL_PLUGINS) {
    EXPECT_EQ(ModuleCalls(), (std::set<std::string>{"UnInstallPlugin " + Target("sarvo.so"),
                                                    "DllUnregisterServer " + Target("quillet.so")}));
  }
  EXPECT_TRUE(fs::is_directory(program_files_ + "/Dravu/Sorvetil"));
  EXPECT_TRUE(fs::is_empty(program_files_ + "/Dravu/Sorvetil"));
  for (const std::string& domain : kDomains) EXPECT_EQ(ZoneValue(domain), std::nullopt) << domain;
  // The reference installs the files again to unregister them; the service removed them.
  fs::copy_file(program_ + "/quillet.so", Target("quillet.so"));
  fs::copy_file(program_ + "/sarvo.so", Target("sarvo.so"));
  ExpectRegistryAsTheProgramsMakeIt(true);
}

// The runtime libraries beside the service go into the install folder with the plug-ins,
// over the copies an earlier install left, and leave it with them. (Without them beside the
// service, as this platform's builds are, the install holds the plug-ins alone: see above.)
TEST_F(RegisterModeTest, RuntimeLibrariesBesideTheServiceAreInstalledAndRemovedWithThePlugins) {
  std::ofstream(program_ + "/msvcr120.dll", std::ios::binary) << "C runtime, new";
  std::ofstream(program_ + "/msvcp120.dll", std::ios::binary) << "C++ runtime, new";
  fs::create_directories(Target(""));
  std::ofstream(Target("msvcr120.dll"), std::ios::binary) << "C runtime, old";
  int exit_code = -1;
  std::vector<Exec> execs;
  ASSERT_TRUE(RunRegisterMode({}, &exit_code, &execs));
  EXPECT_EQ(exit_code, 0);

  std::set<std::string> installed;
  for (const auto& entry : fs::directory_iterator(Target("")))
    installed.insert(entry.path().filename().string());
  EXPECT_EQ(installed, (std::set<std::string>{"msvcr120.dll", "msvcp120.dll", "quillet.so",
                                               "sarvo.so"}));
  EXPECT_EQ(ReadFile(Target("msvcr120.dll")), "C runtime, new");
  EXPECT_EQ(ReadFile(Target("msvcp120.dll")), "C++ runtime, new");
  EXPECT_EQ(Started(execs, "regsvr32").size(), 1u) << "the plug-ins are registered all the same";
  for (const std::string& domain : kDomains) EXPECT_EQ(ZoneValue(domain), DWORD{1}) << domain;

  ASSERT_TRUE(RunRegisterMode({"--u"}, &exit_code, &execs));
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(fs::is_directory(Target("")));
  EXPECT_TRUE(fs::is_empty(Target("")));
  EXPECT_EQ(ReadFile(program_ + "/msvcr120.dll"), "C runtime, new") << "the source stays";
}

TEST_F(RegisterModeTest, APluginInUseIsMovedAsideAndTheNewCopyRegistered) {
  // A non-empty folder where quillet.so is installed cannot be deleted as a file, like a
  // module a browser holds; quillet.so0 is taken already.
  fs::create_directories(Target("quillet.so") + "/held");
  std::ofstream(Target("quillet.so") + "/held/pages") << "mapped";
  std::ofstream(Target("quillet.so0")) << "older copy";
  int exit_code = -1;
  std::vector<Exec> execs;
  ASSERT_TRUE(RunRegisterMode({}, &exit_code, &execs));
  EXPECT_EQ(exit_code, 0);

  EXPECT_EQ(ReadFile(Target("quillet.so1") + "/held/pages"), "mapped");
  EXPECT_EQ(ReadFile(Target("quillet.so0")), "older copy");
  EXPECT_EQ(ReadFile(Target("quillet.so")), ReadFile(program_ + "/quillet.so"));
  const std::vector<Exec> regsvr32 = Started(execs, "regsvr32");
  ASSERT_EQ(regsvr32.size(), 1u);
  EXPECT_EQ(regsvr32[0].args.back(), Target("quillet.so"));

  EXPECT_EQ(content::PendingDeletions(), std::vector<std::string>{Target("quillet.so1")});
}

TEST_F(RegisterModeTest, AMissingSourceAndACorruptModuleLeaveTheOtherStepsRunning) {
  fs::remove(program_ + "/quillet.so");
  fs::remove(program_ + "/sarvo.so");
  std::ofstream(program_ + "/sarvo.so", std::ios::binary) << std::string("\x7f" "ELF\x02\x01\x01", 7)
                                                          << std::string(4000, '\0');
  int exit_code = -1;
  std::vector<Exec> execs;
  ASSERT_TRUE(RunRegisterMode({}, &exit_code, &execs));
  EXPECT_EQ(exit_code, 0) << "failures never reach the exit code";

  EXPECT_FALSE(fs::exists(Target("quillet.so")));
  EXPECT_TRUE(Started(execs, "regsvr32").empty()) << "nothing copied, nothing registered";
  EXPECT_TRUE(fs::exists(Target("sarvo.so"))) << "copied, then it would not load";
  EXPECT_NE(LogText().find("Load " + Target("sarvo.so") + " failed! LastError:193"),
            std::string::npos)
      << LogText();
  for (const std::string& domain : kDomains) EXPECT_EQ(ZoneValue(domain), DWORD{1}) << domain;
  EXPECT_TRUE(ModuleCalls().empty());
}

}  // namespace
