// Registration of the ActiveX module in a temporary registry root, read back from the root's
// files: the class script and the type library's keys exactly, what unregistration leaves,
// per-user registration, a failed install, the thread locale; the unload answer.
#include "plugins/activex/quillet_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "platform/com/control/module_lock.h"
#include "platform/com/ole_control.h"
#include "platform/com/thread_locale.h"
#include "platform/winstub/registry_store.h"
#include "plugins/activex/quillet_ids.h"
#include "testing/service_harness/scoped_service_folders.h"

namespace activex {
namespace {

// Golden() spells this path out again, and its folder as HELPDIR, so the two have to change
// together.
constexpr char16_t kModule[] = u"/opt/sorvetil/quillet.so";

// The keys and values of one root's file below `prefix`, as "K path" and
// "V path|name=text" lines (REG_SZ values decoded from their UTF-16 hex).
std::set<std::string> Dump(const std::string& root, const std::string& prefix) {
  // A set makes the comparison independent of the order in which the store writes its lines.
  std::set<std::string> lines;
  // If the file doesn't exist the loop never runs and the result is empty, which is how the tests
  // see that a root was left alone.
  std::ifstream in(*winstub::RegistryStore::Directory() + "/" + root + ".reg");
  std::string line, key;
  while (std::getline(in, line)) {
    if (line.rfind("K ", 0) == 0) {
      // Remembered for the value lines that follow, which don't name their key. It is set for keys
      // outside the prefix too; otherwise their values would be credited to the last key inside
      // it.
      key = line.substr(2);
      // The prefix key itself is left out. "Software\Classes" has 16 characters, so the text from
      // position 17 on, after the backslash, is the path: "CLSID" for "Software\Classes\CLSID".
      if (key.rfind(prefix, 0) == 0 && key.size() > prefix.size())
        lines.insert("K " + key.substr(prefix.size() + 1));
      continue;
    }
    if (line.rfind("V ", 0) != 0 || key.rfind(prefix, 0) != 0 || key.size() <= prefix.size())
      continue;
    std::istringstream fields(line.substr(2));
    std::string name, type, hex;
    // Splits at blanks into name, type number and data; the key's default value goes by the name
    // "@".
    fields >> name >> type >> hex;
    std::u16string text;
    // Four hex digits make one UTF-16 unit, low byte first: "4100" gives low 0x41 and high 0, the
    // letter A. An incomplete group at the end is not read, and a zero unit ends the text.
    for (size_t i = 0; i + 3 < hex.size(); i += 4) {
      const unsigned low = std::stoul(hex.substr(i, 2), nullptr, 16);
      const unsigned high = std::stoul(hex.substr(i + 2, 2), nullptr, 16);
      if (low == 0 && high == 0) break;
      text.push_back(static_cast<char16_t>(low | high << 8));
    }
    // Type 1 is REG_SZ. A value of another type is shown by its type number alone, so it can't
    // pass for one of the expected texts.
    lines.insert("V " + key.substr(prefix.size() + 1) + "|" + name + "=" +
                 (type == "1" ? base::UTF16ToUTF8(text) : "type " + type));
  }
  return lines;
}

const char kClsid[] = "{E57C8D26-D80D-4E97-87A2-9629513FD066}";

// The expected lines are written out rather than derived from the scripts or the library table, so
// an unintended change there shows up as a difference. Keys without a default value, such as
// Programmable and Control, have a "K" line only.
std::set<std::string> Golden() {
  const std::string c = std::string("CLSID\\") + kClsid;
  const std::string lib = "TypeLib\\{153FE9F1-7406-464F-9C27-EA6A80F8161A}";
  const std::string events = "Interface\\{900B6BDB-4681-43E3-840D-6900C0B92433}";
  const std::string methods = "Interface\\{20A985CC-5DCD-41CB-B8E6-AF026263CF69}";
  // The marshallers of Automation: this one serves plain dispatch interfaces, the next one works
  // from the type library and serves the dual interface.
  const std::string dispatch = "{00020420-0000-0000-C000-000000000046}";
  const std::string automation = "{00020424-0000-0000-C000-000000000046}";
  std::set<std::string> golden = {
      "K dravu_zazododazeva.1",
      "V dravu_zazododazeva.1|@=zazo_dodazeva Class",
      "K dravu_zazododazeva.1\\CLSID",
      "V dravu_zazododazeva.1\\CLSID|@=" + std::string(kClsid),
      "K dravu_zazododazeva",
      "V dravu_zazododazeva|@=live launcher Class",
      "K dravu_zazododazeva\\CLSID",
      "V dravu_zazododazeva\\CLSID|@=" + std::string(kClsid),
      "K dravu_zazododazeva\\CurVer",
      "V dravu_zazododazeva\\CurVer|@=dravu_zazododazeva.1",
      "K CLSID",
      "K " + c,
      "V " + c + "|@=zazo_dodazeva Class",
      "V " + c + "|AppID={89062595-158E-46CA-94F3-C76547AF1EED}",
      "K " + c + "\\ProgID",
      "V " + c + "\\ProgID|@=dravu_zazododazeva.1",
      "K " + c + "\\VersionIndependentProgID",
      "V " + c + "\\VersionIndependentProgID|@=dravu_zazododazeva",
      "K " + c + "\\Programmable",
      "K " + c + "\\InprocServer32",
      "V " + c + "\\InprocServer32|@=/opt/sorvetil/quillet.so",
      "V " + c + "\\InprocServer32|ThreadingModel=Apartment",
      "K " + c + "\\Control",
      "K " + c + "\\ToolboxBitmap32",
      "V " + c + "\\ToolboxBitmap32|@=/opt/sorvetil/quillet.so, 102",
      "K " + c + "\\MiscStatus",
      "V " + c + "\\MiscStatus|@=0",
      "K " + c + "\\MiscStatus\\1",
      "V " + c + "\\MiscStatus\\1|@=131473",
      "K " + c + "\\TypeLib",
      // The type library's own id: the class leads to the library that is registered.
      "V " + c + "\\TypeLib|@={153FE9F1-7406-464F-9C27-EA6A80F8161A}",
      "K " + c + "\\Version",
      "V " + c + "\\Version|@=1.0",
      "K TypeLib",
      "K " + lib,
      "K " + lib + "\\1.0",
      "V " + lib + "\\1.0|@=QuilletLib",
      "K " + lib + "\\1.0\\409",
      "K " + lib + "\\1.0\\409\\win64",
      "V " + lib + "\\1.0\\409\\win64|@=/opt/sorvetil/quillet.so",
      "K " + lib + "\\1.0\\FLAGS",
      "V " + lib + "\\1.0\\FLAGS|@=0",
      "K " + lib + "\\1.0\\HELPDIR",
      "V " + lib + "\\1.0\\HELPDIR|@=/opt/sorvetil",
      "K Interface",
  };
  // Adds nine lines for each interface; the two sets differ only in id, name and marshaller.
  for (const auto& [key, name, marshaller] :
       {std::tuple{events, "DZazoDodazevaEvents", dispatch},
        std::tuple{methods, "IZazoDodazeva", automation}}) {
    golden.insert({"K " + key, "V " + key + "|@=" + name, "K " + key + "\\ProxyStubClsid",
                   "V " + key + "\\ProxyStubClsid|@=" + marshaller,
                   "K " + key + "\\ProxyStubClsid32",
                   "V " + key + "\\ProxyStubClsid32|@=" + marshaller, "K " + key + "\\TypeLib",
                   "V " + key + "\\TypeLib|@={153FE9F1-7406-464F-9C27-EA6A80F8161A}",
                   "V " + key + "\\TypeLib|Version=1.0"});
  }
  return golden;
}

// The per-user flag outlives a test, so it is cleared both before and after each one. Without
// that, the tests that install for the user would send later registrations to HKCU.
class QuilletModuleTest : public ::testing::Test {
 protected:
  QuilletModuleTest() { ResetRegistrationScopeForTesting(); }
  ~QuilletModuleTest() override { ResetRegistrationScopeForTesting(); }

  service_harness::ScopedServiceFolders folders_;
};

TEST_F(QuilletModuleTest, RegisterWritesTheGoldenSetAndUnregisterKeepsOnlyClsid) {
  // A locale other than the system default, so that a registration that failed to restore it would
  // be noticed.
  SetThreadLocale(0x0409);
  ASSERT_EQ(RegisterServer(kModule), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);  // put back
  EXPECT_EQ(Dump("HKEY_LOCAL_MACHINE", "Software\\Classes"), Golden());
  EXPECT_TRUE(Dump("HKEY_CURRENT_USER", "Software\\Classes").empty());
  ASSERT_EQ(RegisterServer(kModule), S_OK);  // again: the same set
  EXPECT_EQ(Dump("HKEY_LOCAL_MACHINE", "Software\\Classes"), Golden());

  EXPECT_EQ(UnregisterServer(kModule), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  // CLSID stays because the script marks it kNoRemove; the ProgID keys, the class, TypeLib and
  // Interface are gone.
  EXPECT_EQ(Dump("HKEY_LOCAL_MACHINE", "Software\\Classes"),
            (std::set<std::string>{"K CLSID"}));
}

TEST_F(QuilletModuleTest, InstallForUserGoesPerUserAndStaysSo) {
  ASSERT_EQ(InstallServer(true, u"USER", kModule), S_OK);
  EXPECT_EQ(Dump("HKEY_CURRENT_USER", "Software\\Classes"), Golden());
  EXPECT_TRUE(Dump("HKEY_LOCAL_MACHINE", "Software\\Classes").empty());
  // Later calls of the same load keep to the user's place.
  ASSERT_EQ(RegisterServer(kModule), S_OK);
  // "machine" succeeds but doesn't switch back: the flag was set by the first install.
  ASSERT_EQ(InstallServer(true, u"machine", kModule), S_OK);
  EXPECT_TRUE(Dump("HKEY_LOCAL_MACHINE", "Software\\Classes").empty());
  // Uninstalling without a command line still finds the user's keys, again through the flag.
  EXPECT_EQ(InstallServer(false, nullptr, kModule), S_OK);
  EXPECT_EQ(Dump("HKEY_CURRENT_USER", "Software\\Classes"),
            (std::set<std::string>{"K CLSID"}));
}

TEST_F(QuilletModuleTest, InstallWithOtherCommandLinesGoesToTheMachine) {
  // None of these is the word "user". There is no uninstall between the rounds, so each install
  // also writes over the one before it.
  for (const char16_t* command : {static_cast<const char16_t*>(nullptr), u"", u"users", u"use",
                                  u"machine"}) {
    ASSERT_EQ(InstallServer(true, command, kModule), S_OK);
    EXPECT_EQ(Dump("HKEY_LOCAL_MACHINE", "Software\\Classes"), Golden());
    EXPECT_TRUE(Dump("HKEY_CURRENT_USER", "Software\\Classes").empty());
  }
  // Has to come last: from here on the flag is set and an install would no longer reach the
  // machine's root.
  ASSERT_EQ(InstallServer(true, u"uSeR", kModule), S_OK);
  EXPECT_EQ(Dump("HKEY_CURRENT_USER", "Software\\Classes"), Golden());
}

// The machine's root cannot be written (its file's place is taken by a folder): the install
// answers the failure and leaves the registry as it was; the locale is put back.
TEST_F(QuilletModuleTest, FailedInstallIsUndoneAndAnswersItsResult) {
  // The file in which the store keeps this root, the same one Dump reads.
  const std::string file = *winstub::RegistryStore::Directory() + "/HKEY_LOCAL_MACHINE.reg";
  ::mkdir(winstub::RegistryStore::Directory()->c_str(), 0700);
  // Asserted because without the folder in the way the install would succeed and the test would
  // show nothing.
  ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  SetThreadLocale(0x0804);
  const HRESULT hr = InstallServer(true, nullptr, kModule);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(GetThreadLocale(), 0x0804u);
  // Clears the way again, and also shows that the folder stayed empty, since rmdir refuses one
  // that isn't.
  ASSERT_EQ(::rmdir(file.c_str()), 0);
  EXPECT_TRUE(Dump("HKEY_LOCAL_MACHINE", "Software\\Classes").empty());
  // The same install now works, so the failed attempt left nothing behind that stands in its way.
  EXPECT_EQ(InstallServer(true, nullptr, kModule), S_OK);
  // The locale belongs to the thread and would otherwise carry over into the tests that follow.
  SetThreadLocale(0x0409);
}

TEST_F(QuilletModuleTest, CanUnloadNowWhileNothingLivesOrIsLocked) {
  EXPECT_EQ(CanUnloadNow(), S_OK);
  IClassFactory* factory = nullptr;
  // An interface id is no class the module knows, so the request is refused.
  EXPECT_EQ(GetClassObject(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(GetClassObject(CLSID_ZazoDodazeva, IID_IClassFactory,
                           reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // S_FALSE is a success code as well; the exact value has to be compared, since SUCCEEDED would
  // accept both answers.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  // Both the lock and the factory's reference have to be given back before the module may answer
  // S_OK again.
  factory->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace activex
