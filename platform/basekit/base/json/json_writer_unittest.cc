/*
 * Tests the writer by exact text and by round trips. MakeSample builds one dictionary that covers
 * the value types and awkward characters; one test compares its text byte for byte, another reads
 * it back with this library's reader, Python and jq. The remaining tests cover doubles, non-finite
 * values, member order and the escaping of malformed text.
 */
#include "base/json/json_writer.h"

#include <limits>
#include <string>

#include "base/json/json_reader.h"
#include "base/json/string_escape.h"
#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// A system-information-like dictionary with every kind of value and awkward text.
std::unique_ptr<DictionaryValue> MakeSample() {
  auto dict = std::make_unique<DictionaryValue>();
  dict->SetString("os.name", "windows win7");
  dict->SetString("os.version", "6.1 SP1");
  dict->SetInteger("cpu.Number of Processors", 8);
  dict->SetString("cpu.Brand", "Intel(R) <Core> \"i7\"");
  dict->SetString("memory.Physical Memory", "8192MB");
  dict->SetDouble("speed", 0.5);
  dict->SetDouble("whole", 3.0);
  // Large enough to be written with an exponent, which already marks it as a double.
  dict->SetDouble("big", 1e21);
  dict->SetDouble("negative_fraction", -0.25);
  dict->SetBoolean("flag", true);
  // With Set the dots would split this key into nested dictionaries; here it stays one key.
  dict->SetWithoutPathExpansion("key.with.dots", Value::CreateNullValue());
  // The literal is split after \x07 because the d and e of "del" are hexadecimal digits and would
  // be read as part of the escape.
  dict->SetString("text", "tab\tnl\ncr\rbs\\q\"bell\x07" "del\x7F" "\xE7\x9B\xB4\xF0\x9F\x98\x80/");
  auto list = std::make_unique<ListValue>();
  // The list carries the empty cases: an empty string, an empty dictionary and an empty list.
  list->AppendInteger(-1);
  list->AppendString("");
  list->Append(std::make_unique<DictionaryValue>());
  list->Append(std::make_unique<ListValue>());
  dict->Set("list", std::move(list));
  return dict;
}

TEST(JSONWriterTest, CompactSortedAndEscapedAsTheLauncherNeeds) {
  std::string json;
  EXPECT_TRUE(JSONWriter::Write(*MakeSample(), &json));
  EXPECT_EQ(
      "{\"big\":1e21,\"cpu\":{\"Brand\":\"Intel(R) \\u003CCore\\u003E \\\"i7\\\"\","
      "\"Number of Processors\":8},\"flag\":true,\"key.with.dots\":null,"
      "\"list\":[-1,\"\",{},[]],\"memory\":{\"Physical Memory\":\"8192MB\"},"
      "\"negative_fraction\":-0.25,\"os\":{\"name\":\"windows win7\",\"version\":\"6.1 SP1\"},"
      "\"speed\":0.5,\"text\":\"tab\\tnl\\ncr\\rbs\\\\q\\\"bell\\u0007del\\u007F"
      "\\u76F4\\uD83D\\uDE00/\",\"whole\":3.0}",
      json);
}

TEST(JSONWriterTest, OutputReadsBackEqualInPythonJqAndOurReader) {
  std::unique_ptr<DictionaryValue> sample = MakeSample();
  std::string json;
  ASSERT_TRUE(JSONWriter::Write(*sample, &json));

  std::unique_ptr<Value> back = JSONReader::Read(json);
  ASSERT_TRUE(back);
  // Equals compares types as well, so 3.0 must come back as a double and 8 as an integer.
  EXPECT_TRUE(back->Equals(sample.get()));

  // A machine without the tool fails the test with a message rather than skipping the check.
  EXPECT_TRUE(testing::HaveTool("python3")) << testing::MissingToolText("python3");
  {
    // Python re-serialises with sorted keys and no spaces but leaves non-ASCII raw; the
    // texts and numbers it read must be ours.
    std::string checked = testing::RunPython(
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "assert type(d['whole']) is float and type(d['cpu']['Number of Processors']) is int\n"
        "assert d['text'] == 'tab\\tnl\\ncr\\rbs\\\\q\"bell\\x07del\\x7f\\u76f4\\U0001F600/'\n"
        "assert d['big'] == 1e21 and d['speed'] == 0.5 and d['key.with.dots'] is None\n"
        "print(list(d.keys()) == sorted(d.keys()))\n",
        json);
    // A Python dictionary keeps the order in which keys were read, so True shows that the text
    // itself was sorted.
    EXPECT_EQ("True\n", checked);
  }
  EXPECT_TRUE(testing::HaveTool("jq")) << testing::MissingToolText("jq");
  {
    int status = -1;
    std::string out = testing::RunToolOnInput("jq -c '.cpu.Brand, .list'", json, &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("\"Intel(R) <Core> \\\"i7\\\"\"\n[-1,\"\",{},[]]\n", out);
  }
}

// A value without a fraction or exponent in its text would come back as an integer, so the table
// covers whole numbers, zero and both kinds of exponent.
TEST(JSONWriterTest, DoublesAlwaysReadBackAsDoubles) {
  const struct {
    double value;
    const char* json;
  } cases[] = {
      {0.0, "0.0"}, {1.0, "1.0"}, {-2.0, "-2.0"}, {0.5, "0.5"}, {-0.5, "-0.5"},
      {1e6, "1e06"}, {1e-5, "1e-05"}, {123.25, "123.25"},
  };
  for (const auto& c : cases) {
    std::string json;
    EXPECT_TRUE(JSONWriter::Write(FundamentalValue(c.value), &json));
    EXPECT_EQ(c.json, json);
    std::unique_ptr<Value> back = JSONReader::Read(json);
    ASSERT_TRUE(back) << json;
    EXPECT_TRUE(back->IsType(Value::TYPE_DOUBLE)) << json;
  }
}

// A value that cannot be written must not stop the rest: the 1 after the two nulls has to appear.
TEST(JSONWriterTest, NonFiniteDoubleBecomesNullAndIsReported) {
  ListValue list;
  list.AppendDouble(std::numeric_limits<double>::infinity());
  list.AppendDouble(std::numeric_limits<double>::quiet_NaN());
  list.AppendInteger(1);
  std::string json;
  EXPECT_FALSE(JSONWriter::Write(list, &json));
  EXPECT_EQ("[null,null,1]", json);
}

TEST(JSONWriterTest, DeviceListForThePage) {
  ListValue devices;
  auto device = std::make_unique<DictionaryValue>();
  device->SetInteger("name", 0);  // Overwritten below: the key order must not depend on it.
  device->SetString("name", "USB Camera");
  device->SetInteger("id", -1234567);
  devices.Append(std::move(device));
  std::string json;
  ASSERT_TRUE(JSONWriter::Write(devices, &json));
  // "id" was set last and still comes first, and the replaced integer under "name" has left no
  // trace.
  EXPECT_EQ("[{\"id\":-1234567,\"name\":\"USB Camera\"}]", json);
  // json still holds the previous text, so this also shows that Write starts afresh.
  ASSERT_TRUE(JSONWriter::Write(ListValue(), &json));
  EXPECT_EQ("[]", json);
}

TEST(StringEscapeTest, MalformedUtf8StillGivesValidJson) {
  // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD. The literal is split because b is
  // a hexadecimal digit.
  EXPECT_EQ("\"a\\uFFFDb\"", GetQuotedJSONString("a\xFF" "b"));
  std::string out;
  // The UTF-16 overload without quotes. U+2028 is escaped like other units outside printable
  // ASCII.
  EscapeJSONString(u"<\u2028>", false, &out);
  EXPECT_EQ("\\u003C\\u2028\\u003E", out);
}

}  // namespace
}  // namespace base
