/*
 * Checks the device list's JSON in two ways: against exact text, for key order and the sign of the
 * ids, and through node's JSON parser, for names with markup, quotes, control characters and
 * Chinese text.
 */
#include "plugins/launcher/device_list_json.h"

#include <string>

#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace launcher {
namespace {

// The unique id differs from the name and stands in no expected text, so a list that carried it
// would fail the exact comparison.
DeviceEntry Entry(uint32_t id, const std::string& name) {
  DeviceEntry entry;
  entry.id = id;
  entry.unique_id = "path-of-" + name;
  entry.name = name;
  return entry;
}

TEST(DeviceListToJsonTest, IdComesFirstAndHashesFromTwoToTheThirtyFirstAreNegative) {
  EXPECT_EQ(DeviceListToJson({}), "[]");
  EXPECT_EQ(DeviceListToJson({Entry(0, "a"), Entry(0x7FFFFFFF, "b"), Entry(0x80000000u, "c"),
                              Entry(0xFFFFFFFFu, "d")}),
            "[{\"id\":0,\"name\":\"a\"},{\"id\":2147483647,\"name\":\"b\"},"
            "{\"id\":-2147483648,\"name\":\"c\"},{\"id\":-1,\"name\":\"d\"}]");
}

// A page's script engine reads the list back to the names and ids the service gave.
TEST(DeviceListToJsonTest, AScriptEngineReadsTheNamesBack) {
  const DeviceList devices = {Entry(1, "<script>\"cam\"</script>"), Entry(0x9ABCDEF0u, "罗技 C920"),
                              Entry(3, "back\\slash\ttab\nline"), Entry(4, "")};
  const std::string json = DeviceListToJson(devices);
  int status = -1;
  const std::string read = base::testing::RunToolOnInput(
      "node -e 'const a = JSON.parse(require(\"fs\").readFileSync(process.argv[1], \"utf8\"));"
      " for (const d of a) process.stdout.write(d.id + \"|\" + d.name + \"\\u0000\");'",
      json, &status);
  ASSERT_EQ(status, 0) << "node is needed (scripts/setup installs it)";
  std::string expected;
  for (const DeviceEntry& device : devices) {
    // The id goes through the same signed cast as in the list: 0x9ABCDEF0 is expected as
    // -1698898192. A NUL ends each device because the names themselves hold tabs and line breaks.
    expected += std::to_string(static_cast<int32_t>(device.id)) + "|" + device.name;
    expected.push_back('\0');
  }
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace launcher
