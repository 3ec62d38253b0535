/*
 * Feeds the assembler streams of real messages or hand-made headers and checks the results,
 * messages, kept bytes and descriptors that come out. StreamOf lays the messages end to end and
 * Texts reads their strings back, so a test can compare what went in with what came out.
 */
#include "ipc/message_assembler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace IPC {
namespace {

// Nothing pads the gap between messages: "abc" takes 16 header bytes, 4 for the length and 3 for
// the text, so the next header starts at offset 23.
std::vector<char> StreamOf(const std::vector<std::string>& texts) {
  std::vector<char> stream;
  uint32_t type = 0x10080;
  for (const std::string& text : texts) {
    Message m(MSG_ROUTING_NONE, type++, Message::PRIORITY_NORMAL);
    m.WriteString(text);
    stream.insert(stream.end(), m.data(), m.data() + m.size());
  }
  return stream;
}

std::vector<std::string> Texts(const std::vector<std::unique_ptr<Message>>& messages) {
  std::vector<std::string> texts;
  for (const auto& m : messages) {
    PickleIterator it(*m);
    std::string text;
    EXPECT_TRUE(it.ReadString(&text));
    texts.push_back(text);
  }
  return texts;
}

TEST(MessageAssemblerTest, EverySplitOfTheStreamGivesTheSameMessages) {
  const std::vector<std::string> texts = {"abc", "", "a longer text of 25 bytes", "z"};
  std::vector<char> stream = StreamOf(texts);
  for (size_t first = 0; first <= stream.size(); ++first) {
    // Starting `second` at `first` makes the middle read empty once for each first cut. The step
    // of 7 keeps the number of runs down while the cuts still fall in headers, lengths and texts.
    for (size_t second = first; second <= stream.size(); second += 7) {
      MessageAssembler assembler(0x8000000);
      std::vector<std::unique_ptr<Message>> out;
      ASSERT_EQ(assembler.Append(stream.data(), first, {}, &out), MessageAssembler::RESULT_OK);
      ASSERT_EQ(assembler.Append(stream.data() + first, second - first, {}, &out),
                MessageAssembler::RESULT_OK);
      ASSERT_EQ(assembler.Append(stream.data() + second, stream.size() - second, {}, &out),
                MessageAssembler::RESULT_OK);
      ASSERT_EQ(Texts(out), texts) << "cut at " << first << " and " << second;
      EXPECT_EQ(assembler.kept_bytes(), 0u);
    }
  }
}

TEST(MessageAssemblerTest, KeptBytesPlusAReadPastTheLimitFail) {
  MessageAssembler assembler(64);
  std::vector<std::unique_ptr<Message>> out;
  // A header announcing 40 payload bytes: 56 in all, within the limit.
  std::vector<char> header(16, 0);
  // The payload size is in the first four header bytes, lowest byte first, so one byte is enough
  // to announce 40.
  header[0] = 40;
  ASSERT_EQ(assembler.Append(header.data(), header.size(), {}, &out), MessageAssembler::RESULT_OK);
  // 16 kept bytes and 49 new ones make 65, one past the limit of 64. The sum is refused before any
  // cutting, although 40 of the new bytes would have completed the message.
  std::vector<char> more(49, 0);
  EXPECT_EQ(assembler.Append(more.data(), more.size(), {}, &out),
            MessageAssembler::RESULT_TOO_BIG);
  EXPECT_EQ(assembler.kept_bytes(), 0u);
  EXPECT_TRUE(out.empty());
}

TEST(MessageAssemblerTest, AHeaderAnnouncingMoreThanTheLimitFailsAtOnce) {
  MessageAssembler assembler(0x8000000);
  std::vector<std::unique_ptr<Message>> out;
  std::vector<char> header(16, 0);
  uint32_t size = 0x8000000;  // Header plus this is past the limit.
  memcpy(header.data(), &size, 4);
  EXPECT_EQ(assembler.Append(header.data(), header.size(), {}, &out),
            MessageAssembler::RESULT_TOO_BIG);
}

TEST(MessageAssemblerTest, DescriptorsGoToTheMessageTheReadCompleted) {
  std::vector<char> stream = StreamOf({"one", "two"});
  int fd = memfd_create("t", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  MessageAssembler assembler(0x8000000);
  std::vector<std::unique_ptr<Message>> out;
  // Both messages end in this one read. The descriptor goes to the second, since its last byte is
  // also the last byte of the read.
  ASSERT_EQ(assembler.Append(stream.data(), stream.size(), {fd}, &out),
            MessageAssembler::RESULT_OK);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0]->file_descriptors().empty());
  EXPECT_EQ(out[1]->file_descriptors(), std::vector<int>{fd});
}

TEST(MessageAssemblerTest, DescriptorsInTheMiddleOfAMessageAreRefusedAndClosed) {
  std::vector<char> stream = StreamOf({"one"});
  int fd = memfd_create("t", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  MessageAssembler assembler(0x8000000);
  std::vector<std::unique_ptr<Message>> out;
  // One byte short, so no message is completed and there is none to own the descriptor.
  EXPECT_EQ(assembler.Append(stream.data(), stream.size() - 1, {fd}, &out),
            MessageAssembler::RESULT_BAD_DESCRIPTORS);
  // This holds only while nothing opens a descriptor after Append, because the kernel could hand
  // out the same number again.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor was closed";
}

}  // namespace
}  // namespace IPC
