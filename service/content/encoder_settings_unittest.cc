/*
 * Runs page texts through EncoderSettings::Parse from a table and compares each member with the
 * expected one, then checks separately which texts IsReadable accepts. Several rows put valid
 * members after a missing or mistyped one, so a reader that skipped the bad key and went on would
 * fail them.
 */
#include "service/content/encoder_settings.h"

#include <string>

#include "gtest/gtest.h"

namespace content {
namespace {

// `json` owns its text, so a row can build it at start-up, as too_deep does.
struct ParseCase {
  const char* name;
  std::string json;
  EncoderSettings expected;
};

// The arguments stand in the reading order of the keys. Neighbouring integers such as resolution
// and equalizer can be swapped without a compile error.
EncoderSettings Make(bool effective, int32_t resolution, int32_t equalizer, int32_t rate, bool logo,
                     double gain, int32_t protocol, bool is_vertical, int32_t video_rate) {
  EncoderSettings s;
  s.effective = effective;
  s.resolution = resolution;
  s.equalizer = equalizer;
  s.rate = rate;
  s.logo = logo;
  s.gain = gain;
  s.protocol = protocol;
  s.is_vertical = is_vertical;
  s.video_rate = video_rate;
  return s;
}

// Must stay above kCases, whose rows copy it: these objects are initialized in the order they are
// defined.
const EncoderSettings kDefaults;

// Both conditions for videoRate hold here, and the members other than effective and isVertical
// differ from their defaults, so a key that was not read shows.
const char kAllLandscape[] =
    R"({"effective":false,"resolution":2,"equalizer":3,"rate":1200,"logo":false,"gain":1.5,)"
    R"("protocol":1,"isVertical":false,"videoRate":2})";

// A row that breaks off midway expects the page's values up to the bad key and defaults from there
// on. In rate_as_double, 1200.5 is no integer, so rate stays 0 and logo stays true although the
// text says false. In gain_as_integer, 2 passes as the double 2.0, so the reading goes on to
// protocol 1.
const ParseCase kCases[] = {
    {"not_json", "resolution=3", kDefaults},
    {"empty", "", kDefaults},
    {"truncated", R"({"effective":true,"resolution":3,"equ)", kDefaults},
    {"array", R"([{"effective":true}])", kDefaults},
    {"number", "3", kDefaults},
    {"string", R"("effective")", kDefaults},
    {"null", "null", kDefaults},
    {"too_deep", std::string(200, '[') + std::string(200, ']'), kDefaults},
    {"all_keys", kAllLandscape, Make(false, 2, 3, 1200, false, 1.5, 1, false, 2)},
    // Member order in the text does not matter; the reading order does.
    {"reversed_members",
     R"({"videoRate":1,"isVertical":false,"protocol":2,"gain":0.5,"logo":true,"rate":300,)"
     R"("equalizer":2,"resolution":1,"effective":false})",
     Make(false, 1, 2, 300, true, 0.5, 2, false, 1)},
    {"resolution_as_text",
     R"({"effective":true,"resolution":"3","equalizer":2,"rate":5000,"logo":false,"protocol":1})",
     Make(true, 1, 1, 0, true, 1.0, 0, false, -1)},
    {"effective_missing", R"({"resolution":3,"protocol":1,"logo":false})", kDefaults},
    {"effective_as_number", R"({"effective":1,"resolution":3})", kDefaults},
    {"rate_as_double",
     R"({"effective":true,"resolution":3,"equalizer":2,"rate":1200.5,"logo":false})",
     Make(true, 3, 2, 0, true, 1.0, 0, false, -1)},
    {"gain_as_integer",
     R"({"effective":true,"resolution":3,"equalizer":2,"rate":1,"logo":false,"gain":2,)"
     R"("protocol":1})",
     Make(true, 3, 2, 1, false, 2.0, 1, false, -1)},
    {"gain_as_text",
     R"({"effective":true,"resolution":3,"equalizer":2,"rate":1,"logo":false,"gain":"2",)"
     R"("protocol":1})",
     Make(true, 3, 2, 1, false, 1.0, 0, false, -1)},
    {"video_rate_without_is_vertical",
     R"({"effective":false,"resolution":1,"equalizer":1,"rate":0,"logo":true,"gain":1.0,)"
     R"("protocol":0,"videoRate":1})",
     Make(false, 1, 1, 0, true, 1.0, 0, false, -1)},
    {"video_rate_in_portrait",
     R"({"effective":false,"resolution":1,"equalizer":1,"rate":0,"logo":true,"gain":1.0,)"
     R"("protocol":0,"isVertical":true,"videoRate":1})",
     Make(false, 1, 1, 0, true, 1.0, 0, true, -1)},
    {"video_rate_when_effective",
     R"({"effective":true,"resolution":1,"equalizer":1,"rate":0,"logo":true,"gain":1.0,)"
     R"("protocol":0,"isVertical":false,"videoRate":1})",
     Make(true, 1, 1, 0, true, 1.0, 0, false, -1)},
    {"video_rate_as_text",
     R"({"effective":false,"resolution":1,"equalizer":1,"rate":0,"logo":true,"gain":1.0,)"
     R"("protocol":0,"isVertical":false,"videoRate":"1"})",
     Make(false, 1, 1, 0, true, 1.0, 0, false, -1)},
    {"out_of_int_range",
     R"({"effective":true,"resolution":3,"equalizer":1,"rate":99999999999})",
     Make(true, 3, 1, 0, true, 1.0, 0, false, -1)},
};

class EncoderSettingsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(EncoderSettingsTest, ReadsKeysInOrderUntilOneIsMissingOrMistyped) {
  const ParseCase& c = GetParam();
  const EncoderSettings got = EncoderSettings::Parse(c.json);
  // The members are compared one by one, so a new one needs its own line here and in Make().
  EXPECT_EQ(got.effective, c.expected.effective);
  EXPECT_EQ(got.resolution, c.expected.resolution);
  EXPECT_EQ(got.equalizer, c.expected.equalizer);
  EXPECT_EQ(got.rate, c.expected.rate);
  EXPECT_EQ(got.logo, c.expected.logo);
  EXPECT_DOUBLE_EQ(got.gain, c.expected.gain);
  EXPECT_EQ(got.protocol, c.expected.protocol);
  EXPECT_EQ(got.is_vertical, c.expected.is_vertical);
  EXPECT_EQ(got.video_rate, c.expected.video_rate);
}

INSTANTIATE_TEST_SUITE_P(Page, EncoderSettingsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           // gtest needs these names to be unique and free of blanks and
                           // punctuation other than underscores.
                           return std::string(info.param.name);
                         });

// Only a JSON object is a text whose keys count.
TEST(EncoderSettingsReadableTest, OnlyAJsonObjectIsReadable) {
  for (const char* text : {"{}", "{\"protocol\":1}", " {\"a\": [1, 2]} "})
    EXPECT_TRUE(EncoderSettings::IsReadable(text)) << text;
  // "{}x" begins with a whole object, but the text after it makes it unreadable; "[1]" and "3" are
  // valid JSON and fail for not being objects.
  for (const char* text : {"", "{", "not json", "[1]", "3", "\"effective\"", "null", "{}x"})
    EXPECT_FALSE(EncoderSettings::IsReadable(text)) << text;
}

}  // namespace
}  // namespace content
