/*
 * Checks the order and the arguments of the calls that installing and uninstalling make on a
 * policy. A recording policy hands out the two paths a test gives it and writes each call down as
 * a string, while the copies and removals act on real files beside the fixture's registry. A test
 * can therefore compare the recorded calls with what is left on disk.
 */
#include "service/content/register/install_policy.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"

namespace content {
namespace {

namespace fs = std::filesystem;

// Records what the steps asked of it.
class RecordingPolicy : public RegisterPolicy {
 public:
  RecordingPolicy(base::FilePath source, base::FilePath target)
      : source_(std::move(source)), target_(std::move(target)) {}

  base::FilePath GetSourcePath() const override { return source_; }
  base::FilePath GetTargetPath() const override { return target_; }
  void Register(const base::FilePath& target) override { calls.push_back("register " + target.value()); }
  void Unregister(const base::FilePath& target) override {
    // Looks at the disk during the call, so the suffix shows whether unregistering came before the
    // file's removal.
    calls.push_back("unregister " + target.value() + (fs::exists(target.value()) ? " (there)" : ""));
  }
  void OnCopyFailed(const base::FilePath& source, const base::FilePath& target) override {
    calls.push_back("copy failed " + source.value() + " " + target.value());
  }

  std::vector<std::string> calls;

 private:
  const base::FilePath source_;
  const base::FilePath target_;
};

class InstallPolicyTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return fs::path(folders_.registry()).parent_path().string() + "/" + name;
  }

  winstub::ScopedTestFolders folders_;
};

TEST_F(InstallPolicyTest, ACopiedFileIsRegisteredAtItsTarget) {
  std::ofstream(Path("source.so")) << "module";
  RecordingPolicy policy{base::FilePath(Path("source.so")), base::FilePath(Path("target.so"))};
  InstallPolicy(&policy);
  EXPECT_EQ(policy.calls, std::vector<std::string>{"register " + Path("target.so")});
  EXPECT_TRUE(fs::exists(Path("target.so")));

  UninstallPolicy(&policy);
  EXPECT_EQ(policy.calls.back(), "unregister " + Path("target.so") + " (there)")
      << "unregistered while the file is still in place";
  EXPECT_FALSE(fs::exists(Path("target.so")));
}

TEST_F(InstallPolicyTest, AFailedCopyRegistersNothing) {
  // The source is never written, so the copy fails and the call list holds just the failure.
  RecordingPolicy missing{base::FilePath(Path("missing.so")), base::FilePath(Path("target.so"))};
  InstallPolicy(&missing);
  EXPECT_EQ(missing.calls,
            std::vector<std::string>{"copy failed " + Path("missing.so") + " " + Path("target.so")});

  std::ofstream(Path("source.so")) << "module";
  // An empty target is what a plug-in policy gives when its install folder cannot be made; the
  // copy has to fail although the source exists.
  RecordingPolicy no_folder{base::FilePath(Path("source.so")), base::FilePath()};
  InstallPolicy(&no_folder);
  EXPECT_EQ(no_folder.calls.size(), 1u);
  // A search from the end limited to position 0 can match just at the start, so this is a prefix
  // test.
  EXPECT_EQ(no_folder.calls[0].rfind("copy failed", 0), 0u);
}

TEST_F(InstallPolicyTest, APolicyWithoutFileOnlyRegisters) {
  RecordingPolicy general{base::FilePath(), base::FilePath()};
  InstallPolicy(&general);
  UninstallPolicy(&general);
  // Both entries end in a blank because the target is empty, and "(there)" is absent since no file
  // has an empty name.
  EXPECT_EQ(general.calls, (std::vector<std::string>{"register ", "unregister "}));
}

}  // namespace
}  // namespace content
