/*
 * Drives the session with hand-built packets and checks its replies, payloads, counts and error
 * texts. The fixture gathers payload and reply across Feed calls, so a test can compare whole
 * streams however the input was cut. Protocol faults are expected to make Feed or Finish return
 * false, whereas faults in the FLV bytes show up only in flv_error(). The refusal cases build a
 * fresh session each, since a refused one stays refused.
 */
#include "testing/private_server/private_sink_session.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/private_server/sink_test_packets.h"

namespace sorvetil::private_server {
namespace {

using test::Acceptance;
using test::Bytes;
using test::FlvData;
using test::Header;
using test::Join;
using test::kStreamId;
using test::StateRequest;

// A file header and one empty-bodied audio tag: a sound FLV stream.
const Bytes kFlv = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0,
                    8, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xAF, 0, 0, 0, 12};

class PrivateSinkSessionTest : public ::testing::Test {
 protected:
  // The callback refers to payload_, which is constructed after session_; this works because the
  // session's constructor stores the callback without calling it.
  explicit PrivateSinkSessionTest(SinkMode mode = SinkMode::kPrivate)
      : session_(mode, [this](const uint8_t* data, size_t size) {
          payload_.insert(payload_.end(), data, data + size);
        }) {}

  // Feeds in pieces of `step`; false at the first refusal.
  bool Feed(const Bytes& bytes, size_t step = 1 << 20) {
    for (size_t at = 0; at < bytes.size(); at += step) {
      if (!session_.Feed(bytes.data() + at, std::min(step, bytes.size() - at), &reply_))
        return false;
    }
    return true;
  }

  PrivateSinkSession session_;
  Bytes payload_;
  std::string reply_;
};

TEST_F(PrivateSinkSessionTest, AcceptsTheStreamAndJoinsItsPayloads) {
  const Bytes tag_a(kFlv.begin(), kFlv.begin() + 13);
  const Bytes tag_b(kFlv.begin() + 13, kFlv.end());
  // Pieces of 3 bytes split headers, ids and payloads across reads, so the session has to join
  // them again.
  ASSERT_TRUE(Feed(Join({StateRequest(), FlvData(tag_a), FlvData(tag_b)}), 3))
      << session_.error();
  EXPECT_EQ(Bytes(reply_.begin(), reply_.end()), Acceptance());
  EXPECT_EQ(payload_, kFlv);
  EXPECT_TRUE(session_.Finish());
  EXPECT_EQ(session_.flv_error(), "");
  const SinkCounts& counts = session_.counts();
  EXPECT_EQ(counts.requests, 1u);
  EXPECT_EQ(counts.data_packets, 2u);
  EXPECT_EQ(counts.payload_bytes, kFlv.size());
  EXPECT_EQ(counts.audio_tags, 1u);
  // The request, then two data packets with 29 fixed bytes each around payloads of 13 and 16: 156
  // in all.
  EXPECT_EQ(counts.bytes_in, 69u + 29 + 13 + 29 + 16);
}

TEST_F(PrivateSinkSessionTest, RefusesWhatBreaksTheProtocol) {
  struct Case {
    const char* name;
    Bytes stream;
    const char* error;
  };
  // The size field agrees with the 68 bytes sent, so the framer passes the packet and the
  // session's own length check has to refuse it.
  Bytes short_request = Header(354, 68);
  short_request.resize(68, 0);
  Bytes request_last_byte = StateRequest();
  request_last_byte[68] = 1;
  Bytes other_id = kStreamId;
  // Only the lowest bit of the last byte differs, so a comparison that stopped short of 16 bytes
  // would miss it.
  other_id[15] ^= 1;
  Bytes short_data = Header(356, 28);
  short_data.resize(28, 0);
  // The last argument of FlvData shifts the stated payload size: 29 - 1 gives 28, and 29 - 30
  // wraps to 4294967295. The wrong-version case needs no body, as the framer refuses on the header
  // alone.
  const Case cases[] = {
      {"request of 68 bytes", short_request, "of 68 bytes, 69 expected"},
      {"request word 3", StateRequest(kStreamId, 3), "wrong fixed field"},
      {"request last byte 1", request_last_byte, "wrong fixed field"},
      {"data before any request", FlvData(kFlv), "not accepted"},
      {"data of another stream", Join({StateRequest(), FlvData(kFlv, other_id)}),
       "not accepted"},
      {"N one short", Join({StateRequest(), FlvData(kFlv, kStreamId, 0, -1)}),
       "says 28 bytes and carries 29"},
      {"N 4 GiB", Join({StateRequest(), FlvData(kFlv, kStreamId, 0, -30)}),
       "says 4294967295 bytes"},
      {"byte 28 set", Join({StateRequest(), FlvData(kFlv, kStreamId, 1)}), "byte 28 = 1"},
      {"data of 28 bytes", Join({StateRequest(), short_data}), "FLV data packet of 28 bytes"},
      {"unknown command", Join({StateRequest(), Header(357, 8)}), "unknown command 357"},
      {"wrong version", Join({StateRequest(), {0xFF, 2, 1, 100, 0, 0, 0, 29}}), "version 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSinkSession session(SinkMode::kPrivate, nullptr);
    std::string reply;
    EXPECT_FALSE(session.Feed(c.stream.data(), c.stream.size(), &reply));
    EXPECT_NE(session.error().find(c.error), std::string::npos) << session.error();
    // A data packet is counted only after it has passed all checks.
    EXPECT_EQ(session.counts().data_packets, 0u);
    // A refused connection takes nothing more.
    const Bytes more = FlvData(kFlv);
    EXPECT_FALSE(session.Feed(more.data(), more.size(), &reply));
  }
}

TEST_F(PrivateSinkSessionTest, EndInsideAPacketOrATagIsAFault) {
  const Bytes data = FlvData(kFlv);
  // Three bytes short of its size field, the data packet stays in the framer and none of its
  // payload is delivered.
  ASSERT_TRUE(Feed(Join({StateRequest(), Bytes(data.begin(), data.end() - 3)})));
  EXPECT_FALSE(session_.Finish());
  EXPECT_EQ(session_.error(), "the connection ended inside a packet");

  PrivateSinkSession cut(SinkMode::kPrivate, nullptr);
  // Here the packet is whole and its size field is right; only the FLV inside lacks the last two
  // bytes, so Finish succeeds.
  const Bytes stream = Join({StateRequest(), FlvData(Bytes(kFlv.begin(), kFlv.end() - 2))});
  std::string reply;
  ASSERT_TRUE(cut.Feed(stream.data(), stream.size(), &reply));
  EXPECT_TRUE(cut.Finish());
  EXPECT_EQ(cut.flv_error(), "the payloads ended inside a tag");
}

class FlvModeSessionTest : public PrivateSinkSessionTest {
 protected:
  FlvModeSessionTest() : PrivateSinkSessionTest(SinkMode::kFlv) {}
};

TEST_F(FlvModeSessionTest, EveryByteIsPayloadAndTheTagsAreCounted) {
  ASSERT_TRUE(Feed(kFlv, 2));
  EXPECT_EQ(payload_, kFlv);
  EXPECT_EQ(reply_, "");
  EXPECT_TRUE(session_.Finish());
  EXPECT_EQ(session_.counts().audio_tags, 1u);
  EXPECT_EQ(session_.counts().requests, 0u);
  // Bytes that are not FLV spoil the stream, not the connection.
  const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  PrivateSinkSession session(SinkMode::kFlv, nullptr);
  std::string reply;
  EXPECT_TRUE(session.Feed(junk.data(), junk.size(), &reply));
  // Finish has not been called, so this error comes from the walker and not from the cut-tag
  // check.
  EXPECT_NE(session.flv_error(), "");
}

}  // namespace
}  // namespace sorvetil::private_server
