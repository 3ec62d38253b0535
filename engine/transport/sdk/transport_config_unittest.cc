/*
 * Checks the defaults of the transport record, the rules by which a log-control answer changes it,
 * and the growth of the session alive time. Two field tables turn a record into a Snapshot, a map
 * from field name to value. The record tests mostly take a snapshot, edit the entries that should
 * change, run the function and compare the whole map, so an unwanted write to another listed field
 * fails too. Answers are built as JSON text and parsed, and the parameterised test joins each
 * transport key with each answer case.
 */
#include "engine/transport/sdk/transport_config.h"

#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "engine/transport/sdk/transport_key_test_support.h"
#include "gtest/gtest.h"
#include "rapidjson/document.h"

namespace ostrel {
namespace {

using Config = rtcTransportConfig;
using transport_key_testing::kTransportKeys;
using transport_key_testing::TransportKey;

// Every field of the transport part with its default; no default means the initializer leaves
// the field as it found it.
struct TransportField {
  // Used as the snapshot key and in failure messages, so it has to be unique across both field
  // tables; a repeated name would overwrite the earlier entry.
  const char* name;
  // A lambda without captures converts to this plain function pointer. Reading as double gives
  // integer and float fields one type to compare, and a double holds each 32-bit integer exactly.
  double (*read)(const Config&);
  std::optional<double> default_value;
};

// A snapshot sees only the fields listed here, so a field added to the record needs a row, or the
// tests will not notice a change to it. The numbers are written out rather than taken from the
// initializer, so changing a default means changing both places.
const TransportField kTransportFields[] = {
    {"reserved1", [](const Config& c) -> double { return c.reserved1; }, 8388608},
    {"nack_interval_ms", [](const Config& c) -> double { return c.nack_interval_ms; }, 10},
    {"rtcp_interval_ms", [](const Config& c) -> double { return c.rtcp_interval_ms; }, 1000},
    {"remb_interval_ms", [](const Config& c) -> double { return c.remb_interval_ms; }, 1000},
    {"reserved2", [](const Config& c) -> double { return c.reserved2; }, 10},
    {"session_alive_ms", [](const Config& c) -> double { return c.session_alive_ms; }, 3000},
    {"nack_retry_interval_ms", [](const Config& c) -> double { return c.nack_retry_interval_ms; },
     30},
    {"reserved3", [](const Config& c) -> double { return c.reserved3; }, std::nullopt},
    {"group_fec_size", [](const Config& c) -> double { return c.group_fec_size; }, 9},
    {"group_fec_step", [](const Config& c) -> double { return c.group_fec_step; }, 5},
    {"group_fec_interleaved_size",
     [](const Config& c) -> double { return c.group_fec_interleaved_size; }, 9},
    {"reserved4", [](const Config& c) -> double { return c.reserved4; }, 1.0},
    {"reserved5", [](const Config& c) -> double { return c.reserved5; }, std::nullopt},
    {"reserved6", [](const Config& c) -> double { return c.reserved6; }, std::nullopt},
    {"reserved7", [](const Config& c) -> double { return c.reserved7; }, 0},
    {"data_callback_thread", [](const Config& c) -> double { return c.data_callback_thread; }, 0},
    {"reserved8", [](const Config& c) -> double { return c.reserved8; }, 1},
    {"reserved9", [](const Config& c) -> double { return c.reserved9; }, 604800},
    {"drop_video", [](const Config& c) -> double { return c.drop_video; }, 0},
    {"is_Interactive", [](const Config& c) -> double { return c.is_Interactive; }, 0},
    {"max_nacklst_size", [](const Config& c) -> double { return c.max_nacklst_size; }, 250},
    {"max_packet_age", [](const Config& c) -> double { return c.max_packet_age; }, 450},
    {"fec_rtp_count", [](const Config& c) -> double { return c.fec_rtp_count; }, 0},
    {"fec_interleave_package_val",
     [](const Config& c) -> double { return c.fec_interleave_package_val; }, 2},
    {"keyframe_redundancy", [](const Config& c) -> double { return c.keyframe_redundancy; }, 0},
};

// Has no default column because InitTransportConfig must not touch these fields; the tests compare
// them with what they held before.
struct PlayerField {
  const char* name;
  double (*read)(const rtcPlayerConfig&);
};

const PlayerField kPlayerFields[] = {
    {"is_yuvDump", [](const rtcPlayerConfig& c) -> double { return c.is_yuvDump; }},
    {"playout_delay_ms", [](const rtcPlayerConfig& c) -> double { return c.playout_delay_ms; }},
    {"download_connect_timeout_ms",
     [](const rtcPlayerConfig& c) -> double { return c.download_connect_timeout_ms; }},
    {"video_stutterring_threshold_ms",
     [](const rtcPlayerConfig& c) -> double { return c.video_stutterring_threshold_ms; }},
    {"audio_stutterring_threshold_ms",
     [](const rtcPlayerConfig& c) -> double { return c.audio_stutterring_threshold_ms; }},
    {"webrtc_nack_mode", [](const rtcPlayerConfig& c) -> double { return c.webrtc_nack_mode; }},
    {"webrtc_decoder_hardware",
     [](const rtcPlayerConfig& c) -> double { return c.webrtc_decoder_hardware; }},
    {"reserved10", [](const rtcPlayerConfig& c) -> double { return c.reserved10; }},
};

using Snapshot = std::map<std::string, double>;

Snapshot TakeSnapshot(const Config& config) {
  Snapshot snapshot;
  for (const TransportField& field : kTransportFields)
    snapshot[field.name] = field.read(config);
  return snapshot;
}

Snapshot TakeSnapshot(const rtcPlayerConfig& config) {
  // The transport rows go in first and the player rows are added to the same map, so one
  // comparison covers both parts of the play record.
  Snapshot snapshot = TakeSnapshot(config.transport);
  for (const PlayerField& field : kPlayerFields)
    snapshot[field.name] = field.read(config);
  return snapshot;
}

// Fills a record with a byte pattern, as memory an owner did not clear would hold.
template <typename Record>
void FillWithPattern(Record* record, unsigned char pattern) {
  // The cast to void* tells the compiler that overwriting the object's raw bytes is intended.
  // Padding is filled as well, which does no harm because snapshots read named fields only.
  std::memset(static_cast<void*>(record), pattern, sizeof(*record));
}

rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  // A non-fatal check: bad text marks the test as failed and prints the text, but the document is
  // still returned and the test runs on.
  EXPECT_FALSE(document.HasParseError()) << text;
  return document;
}

// ---- Defaults ----

TEST(TransportConfigTest, FreshRecordsHoldZeroInEveryField) {
  // The empty braces matter: without them a plain record could hold indeterminate values. The
  // later tests rely on this zero start for the fields that have no default.
  const rtcUploadConfig upload{};
  for (const auto& [name, value] : TakeSnapshot(upload))
    EXPECT_EQ(value, 0) << name;
  const rtcPlayerConfig player{};
  for (const auto& [name, value] : TakeSnapshot(player))
    EXPECT_EQ(value, 0) << name;
}

// A fresh record and one holding leftovers: the initializer sets every default, and only the
// fields without a default keep what they held (zero in the fresh record).
class InitTransportConfigTest : public testing::TestWithParam<std::optional<unsigned char>> {};

TEST_P(InitTransportConfigTest, SetsEveryDefaultAndKeepsTheFieldsWithoutOne) {
  rtcUploadConfig config{};
  // An empty parameter keeps the zeroed record; otherwise each byte is overwritten, so that a
  // default the initializer forgot shows up as a leftover.
  if (GetParam())
    FillWithPattern(&config, *GetParam());
  // Must be taken after the fill and before the call, since it is the reference for the fields
  // that have to survive.
  const Snapshot before = TakeSnapshot(config);

  InitTransportConfig(&config);

  for (const TransportField& field : kTransportFields) {
    if (field.default_value) {
      EXPECT_EQ(field.read(config), *field.default_value) << field.name;
    } else {
      EXPECT_EQ(field.read(config), before.at(field.name)) << field.name;
      // Equality with the earlier value is already checked; for the fresh record this also pins
      // that value to zero.
      if (!GetParam()) {
        EXPECT_EQ(field.read(config), 0) << field.name;
      }
    }
  }
}

// Two patterns make it unlikely that a leftover passes for a default. With 0xFF a one-byte
// unsigned field starts at 255 and a four-byte one at 4294967295; neither is a default in the
// table.
INSTANTIATE_TEST_SUITE_P(StartingRecords, InitTransportConfigTest,
                         testing::Values(std::nullopt, std::optional<unsigned char>(0xA5),
                                         std::optional<unsigned char>(0xFF)));

TEST(TransportConfigTest, InitialisingThePlayRecordSetsItsTransportPartAndLeavesThePlayerPart) {
  rtcPlayerConfig player{};
  // The pattern makes a stray write to the player part visible: a zero stored there would go
  // unnoticed in a zeroed record, but differs from bytes of 0x5A.
  FillWithPattern(&player, 0x5A);
  const Snapshot before = TakeSnapshot(player);

  InitTransportConfig(&player);

  for (const PlayerField& field : kPlayerFields)
    EXPECT_EQ(field.read(player), before.at(field.name)) << field.name;
  for (const TransportField& field : kTransportFields) {
    const double expected = field.default_value ? *field.default_value : before.at(field.name);
    EXPECT_EQ(field.read(player.transport), expected) << field.name;
  }
}

// ---- Remote settings ----

// The answer's members for one setting: "$" stands for the setting's plain key.
struct AnswerCase {
  // Becomes the end of the generated test name, so it may hold only letters, digits and
  // underscores, and must be unique in the table.
  const char* label;
  const char* members;
  bool interactive;
  std::optional<uint32_t> stored;  // no value: the field keeps what it held
  // Needed because the highest value depends on the key the case is joined with: 2147483647 is
  // stored as 3000 for max_nacklst_size but as 3 for keyframe_redundancy. When set, it takes
  // precedence over `stored`.
  bool stored_is_highest = false;  // the key's highest value is stored
};

// Differs from the defaults, the range ends and the values sent for the five transport settings,
// so a kept field cannot be confused with a written one. It also lies above some ranges, such as
// 24 for fec_rtp_count, which shows that a kept value is not clamped.
constexpr uint32_t kHeld = 777;

// The ordinary values stay at 3 or below because keyframe_redundancy, the narrowest of the five
// ranges, ends there; a larger number would be clamped for that key. Negative values can expect 0
// for each key because all five ranges start at 0. A number beyond 32 bits counts as not an
// integer and leaves the field alone, while 2147483647 still fits and is clamped.
const AnswerCase kAnswerCases[] = {
    {"plain_only", R"("$": 2)", false, 2},
    {"plain_only_interactive", R"("$": 2)", true, std::nullopt},
    {"interactive_only", R"("interactive_$": 3)", false, std::nullopt},
    {"interactive_only_interactive", R"("interactive_$": 3)", true, std::nullopt},
    {"both", R"("$": 2, "interactive_$": 3)", false, 2},
    {"both_interactive", R"("$": 2, "interactive_$": 3)", true, 3},
    {"zero_is_a_value", R"("$": 0)", false, 0},
    {"interactive_zero", R"("$": 2, "interactive_$": 0)", true, 0},
    // Wrong types.
    {"plain_text", R"("$": "2")", false, std::nullopt},
    {"plain_fraction", R"("$": 2.5)", false, std::nullopt},
    {"plain_null", R"("$": null)", false, std::nullopt},
    {"plain_bool", R"("$": true)", false, std::nullopt},
    {"plain_text_interactive", R"("$": "2", "interactive_$": 3)", true, std::nullopt},
    {"interactive_text", R"("$": 2, "interactive_$": "3")", true, std::nullopt},
    {"interactive_float", R"("$": 2, "interactive_$": 3.0)", true, std::nullopt},
    {"interactive_text_not_interactive", R"("$": 2, "interactive_$": "3")", false, 2},
    // Values outside the setting's range.
    {"negative", R"("$": -1)", false, 0},
    {"most_negative", R"("$": -2147483648)", false, 0},
    {"interactive_negative", R"("$": 2, "interactive_$": -5)", true, 0},
    {"largest_32_bit", R"("$": 2147483647)", false, std::nullopt, true},
    {"two_billion", R"("$": 2000000000)", false, std::nullopt, true},
    {"interactive_largest", R"("$": 2, "interactive_$": 2147483647)", true, std::nullopt, true},
    {"beyond_32_bits", R"("$": 4294967296)", false, std::nullopt},
    {"far_beyond_32_bits", R"("$": 1099511627776)", false, std::nullopt},
    {"interactive_beyond_32_bits", R"("$": 2, "interactive_$": 1099511627776)", true,
     std::nullopt},
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const AnswerCase& answer_case, std::ostream* os) {
  *os << answer_case.label;
}

std::string AnswerFor(const AnswerCase& answer_case, const std::string& key) {
  std::string members = answer_case.members;
  // Each search resumes where the last replacement began, so the loop ends only if the key itself
  // contains no "$". For max_packet_age, the text "interactive_$" becomes
  // "interactive_max_packet_age".
  for (size_t at = members.find('$'); at != std::string::npos; at = members.find('$', at))
    members.replace(at, 1, key);
  return R"({"error_code": 0, )" + members + "}";
}

class RemoteTransportSettingTest
    : public testing::TestWithParam<std::tuple<TransportKey, AnswerCase>> {};

TEST_P(RemoteTransportSettingTest, ChangesOnlyItsOwnFieldAsTheInteractiveRuleSays) {
  const auto& [key, answer_case] = GetParam();
  rtcUploadConfig config{};
  InitTransportConfig(&config);
  config.is_Interactive = answer_case.interactive ? 1 : 0;
  // Set after the initializer, which would otherwise put the default back, and before the
  // snapshot, so that the expected map already contains it.
  config.*key.field = kHeld;
  Snapshot expected = TakeSnapshot(config);
  // A case without a stored value falls back to kHeld, meaning the field must be untouched. The
  // other entries stay as taken, so a setting written to the wrong field fails here.
  expected[key.name] =
      answer_case.stored_is_highest ? key.highest : answer_case.stored.value_or(kHeld);

  const std::string answer = AnswerFor(answer_case, key.name);
  ApplyRemoteTransportSettings(Parse(answer), &config);

  EXPECT_EQ(TakeSnapshot(config), expected) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    KeysAndAnswers, RemoteTransportSettingTest,
    testing::Combine(testing::ValuesIn(kTransportKeys), testing::ValuesIn(kAnswerCases)),
    [](const testing::TestParamInfo<RemoteTransportSettingTest::ParamType>& info) {
      // Gives names such as max_packet_age_both_interactive, so a failure shows both the key and
      // the case.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).label;
    });

TEST(TransportConfigTest, AnswerWithOnlyPacketAgeChangesOnlyThePacketAge) {
  rtcPlayerConfig config{};
  InitTransportConfig(&config);
  // Set by hand because the initializer leaves the player part alone; a nonzero value shows that
  // applying transport settings keeps it.
  config.playout_delay_ms = 500;
  Snapshot expected = TakeSnapshot(config);
  expected["max_packet_age"] = 300;

  ApplyRemoteTransportSettings(Parse(R"({"error_code": 0, "max_packet_age": 300})"), &config);

  EXPECT_EQ(TakeSnapshot(config), expected);
}

TEST(TransportConfigTest, FullInteractiveAnswerSetsEachFieldFromItsOwnKey) {
  // The last two members are no transport settings of the answer: session_alive_ms must stay at
  // its default of 3000 despite the 1 sent here, and the playout delay is not applied by this
  // function either.
  const char* answer = R"({
      "error_code": 0, "log_level": "DBG",
      "max_nacklst_size": 1, "interactive_max_nacklst_size": 11,
      "max_packet_age": 2, "interactive_max_packet_age": 12,
      "fec_rtp_count": 3, "interactive_fec_rtp_count": 13,
      "fec_interleave_package_val": 4, "interactive_fec_interleave_package_val": 14,
      "keyframe_redundancy": 1, "interactive_keyframe_redundancy": 3,
      "cindral_playout_delay_ms": 900, "session_alive_ms": 1})";
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive);
    rtcUploadConfig config{};
    InitTransportConfig(&config);
    config.is_Interactive = interactive;
    Snapshot expected = TakeSnapshot(config);
    // The interactive values of the first four settings are the plain ones plus 10, for example 4
    // and 14, all within range. The key-frame setting cannot follow this pattern because its range
    // ends at 3, so it is set separately below.
    const double offset = interactive ? 10 : 0;
    expected["max_nacklst_size"] = 1 + offset;
    expected["max_packet_age"] = 2 + offset;
    expected["fec_rtp_count"] = 3 + offset;
    expected["fec_interleave_package_val"] = 4 + offset;
    expected["keyframe_redundancy"] = interactive ? 3 : 1;

    ApplyRemoteTransportSettings(Parse(answer), &config);

    EXPECT_EQ(TakeSnapshot(config), expected);
  }
}

TEST(TransportConfigTest, AnswerThatIsNotAnObjectChangesNothing) {
  // Well-formed JSON whose root is an array, a number or a string. The string spells a real key,
  // yet it has no members, so nothing may be read from it.
  for (const char* answer : {"[1, 2]", "42", R"("max_packet_age")"}) {
    rtcUploadConfig config{};
    InitTransportConfig(&config);
    const Snapshot expected = TakeSnapshot(config);
    ApplyRemoteTransportSettings(Parse(answer), &config);
    EXPECT_EQ(TakeSnapshot(config), expected) << answer;
  }
}

// The per-setting rule also serves settings of other widths and settings without an
// interactive key.
TEST(RemoteSettingTest, SettingWithoutInteractiveKeyUsesThePlainKeyInInteractiveMode) {
  uint32_t playout_delay_ms = 500;
  // Leaving out the range gives the full int32_t range, so 800 passes unchanged.
  const RemoteSettingKey key{"cindral_playout_delay_ms", nullptr};
  const rapidjson::Document answer = Parse(R"({"cindral_playout_delay_ms": 800})");
  EXPECT_TRUE(ApplyRemoteSetting(answer, key, /*interactive=*/true, &playout_delay_ms));
  EXPECT_EQ(playout_delay_ms, 800u);
  // The return value separates "no setting" from "written"; the field keeps the 800 of the
  // previous call rather than going back to 500.
  EXPECT_FALSE(ApplyRemoteSetting(Parse("{}"), key, /*interactive=*/true, &playout_delay_ms));
  EXPECT_EQ(playout_delay_ms, 800u);
}

// Two limits apply in turn: first the key's range, then what the field's type can hold. With the
// unbounded key, 70000 becomes 255 in 8 bits, 65535 in 16 bits and stays 70000 in 32 bits; with
// the bounded key it is already 1500 before it reaches the field.
TEST(RemoteSettingTest, ClampsToTheFieldTypeAndTheKeysRange) {
  const RemoteSettingKey key{"upload_mtu_size", nullptr};
  const RemoteSettingKey bounded{"upload_mtu_size", nullptr, 576, 1500};
  struct Case {
    const char* answer;
    int64_t u8_field;
    int64_t u16_field;
    int64_t int_field;
    int64_t bounded_int_field;  // within [576, 1500]
  };
  const Case cases[] = {
      {R"({"upload_mtu_size": 7})", 7, 7, 7, 576},
      {R"({"upload_mtu_size": -1})", 0, 0, -1, 576},
      {R"({"upload_mtu_size": 300})", 255, 300, 300, 576},
      {R"({"upload_mtu_size": 1200})", 255, 1200, 1200, 1200},
      {R"({"upload_mtu_size": 70000})", 255, 65535, 70000, 1500},
      {R"({"upload_mtu_size": -2147483648})", 0, 0, -2147483647 - 1, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const rapidjson::Document answer = Parse(c.answer);
    // The fields start at 1, a value no case expects, so a missing write cannot pass.
    uint8_t u8_field = 1;
    uint16_t u16_field = 1;
    int32_t int_field = 1;
    int32_t bounded_int_field = 1;
    EXPECT_TRUE(ApplyRemoteSetting(answer, key, false, &u8_field));
    EXPECT_TRUE(ApplyRemoteSetting(answer, key, false, &u16_field));
    EXPECT_TRUE(ApplyRemoteSetting(answer, key, false, &int_field));
    EXPECT_TRUE(ApplyRemoteSetting(answer, bounded, false, &bounded_int_field));
    EXPECT_EQ(u8_field, c.u8_field);
    EXPECT_EQ(u16_field, c.u16_field);
    EXPECT_EQ(int_field, c.int_field);
    EXPECT_EQ(bounded_int_field, c.bounded_int_field);
  }
}

// Every key the log-control answer may carry, with the range its value is held to, written
// out independently of the engine's table.
struct ExpectedRange {
  RemoteSettingId id;
  const char* plain;
  const char* interactive;
  int32_t lowest;
  int32_t highest;
};

constexpr ExpectedRange kExpectedRanges[] = {
    {kRemoteMaxNacklstSize, "max_nacklst_size", "interactive_max_nacklst_size", 0, 3000},
    {kRemoteMaxPacketAge, "max_packet_age", "interactive_max_packet_age", 0, 32767},
    {kRemoteFecRtpCount, "fec_rtp_count", "interactive_fec_rtp_count", 0, 24},
    {kRemoteFecInterleavePackageVal, "fec_interleave_package_val",
     "interactive_fec_interleave_package_val", 0, 23},
    {kRemoteKeyframeRedundancy, "keyframe_redundancy", "interactive_keyframe_redundancy", 0, 3},
    {kRemotePlayoutDelayMs, "cindral_playout_delay_ms", nullptr, 0, 10000},
    {kRemoteAudioStutterThresholdMs, "audio_stutterring_threshold_ms", nullptr, 50, 10000},
    {kRemoteVideoStutterThresholdMs, "video_stutterring_threshold_ms", nullptr, 50, 10000},
    {kRemoteUploadFpsMin, "upload_fps_min", nullptr, 0, 60},
    {kRemoteUploadMtuSize, "upload_mtu_size", nullptr, 256, 1400},
};
// A new RemoteSettingId without a row here stops the build, so its range has to be stated a second
// time.
static_assert(std::size(kExpectedRanges) == kRemoteSettingCount);

TEST(RemoteSettingTest, EveryKeyIsHeldToItsRangeAtBothEnds) {
  for (const ExpectedRange& expected : kExpectedRanges) {
    SCOPED_TRACE(expected.plain);
    const RemoteSettingKey& key = kRemoteSettings[expected.id];
    // The engine's table is indexed by the enum's order, so this catches a row out of step with
    // it. It ends the test on a mismatch, because the answers below are built from this key.
    ASSERT_STREQ(key.plain, expected.plain);
    if (expected.interactive == nullptr) {
      EXPECT_EQ(key.interactive, nullptr);
    } else {
      EXPECT_STREQ(key.interactive, expected.interactive);
    }
    // Widened to 64 bits so that stepping one below or above a range end cannot overflow.
    const int64_t lowest = expected.lowest;
    const int64_t highest = expected.highest;
    // Sends both ends, their neighbours on either side, and the extremes of int32_t. For
    // upload_mtu_size, 255 gives 256, 257 stays 257, 1399 stays 1399 and 1401 gives 1400.
    const std::pair<int64_t, int64_t> sent_and_stored[] = {
        {-2147483648LL, lowest}, {lowest - 1, lowest},   {lowest, lowest},
        {lowest + 1, lowest + 1}, {highest - 1, highest - 1}, {highest, highest},
        {highest + 1, highest},  {2000000000, highest}, {2147483647, highest},
    };
    for (const auto& [sent, stored] : sent_and_stored) {
      const std::string text = "{\"" + std::string(key.plain) + "\": " + std::to_string(sent) +
                               "}";
      // The result is an optional, and an empty one never equals a number, so this also checks
      // that a value was found.
      EXPECT_EQ(RemoteSettingValue(Parse(text), key, false), stored) << text;
      uint32_t field = kHeld;
      EXPECT_TRUE(ApplyRemoteSetting(Parse(text), key, false, &field));
      // The cast loses nothing, since none of the expected ranges goes below 0.
      EXPECT_EQ(field, static_cast<uint32_t>(stored)) << text;
    }
  }
}

// ---- Session alive time ----

TEST(TransportConfigTest, AliveTimeGrowsByASecondPerRoundUpToTenSeconds) {
  struct Case {
    uint32_t start_ms;
    int rounds;
    uint32_t expected_ms;
  };
  // From 3000, seven rounds reach exactly 10000 and further rounds stay there. 9500 checks that
  // the last step is cut short instead of reaching 10500, and 4294967295 that nothing is added
  // where the sum would wrap.
  const Case cases[] = {
      {3000, 1, 4000},  {3000, 2, 5000},  {3000, 7, 10000}, {3000, 8, 10000},
      {3000, 30, 10000}, {9500, 1, 10000}, {0, 1, 1000},
      // A host value above the limit is the host's choice; the engine never lowers it.
      {20000, 1, 20000}, {4294967295u, 1, 4294967295u},
  };
  for (const Case& c : cases) {
    rtcUploadConfig config{};
    InitTransportConfig(&config);
    config.session_alive_ms = c.start_ms;
    Snapshot expected = TakeSnapshot(config);
    expected["session_alive_ms"] = c.expected_ms;
    for (int round = 0; round < c.rounds; ++round)
      GrowSessionAliveTime(&config);
    // Comparing the whole snapshot shows that growing the alive time leaves the other transport
    // fields alone.
    EXPECT_EQ(TakeSnapshot(config), expected) << c.start_ms << " after " << c.rounds;
  }
}

}  // namespace
}  // namespace ostrel
