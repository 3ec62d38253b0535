/*
 * Checks the wire form of messages byte by byte and the reading of fields back from it, without a
 * channel. Typed messages are built from their field lists, compared with expected bytes or sizes,
 * and read again; damaged or hand-built ones must be refused by the same readers. One test passes
 * two joined messages through MessageAssembler, and the last follows a descriptor through writing,
 * copying and reading.
 */
#include "ipc/ipc_message.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "ipc/ipc_message_template.h"
#include "ipc/ipc_message_utils.h"
#include "ipc/message_assembler.h"

namespace IPC {
namespace {

// The whole message as it would be sent, header included.
std::vector<uint8_t> Wire(const Message& m) {
  return std::vector<uint8_t>(m.data(), m.data() + m.size());
}

using InitPlugin = MessageWithParams<0x10023, int64_t, int32_t, std::string, int32_t, int32_t>;
using GetStream = MessageWithParams<0x10080, std::string>;
using StopLive = MessageWithParams<0x10058>;
using Volume = MessageWithParams<0x10067, double>;
using StringLists = MessageWithParams<0x10030, std::vector<std::string>,
                                      std::vector<std::string>, std::vector<std::string>>;

TEST(MessageTest, InitPluginFixture) {
  InitPlugin m(MSG_ROUTING_NONE, int64_t{1} << 40, 7, "", 640, 480);
  // The first field is the payload size: 8 + 4 + 4 + 4 + 4 = 24. The routing id -2 appears as FE
  // FF FF FF, and 640 as 0x80, 2 because 2 * 256 + 128 = 640.
  std::vector<uint8_t> expected = {
      24, 0, 0, 0,  0xFE, 0xFF, 0xFF, 0xFF,  0x23, 0, 1, 0,  2, 0, 0, 0,  // header
      0, 0, 0, 0, 0, 1, 0, 0,                                          // int64 2^40
      7, 0, 0, 0,                                                      // room
      0, 0, 0, 0,                                                      // empty command
      0x80, 2, 0, 0,                                                   // 640
      0xE0, 1, 0, 0,                                                   // 480
  };
  EXPECT_EQ(Wire(m), expected);

  InitPlugin::Param p;
  ASSERT_TRUE(InitPlugin::Read(&m, &p));
  EXPECT_EQ(p, std::make_tuple(int64_t{1} << 40, 7, std::string(), 640, 480));
}

TEST(MessageTest, ThreeByteStringEndsThePayloadWithoutPadding) {
  GetStream first(MSG_ROUTING_NONE, "abc");
  StopLive second(MSG_ROUTING_NONE);
  // A four-byte length and three characters; with the 16-byte header the message is 23 bytes long.
  EXPECT_EQ(first.payload_size(), 7u);
  ASSERT_EQ(first.size(), 23u);

  std::vector<char> stream(first.data(), first.data() + first.size());
  stream.insert(stream.end(), second.data(), second.data() + second.size());
  // The next header begins at byte 23: payload size 0, routing -2, type 0x10058, flags 2.
  const uint8_t next[16] = {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x58, 0, 1, 0, 2, 0, 0, 0};
  ASSERT_EQ(stream.size(), 39u);
  EXPECT_EQ(std::memcmp(stream.data() + 23, next, 16), 0);

  MessageAssembler assembler(0x8000000);
  std::vector<std::unique_ptr<Message>> out;
  // Both messages go in with one call, so the assembler must find the second header at an address
  // that is not a multiple of four.
  ASSERT_EQ(assembler.Append(stream.data(), stream.size(), {}, &out), MessageAssembler::RESULT_OK);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->type(), 0x10080u);
  EXPECT_EQ(out[1]->type(), 0x10058u);
  std::string text;
  ASSERT_TRUE(GetStream::Read(out[0].get(), &text));
  EXPECT_EQ(text, "abc");
}

TEST(MessageTest, HeaderFields) {
  Message m(MSG_ROUTING_NONE, 0x100A0, Message::PRIORITY_NORMAL);
  EXPECT_EQ(m.routing_id(), -2);
  EXPECT_EQ(m.type(), 0x100A0u);
  EXPECT_EQ(m.flags(), 2u);
  EXPECT_EQ(m.priority(), Message::PRIORITY_NORMAL);
  EXPECT_EQ(m.size(), Message::kHeaderSize);
}

TEST(MessageTest, DoubleWithAnotherLengthIsRejected) {
  Volume good(MSG_ROUTING_NONE, 0.5);
  double level = 0;
  ASSERT_TRUE(Volume::Read(&good, &level));
  EXPECT_EQ(level, 0.5);

  // The same message with a length field of 4.
  std::vector<char> wire(good.data(), good.data() + good.size());
  // Byte 16 is the first after the header, the low byte of the length written before the double.
  // The total size stays the same, so the message as a whole is still well-formed and the field's
  // own check has to refuse it.
  wire[16] = 4;
  Message bad(wire.data(), wire.size());
  ASSERT_EQ(bad.size(), good.size());
  EXPECT_FALSE(Volume::Read(&bad, &level));
}

TEST(MessageTest, EmptyListsAreThreeZeros) {
  StringLists m(MSG_ROUTING_NONE, {}, {}, {});
  // Each empty list is just its four-byte count.
  EXPECT_EQ(m.payload_size(), 12u);
  StringLists::Param p;
  ASSERT_TRUE(StringLists::Read(&m, &p));
  EXPECT_TRUE(std::get<0>(p).empty() && std::get<1>(p).empty() && std::get<2>(p).empty());
}

TEST(MessageTest, VectorRoundTripAndBadCounts) {
  StringLists m(MSG_ROUTING_NONE, {"cam0", ""}, {"mic"}, {});
  StringLists::Param p;
  ASSERT_TRUE(StringLists::Read(&m, &p));
  EXPECT_EQ(std::get<0>(p), (std::vector<std::string>{"cam0", ""}));
  EXPECT_EQ(std::get<1>(p), (std::vector<std::string>{"mic"}));

  // The payload below holds two strings, so a count of 3 fails on the third, while -1 and
  // 0x7FFFFFFF are wrong whatever follows.
  struct Case {
    const char* name;
    int32_t count;
  } cases[] = {{"negative", -1}, {"past the payload", 3}, {"huge", 0x7FFFFFFF}};
  for (const Case& c : cases) {
    Message bad(MSG_ROUTING_NONE, 1, Message::PRIORITY_NORMAL);
    bad.WriteInt(c.count);
    bad.WriteString("one");
    bad.WriteString("two");
    PickleIterator it(bad);
    std::vector<std::string> out;
    EXPECT_FALSE((ParamTraits<std::vector<std::string>>::Read(bad, &it, &out))) << c.name;
    // A peer's count never sizes the vector beyond what the payload could hold.
    EXPECT_LE(out.capacity(), 8u) << c.name;
  }
}

TEST(MessageTest, VectorCountBoundByElementSize) {
  // 2^31 / 32 elements of 32 bytes would reach 2^31 bytes in memory: refused at once.
  Message m(MSG_ROUTING_NONE, 1, Message::PRIORITY_NORMAL);
  // With 32-byte strings the count is 67,108,864, while the payload holds nothing beyond the count
  // itself.
  m.WriteInt(static_cast<int>(0x80000000u / sizeof(std::string)));
  PickleIterator it(m);
  std::vector<std::string> out;
  EXPECT_FALSE((ParamTraits<std::vector<std::string>>::Read(m, &it, &out)));
}

TEST(MessageTest, FieldsAfterTheDeclaredOnesAreIgnoredMissingOnesFail) {
  Message longer(MSG_ROUTING_NONE, GetStream::ID, Message::PRIORITY_NORMAL);
  longer.WriteString("id");
  longer.WriteInt(99);
  std::string text;
  EXPECT_TRUE(GetStream::Read(&longer, &text));
  EXPECT_EQ(text, "id");

  Message shorter(MSG_ROUTING_NONE, InitPlugin::ID, Message::PRIORITY_NORMAL);
  // The int64 and the first int32 can be read; the string after them has no bytes left, so the
  // whole read fails.
  shorter.WriteInt64(1);
  shorter.WriteInt(2);
  InitPlugin::Param p;
  EXPECT_FALSE(InitPlugin::Read(&shorter, &p));
}

TEST(MessageTest, DescriptorsAreOwnedAndCopiesDuplicateThem) {
  int fd = memfd_create("test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "xy", 2), 2);
  int read_fd = -1;
  {
    // The block ends the lives of both messages before the descriptors are tried below.
    Message m(MSG_ROUTING_NONE, 1, Message::PRIORITY_NORMAL);
    ASSERT_TRUE(m.WriteFileDescriptor(fd));
    Message copy(m);
    ASSERT_EQ(copy.file_descriptors().size(), 1u);
    // The copy must hold a descriptor number of its own; with a shared one, the two destructors
    // would close it twice.
    EXPECT_NE(copy.file_descriptors()[0], m.file_descriptors()[0]);
    PickleIterator it(copy);
    ASSERT_TRUE(copy.ReadFileDescriptor(&it, &read_fd));
  }
  // The messages closed their own; the caller's and the reader's stay open.
  char buffer[2];
  // Reads at offset 0 explicitly, because duplicates share one file position and the write left it
  // at 2.
  EXPECT_EQ(pread(read_fd, buffer, 2, 0), 2);
  EXPECT_EQ(pread(fd, buffer, 2, 0), 2);
  close(read_fd);
  close(fd);

  Message none(MSG_ROUTING_NONE, 1, Message::PRIORITY_NORMAL);
  // Writes index 0 by hand, a valid field that names an attachment the message does not have.
  none.WriteUInt32(0);
  PickleIterator it(none);
  int missing;
  EXPECT_FALSE(none.ReadFileDescriptor(&it, &missing)) << "an index with no attachment";
}

}  // namespace
}  // namespace IPC
