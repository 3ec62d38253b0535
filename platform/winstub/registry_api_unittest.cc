/*
 * Exercises the registry calls from a caller's side, and checks what they leave on disk through
 * the hive files in the folder that the fixture names. Tests create keys with the API, change them
 * and look again through the same handle, a reopened one or a helper process. The last two tests
 * spoil or replace a hive file and expect ERROR_CANTREAD with that file left as it was. Handles
 * are plain values closed by hand, so a variable that is used again after RegCloseKey must first
 * be filled by another open or create.
 */
#include "platform/winstub/registry_api.h"

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>
#include <utility>

#include "base/test/fifo_readers.h"
#include "gtest/gtest.h"
#include "platform/winstub/test_helper/helper_process.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/win_errors.h"

namespace winstub {
namespace {

// The first test creates this whole path in one call and then asks for it in other letter cases,
// so the spelling here is the one first written.
constexpr char16_t kAppPaths[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tovani.exe";
// Parent of the domain keys: the test appends one component to create a domain, then opens this
// path itself to delete that domain by name.
constexpr char16_t kZoneMap[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";

// GoogleTest builds a new fixture object for each test, so no test may count on keys made by
// another.
class RegistryApiTest : public ::testing::Test {
 protected:
  // Stores the text with its terminating NUL and gives the size in bytes, not characters: "abc" is
  // (3 + 1) * 2 = 8. A null name addresses the default value.
  static LONG SetText(HKEY key, const char16_t* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
  }

  // Constructed before the test body runs and destroyed after it, so its paths hold for the whole
  // test.
  ScopedTestFolders folders_;
};

TEST_F(RegistryApiTest, ValuesRoundTripAndAnotherProcessReadsThem) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  // The disposition is about the last component of the path; here it is new, and the same call at
  // the end of the test must report an existing key.
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(SetText(key, nullptr, u"/opt/sorvetil/tovani"), ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(key, u"*", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A fresh process opens the files anew: what it reads is what the files hold.
  HelperProcess text_reader({"reg-query", "HKLM",
                             "software\\MICROSOFT\\Windows\\CurrentVersion\\App Paths\\tovani.exe",
                             ""});
  // The helper prints the type, here 1 for REG_SZ, and then the data as hex.
  std::string expected = "value 1 ";
  for (char c : std::string("/opt/sorvetil/tovani")) {
    char hex[8];
    // The text is ASCII, so each UTF-16 unit is stored little-endian as the character's byte and a
    // zero: '/' gives "2f00". Four digits and the NUL fit in the 8 bytes.
    std::snprintf(hex, sizeof(hex), "%02x00", static_cast<unsigned char>(c));
    expected += hex;
  }
  // The last four zeros are the terminating NUL, which SetText counted into the size.
  EXPECT_EQ(text_reader.ReadLine(), expected + "0000");
  HelperProcess dword_reader({"reg-query", "HKLM",
                              "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tovani.exe",
                              "*"});
  // Type 4 is REG_DWORD, and the number 1 is kept in memory order, lowest byte first.
  EXPECT_EQ(dword_reader.ReadLine(), "value 4 01000000");
  HelperProcess other_root({"reg-query", "HKCU",
                            "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tovani.exe",
                            ""});
  // Error 2 is ERROR_FILE_NOT_FOUND: the same path under the other root must not see the key, as
  // each root has a file of its own.
  EXPECT_EQ(other_root.ReadLine(), "error 2");

  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, 0, KEY_READ, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, QueriesTellSizesAndRefuseShortBuffers) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, u"Path", u"abc"), ERROR_SUCCESS);  // 8 bytes with the NUL
  DWORD type = 0;
  DWORD size = 0;
  // The value was written as "Path"; asking for "PATH" also checks that value names ignore ASCII
  // case.
  EXPECT_EQ(RegQueryValueExW(key, u"PATH", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);
  BYTE buffer[8];
  // One byte less than needed. The failed call replaces this with 8, so the size is both input and
  // output and has to be set again before each query with a buffer.
  size = 7;
  EXPECT_EQ(RegQueryValueExW(key, u"Path", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  size = sizeof(buffer);
  EXPECT_EQ(RegQueryValueExW(key, u"Path", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"abc");
  EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, u"path"), ERROR_SUCCESS);
  // The second deletion finds nothing, which proves that the first one removed "Path" although it
  // was spelled "path".
  EXPECT_EQ(RegDeleteValueW(key, u"path"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  // KEY_READ is 0x20019, which lacks the KEY_SET_VALUE bit 0x0002, so writing through this handle
  // must be refused although the key itself can be changed.
  HKEY read_only = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &read_only),
            ERROR_SUCCESS);
  EXPECT_EQ(SetText(read_only, u"x", u"y"), ERROR_ACCESS_DENIED);
  RegCloseKey(read_only);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nothing", 0, KEY_READ, &read_only),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApiTest, ZoneMapEntriesAreAddedAndRemovedWithEverythingBelow) {
  HKEY domain = nullptr;
  const std::u16string path = std::u16string(kZoneMap) + u"\\live.example";
  // Both masks are needed: KEY_WRITE carries the right to set the value below, and KEY_READ the
  // right to query it at the end.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                            nullptr, &domain, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(domain, u"*", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  // This subkey is what makes the plain RegDeleteKeyW fail later; closing its handle does not
  // remove it.
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExW(domain, u"www", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);

  HKEY domains = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kZoneMap, 0, KEY_ALL_ACCESS, &domains), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(domains, u"live.example"), ERROR_ACCESS_DENIED) << "it has a subkey";
  // The tree deletion takes the domain, its value and "www" together, and matches the name in
  // another case.
  EXPECT_EQ(RegDeleteTreeW(domains, u"LIVE.example"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(domains, u"live.example"), ERROR_FILE_NOT_FOUND);
  // A handle to the deleted key notices at its next use.
  DWORD value = 0;
  // The buffer is large enough for the value, so a short buffer cannot be the reason for the error
  // expected next.
  DWORD size = sizeof(value);
  EXPECT_EQ(
      RegQueryValueExW(domain, u"*", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
      ERROR_KEY_DELETED);
  RegCloseKey(domain);
  RegCloseKey(domains);
}

TEST_F(RegistryApiTest, NamesOfAnyCharactersSurviveTheFileAndABrokenFileIsNeverOverwritten) {
  // Each name tries one danger of the text format: a space separates fields, '%' starts an escape,
  // a bare "@" means the default value, and non-ASCII bytes are escaped. The last one has
  // punctuation that is stored as it is.
  const std::u16string odd_names[] = {u"with space", u"100%", u"@", u"直播", u"a=b;c"};
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\直播 100%", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const auto& name : odd_names)
    ASSERT_EQ(SetText(key, name.c_str(), name), ERROR_SUCCESS);
  RegCloseKey(key);
  // Only the ASCII letter differs in case; the other characters must come back from their escapes
  // unchanged for the key to be found.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\直播 100%", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  for (const auto& name : odd_names) {
    // The longest name has 10 characters, so 22 bytes with its NUL, well within the 64 bytes here.
    char16_t buffer[32] = {};
    DWORD size = sizeof(buffer);
    ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), name);
  }
  RegCloseKey(key);

  const std::string file = folders_.registry() + "/HKEY_CURRENT_USER.reg";
  { std::ofstream(file, std::ios::app) << "garbage line\n"; }
  // Taken after the bad line was appended and its stream closed, so the later comparison covers
  // that line too.
  std::stringstream before;
  before << std::ifstream(file).rdbuf();
  // Creating a key would have to write the file back, which makes this the call that could destroy
  // the unreadable content.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_CANTREAD);
  std::stringstream after;
  after << std::ifstream(file).rdbuf();
  EXPECT_EQ(after.str(), before.str());
}

// A FIFO that nobody writes in place of a hive file, as a hostile local program could leave it
// (the launcher reads App Paths from HKEY_LOCAL_MACHINE): every call answers at once that it
// cannot read, and the FIFO is neither waited on nor replaced. The calls run on a thread of
// their own, set free should they wait.
TEST_F(RegistryApiTest, AFifoInPlaceOfAHiveIsRefusedWithoutWaiting) {
  // The folder does not exist until something makes it, and mkfifo needs it in place.
  ASSERT_EQ(::mkdir(folders_.registry().c_str(), 0700), 0);
  const std::string file = folders_.registry() + "/HKEY_LOCAL_MACHINE.reg";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // The handle is local to the lambda, so the thread shares no variable with the test body.
  auto calls = std::async(std::launch::async, [] {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, KEY_READ, &key);
    const LONG created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return std::make_pair(opened, created);
  });
  // Must come before get(), which would block the test for good if a call were stuck on the FIFO.
  EXPECT_TRUE(base::DoneWithoutWaitingOnFifos(calls, {file}));
  const auto [opened, created] = calls.get();
  EXPECT_EQ(opened, ERROR_CANTREAD);
  EXPECT_EQ(created, ERROR_CANTREAD);
  // lstat looks at the entry itself, so a regular file renamed over the FIFO would show here.
  struct stat info;
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace winstub
