/*
 * Runs the module calls against a real shared library, whose path the build supplies as
 * WINSTUB_TEST_MODULE, and against paths that must fail. Failure checks read GetLastError straight
 * after the call, before another call can replace the code.
 */
#include "platform/winstub/module_api.h"

#include <filesystem>
#include <fstream>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/utf16.h"

namespace winstub {
namespace {

namespace fs = std::filesystem;

class ModuleApiTest : public ::testing::Test {
 protected:
  // The folder is shared by the whole process, so one left set would let bare names resolve in the
  // next test.
  void TearDown() override { SetDllDirectoryW(nullptr); }
};

TEST_F(ModuleApiTest, LoadsByAbsolutePathAndFindsExports) {
  HMODULE module = LoadLibraryExW(Utf8ToUtf16(WINSTUB_TEST_MODULE).c_str(), nullptr, 0);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "DllRegisterServer"), nullptr);
  EXPECT_NE(GetProcAddress(module, "InstallPlugin"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "Record"), nullptr) << "hidden inside the module";
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleApiTest, BareNamesComeOnlyFromTheNamedFolder) {
  const fs::path module(WINSTUB_TEST_MODULE);
  const std::u16string name = Utf8ToUtf16(module.filename().string());
  EXPECT_EQ(LoadLibraryExW(name.c_str(), nullptr, 0), nullptr) << "no search path";
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The refused folder must not be stored; the next line then sets the module's real one.
  EXPECT_FALSE(SetDllDirectoryW(u"relative/folder"));
  ASSERT_TRUE(SetDllDirectoryW(Utf8ToUtf16(module.parent_path().string()).c_str()));
  HMODULE loaded = LoadLibraryExW(name.c_str(), nullptr, 0);
  ASSERT_NE(loaded, nullptr);
  FreeLibrary(loaded);
  // A folder is set by now, yet a relative name containing a slash is still refused and not joined
  // to it.
  EXPECT_EQ(LoadLibraryExW(u"sub/name.so", nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleApiTest, MissingAndCorruptModulesFailWithTheirErrors) {
  const std::string corrupt = fs::temp_directory_path() / "winstub_corrupt_module.so";
  // The literal is split because "\x7fE" would read the E as another hex digit. The file starts
  // like an ELF module but has no usable header, so it exists and dlopen fails.
  std::ofstream(corrupt, std::ios::binary) << "\x7f" "ELF but nothing more";
  struct Case {
    std::string path;
    DWORD error;
  } cases[] = {
      {"/nonexistent/module.so", ERROR_MOD_NOT_FOUND},
      {corrupt, ERROR_BAD_EXE_FORMAT},
      {fs::temp_directory_path().string(), ERROR_BAD_EXE_FORMAT},  // a folder
      {"", ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LoadLibraryExW(Utf8ToUtf16(c.path).c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  fs::remove(corrupt);
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
}

}  // namespace
}  // namespace winstub
