#include "platform/crash/dump_id.h"

#include <set>
#include <string>

#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace crash {
namespace {

TEST(DumpIdTest, IdsAreNewRandomGuidsEveryTime) {
  ASSERT_TRUE(base::testing::HaveTool("python3")) << base::testing::MissingToolText("python3");
  std::set<std::string> ids;
  std::string all;
  for (int i = 0; i < 2000; ++i) {
    char id[kDumpIdLength + 1];
    ASSERT_TRUE(MakeDumpId(id));
    ASSERT_EQ(kDumpIdLength, std::string(id).size());
    ids.insert(id);
    all += std::string(id) + "\n";
  }
  EXPECT_EQ(2000u, ids.size());
  // python's uuid module reads each as a random (version 4) GUID of the standard variant,
  // written in its canonical form.
  int status = -1;
  const std::string out = base::testing::RunPython(
      "import sys, uuid\n"
      "bad = 0\n"
      "for line in open(sys.argv[1]).read().split():\n"
      "    u = uuid.UUID(line)\n"
      "    bad += not (u.version == 4 and u.variant == uuid.RFC_4122 and str(u) == line)\n"
      "print(bad)\n",
      all, &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("0\n", out);
}

}  // namespace
}  // namespace crash
