/*
 * Pins the exact payload bytes of written fields, reads each type back, and checks that malformed
 * input is refused. Payload takes the bytes out of a written message; FromPayload goes the other
 * way and puts a matching header around chosen bytes, so that a refusal comes from the field
 * reader and not from the message constructor. The last test makes the header itself wrong.
 */
#include "ipc/pickle.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ipc/ipc_message.h"

namespace IPC {
namespace {

std::vector<uint8_t> Payload(const Message& m) {
  return std::vector<uint8_t>(m.payload(), m.payload() + m.payload_size());
}

// A payload made of raw bytes, as a peer could send it.
Message FromPayload(const std::vector<uint8_t>& payload) {
  std::vector<char> wire(Message::kHeaderSize + payload.size(), 0);
  // The size must equal the bytes that follow; otherwise the message would be empty and the
  // rejection tests would pass without reaching the check they name.
  uint32_t size = static_cast<uint32_t>(payload.size());
  std::memcpy(wire.data(), &size, 4);
  if (!payload.empty())
    std::memcpy(wire.data() + Message::kHeaderSize, payload.data(), payload.size());
  return Message(wire.data(), wire.size());
}

TEST(PickleTest, FieldsStartOnFourByteBoundariesWithZeroPadding) {
  Message m(MSG_ROUTING_NONE, 1, Message::PRIORITY_NORMAL);
  m.WriteString("a");
  m.WriteInt(0x11223344);
  m.WriteString16(u"xyz");
  m.WriteInt64(-2);
  // The string ends at offset 5 and the int32 starts at 8; the three units end at 22 and the int64
  // starts at 24.
  std::vector<uint8_t> expected = {
      1, 0, 0, 0, 'a', 0, 0, 0,                      // string: count, byte, padding
      0x44, 0x33, 0x22, 0x11,                        // int32
      3, 0, 0, 0, 'x', 0, 'y', 0, 'z', 0, 0, 0,      // string16: count, 3 units, padding
      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF  // int64, aligned to 4 only
  };
  EXPECT_EQ(Payload(m), expected);
}

TEST(PickleTest, ReadsBackEveryFieldType) {
  Pickle p(16);
  p.WriteBool(true);
  p.WriteInt(-7);
  p.WriteUInt32(0xFFFFFFFEu);
  p.WriteInt64(INT64_MIN);
  p.WriteDouble(-1.25);
  // The explicit length keeps the zero byte and the `b`; built from the literal alone, the string
  // would stop after `a`.
  p.WriteString(std::string("a\0b", 3));
  p.WriteString16(u"\u76f4\u64ad");
  PickleIterator it(p);
  bool b = false;
  int i = 0;
  uint32_t u = 0;
  int64_t l = 0;
  double d = 0;
  std::string s;
  std::u16string w;
  ASSERT_TRUE(it.ReadBool(&b) && it.ReadInt(&i) && it.ReadUInt32(&u) && it.ReadInt64(&l) &&
              it.ReadDouble(&d) && it.ReadString(&s) && it.ReadString16(&w));
  EXPECT_TRUE(b);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(u, 0xFFFFFFFEu);
  EXPECT_EQ(l, INT64_MIN);
  EXPECT_EQ(d, -1.25);
  EXPECT_EQ(s, std::string("a\0b", 3));
  EXPECT_EQ(w, u"\u76f4\u64ad");
  EXPECT_FALSE(it.ReadInt(&i)) << "nothing is left";
}

TEST(PickleTest, BoolTakesTheLowestByte) {
  // {0, 1, 0, 0} is 256 as an int32, yet reads as false, which tells a test of the lowest byte
  // from a test of the whole integer.
  struct Case {
    std::vector<uint8_t> bytes;
    bool value;
  } cases[] = {{{1, 0, 0, 0}, true}, {{0, 1, 0, 0}, false}, {{0xFF, 0, 0, 0}, true},
               {{0, 0, 0, 0}, false}};
  for (const Case& c : cases) {
    Message m = FromPayload(c.bytes);
    PickleIterator it(m);
    // Starts as the opposite, so a read that succeeds without storing anything is caught.
    bool value = !c.value;
    ASSERT_TRUE(it.ReadBool(&value));
    EXPECT_EQ(value, c.value);
  }
}

TEST(PickleTest, DoubleCarriesALengthOfEight) {
  Message m(MSG_ROUTING_NONE, 0x10067, Message::PRIORITY_NORMAL);
  m.WriteDouble(0.5);
  // 0.5 is 0x3FE0000000000000, stored lowest byte first after the int32 length.
  std::vector<uint8_t> expected = {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  EXPECT_EQ(Payload(m), expected);
}

// Payloads a peer might send that no reader may accept.
struct BadPayload {
  const char* name;
  std::vector<uint8_t> bytes;
  enum Field { kInt, kDouble, kString, kString16, kInt64 } field;
};

class PickleRejectsTest : public ::testing::TestWithParam<BadPayload> {};

TEST_P(PickleRejectsTest, ReadFails) {
  Message m = FromPayload(GetParam().bytes);
  PickleIterator it(m);
  int i;
  double d;
  std::string s;
  std::u16string w;
  int64_t l;
  // Starts true, so a field kind without a case in the switch fails the test.
  bool ok = true;
  switch (GetParam().field) {
    case BadPayload::kInt: ok = it.ReadInt(&i); break;
    case BadPayload::kDouble: ok = it.ReadDouble(&d); break;
    case BadPayload::kString: ok = it.ReadString(&s); break;
    case BadPayload::kString16: ok = it.ReadString16(&w); break;
    case BadPayload::kInt64: ok = it.ReadInt64(&l); break;
  }
  EXPECT_FALSE(ok);
}

// Both wrong double lengths have at least that many bytes behind them, so only the demand for
// exactly 8 can refuse them. "string16_past_end" needs 6 bytes for its 3 units and has 4.
// "string16_count_wraps" announces 0x7FFFFFFF units, which doubled in 32 bits would be -2; it is
// refused because only 2 units fit in what is left. The row names become test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickleRejectsTest,
    ::testing::Values(
        BadPayload{"empty_int", {}, BadPayload::kInt},
        BadPayload{"short_int", {1, 2, 3}, BadPayload::kInt},
        BadPayload{"short_int64", {1, 2, 3, 4, 5, 6, 7}, BadPayload::kInt64},
        BadPayload{"double_length_4", {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, BadPayload::kDouble},
        BadPayload{"double_length_16",
                   {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                   BadPayload::kDouble},
        BadPayload{"double_cut_short", {8, 0, 0, 0, 0, 0, 0, 0}, BadPayload::kDouble},
        BadPayload{"string_negative", {0xFF, 0xFF, 0xFF, 0xFF}, BadPayload::kString},
        BadPayload{"string_past_end", {5, 0, 0, 0, 'a', 'b', 'c', 'd'}, BadPayload::kString},
        BadPayload{"string16_past_end", {3, 0, 0, 0, 'a', 0, 'b', 0}, BadPayload::kString16},
        BadPayload{"string16_count_wraps", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0},
                   BadPayload::kString16}),
    [](const ::testing::TestParamInfo<BadPayload>& info) { return info.param.name; });

TEST(PickleTest, WireBytesWithAWrongPayloadSizeMakeAnEmptyPickle) {
  std::vector<char> wire(20, 0);
  wire[0] = 8;  // Says 8 payload bytes; 4 follow.
  Message m(wire.data(), wire.size());
  EXPECT_EQ(m.size(), 0u);
  PickleIterator it(m);
  int i;
  EXPECT_FALSE(it.ReadInt(&i));
  // An empty pickle has no header to hold a payload size, so a write is refused and the message
  // stays empty.
  EXPECT_FALSE(m.WriteInt(1));
}

}  // namespace
}  // namespace IPC
