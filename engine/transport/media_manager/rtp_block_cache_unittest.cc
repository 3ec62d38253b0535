/*
 * Checks the packet caches through their public methods with synthetic packets. Packet() derives
 * length and payload from the sequence number, and IsWholePacket() rebuilds that packet to judge
 * what a lookup returned, so the tests need no table of expected bytes. The table-driven window
 * test replays a list of inserts and then compares both ends, the size and the number of gaps;
 * later tests cover lookups, blocks held after their slot is gone and a writer racing several
 * readers. The last group builds an RTPMediaCache from SDP text and checks which cache a payload
 * type reaches.
 */
#include "engine/transport/media_manager/rtp_block_cache.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/avformat/sdp.h"
#include "engine/transport/log/test_log_capture.h"
#include "gtest/gtest.h"

namespace media_manager {
namespace {

constexpr uint32_t kSsrc = 0x11223344;

ostrel::StreamId TestStreamId() {
  ostrel::StreamId id;
  // Shows up in log lines as hex: 12345 is 0x3039, which the log check further down expects at the
  // end of the id.
  id.FromString("12345");
  return id;
}

// An RTP packet whose payload bytes follow from its sequence number, so a reader can tell a
// packet that is whole from one that changed under it.
std::vector<uint8_t> Packet(uint16_t sequence, uint32_t timestamp = 0, uint32_t ssrc = kSsrc,
                            uint8_t payload_type = 97, size_t length = 0) {
  // Lengths run from 20 to 219 and differ between neighbours: 5 gives 25, 6 gives 26. A mixed-up
  // packet thus shows by its length too.
  if (length == 0)
    length = 20 + sequence % 200;
  std::vector<uint8_t> packet(length);
  // RTP version 2 in the top two bits; no padding, extension or contributing sources, so the
  // header is the bare 12 bytes.
  packet[0] = 0x80;
  packet[1] = payload_type;
  packet[2] = sequence >> 8;
  packet[3] = sequence & 0xFF;
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  for (size_t i = 12; i < length; ++i)
    packet[i] = static_cast<uint8_t>(sequence * 7 + i);
  return packet;
}

uint16_t SequenceOf(const RTPBlock& block) {
  return static_cast<uint16_t>((block.data()[2] << 8) | block.data()[3]);
}

// Whether the block is the packet Packet() makes for `sequence` (any timestamp and type).
bool IsWholePacket(const RTPBlock& block, uint16_t sequence) {
  // Rebuilt with the default length, so a packet made with some other explicit length does not
  // match. The comparison leaves out the timestamp, SSRC and type.
  std::vector<uint8_t> expected = Packet(sequence);
  // The empty check has to come first: an empty block's data is null, and SequenceOf() and the
  // comparison read through it.
  return !block.empty() && block.length() == expected.size() && SequenceOf(block) == sequence &&
         std::equal(expected.begin() + 12, expected.end(), block.data() + 12);
}

// ---- Inserting ----

struct Step {
  // The one field without a default, so {5} is a complete step that expects success.
  uint16_t sequence;
  uint32_t timestamp = 0;
  uint32_t ssrc = kSsrc;
  uint32_t length = 0;  // 0: the usual length of Packet()
  int error = kCacheOk;
};

std::vector<Step> Sequences(std::initializer_list<uint16_t> sequences) {
  std::vector<Step> steps;
  for (uint16_t sequence : sequences)
    steps.push_back({sequence});
  return steps;
}

// Both ends are included. The end test follows the push, so a range may cross the wrap, and one
// ending at 65535 still stops, which a <= condition would not.
std::vector<Step> Range(uint16_t first, uint16_t last) {
  std::vector<Step> steps;
  for (uint16_t sequence = first;; ++sequence) {
    steps.push_back({sequence});
    if (sequence == last)
      break;
  }
  return steps;
}

std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

struct WindowCase {
  const char* name;
  uint16_t capacity;
  uint32_t clock_rate;
  std::vector<Step> steps;
  // The window afterwards.
  uint16_t oldest;
  uint16_t newest;
  int empty_slots;
};

// Found by GoogleTest through argument-dependent lookup; a failing row is then shown by name
// rather than as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* out) {
  *out << c.name;
}

class RTPCircularCacheWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(RTPCircularCacheWindowTest, Insert) {
  const WindowCase& c = GetParam();
  RTPCircularCache cache(TestStreamId());
  cache.SetCapacity(c.capacity);
  cache.SetClockRate(c.clock_rate);
  for (const Step& step : c.steps) {
    std::vector<uint8_t> packet = Packet(step.sequence, step.timestamp, step.ssrc);
    // No error code has this value, so the test notices if Insert leaves the error unwritten, on
    // success too.
    int error = 12345;
    // Only the claimed length changes; the packet itself stays whole. For 65536 + 11 the claim
    // exceeds the buffer, which works here because Insert rejects it before reading a byte.
    int result = cache.Insert(packet.data(), step.length ? step.length : packet.size(), &error);
    EXPECT_EQ(error, step.error) << "sequence " << step.sequence;
    EXPECT_EQ(result, step.error == kCacheOk ? 0 : -1);
  }
  // The subtraction wraps like the sequence numbers: from 65534 to 1 it gives 3, so four slots.
  EXPECT_EQ(cache.size(), static_cast<uint16_t>(c.newest - c.oldest) + 1u);
  EXPECT_EQ(cache.CountEmpty(), c.empty_slots);
  int error = 0;
  uint16_t length = 0;
  RTPBlock oldest = cache.Get(c.oldest, &length, &error, false);
  EXPECT_EQ(error, kCacheOk);
  EXPECT_TRUE(IsWholePacket(oldest, c.oldest));
  EXPECT_EQ(length, oldest.length());
  RTPBlock newest = cache.Back(&length, &error);
  EXPECT_EQ(error, kCacheOk);
  EXPECT_TRUE(IsWholePacket(newest, c.newest));
  // The windows here are far narrower than 32768, so the number just past each end is plainly
  // newer or older.
  cache.Get(static_cast<uint16_t>(c.newest + 1), &length, &error, false);
  EXPECT_EQ(error, kCacheErrorTooNew);
  cache.Get(static_cast<uint16_t>(c.oldest - 1), &length, &error, false);
  EXPECT_EQ(error, kCacheErrorTooOld);
  EXPECT_EQ(cache.ssrc(), kSsrc);
}

constexpr uint32_t k90kHz = 90000;
// 1800000 ticks, the exact difference at which Insert starts a new window at this clock rate.
constexpr uint32_t k20Seconds = 20 * k90kHz;

// Rows with clock rate 0 switch the timestamp rule off and test the other rules alone. Limits are
// tested from both sides: at capacity 1000 a lead of 999 leaves 998 empty slots, while 1000
// restarts; a timestamp step of 1800000 restarts, while 1799999 does not. In TrimDropsEmptyFront,
// 6 makes six slots for a capacity of 5, so 1 goes, then the empty 2, leaving 3 to 6. In
// TimestampWrapIsNoJump the step is 0x200 = 512 ticks across 2^32.
INSTANTIATE_TEST_SUITE_P(
    Windows, RTPCircularCacheWindowTest,
    testing::Values(
        WindowCase{"GapsStayEmpty", 4096, 0, Sequences({100, 101, 104}), 100, 104, 2},
        WindowCase{"LatePacketFillsItsSlot", 4096, 0, Sequences({100, 101, 104, 102}), 100, 104,
                   1},
        WindowCase{"FullWindowDropsTheOldest", 1000, 0, Range(0, 1000), 1, 1000, 0},
        WindowCase{"FullWindowAtItsCapacity", 1000, 0, Range(0, 999), 0, 999, 0},
        // Dropping the oldest packet also drops the empty slots behind it.
        WindowCase{"TrimDropsEmptyFront", 5, 0, Sequences({1, 3, 4, 5, 6}), 3, 6, 0},
        WindowCase{"WrapIsContiguous", 4096, 0, Sequences({65535, 0}), 65535, 0, 0},
        WindowCase{"WrapWithGap", 4096, 0, Sequences({65534, 1}), 65534, 1, 2},
        WindowCase{"AheadJustWithinCapacity", 1000, 0, Sequences({0, 999}), 0, 999, 998},
        WindowCase{"AheadByCapacityStartsAnew", 1000, 0, Sequences({0, 1000}), 1000, 1000, 0},
        WindowCase{"FarAheadStartsAnew", 1000, 0, Then(Range(0, 10), Sequences({5010})), 5010,
                   5010, 0},
        // Oldest 500, newest 700: 490 lies between 1700 and 500, so the stream jumped back.
        WindowCase{"SlightlyOlderStartsAnew", 1000, 0, Sequences({500, 700, 490}), 490, 490, 0},
        WindowCase{"OlderInsideWindowFills", 1000, 0, Sequences({500, 700, 600}), 500, 700, 198},
        WindowCase{"DuplicateDropped", 4096, 0, Sequences({5, 6, 5, 6}), 5, 6, 0},
        WindowCase{"TimestampJumpStartsAnew", 4096, k90kHz,
                   {{1, 0}, {2, 1000}, {3, 1000 + k20Seconds}}, 3, 3, 0},
        WindowCase{"TimestampJumpBackStartsAnew", 4096, k90kHz,
                   {{1, 2 * k20Seconds}, {2, k20Seconds}}, 2, 2, 0},
        WindowCase{"TimestampJustUnderTheJump", 4096, k90kHz, {{1, 0}, {2, k20Seconds - 1}}, 1,
                   2, 0},
        WindowCase{"TimestampWrapIsNoJump", 4096, k90kHz, {{1, 0xFFFFFF00}, {2, 0x100}}, 1, 2, 0},
        WindowCase{"TimestampsIgnoredWithoutClockRate", 4096, 0, {{1, 0}, {2, 10 * k20Seconds}},
                   1, 2, 0},
        // Rejected packets change nothing.
        WindowCase{"OtherSsrcRejected", 4096, 0,
                   {{5}, {6, 0, kSsrc + 1, 0, kCacheErrorBadPacket}, {7}}, 5, 7, 1},
        WindowCase{"ShortPacketRejected", 4096, 0,
                   {{5}, {6, 0, kSsrc, 11, kCacheErrorBadPacket}}, 5, 5, 0},
        WindowCase{"LengthIsTakenAsU16", 4096, 0,
                   {{5}, {6, 0, kSsrc, 65536 + 11, kCacheErrorBadPacket}}, 5, 5, 0}),
    [](const testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

TEST(RTPCircularCacheTest, DuplicateKeepsTheFirstCopy) {
  RTPCircularCache cache(TestStreamId());
  std::vector<uint8_t> first = Packet(5);
  // Same number and type but 30 bytes instead of 25. Payload bytes agree as far as the shorter one
  // goes, so it is the length that tells which copy was kept.
  std::vector<uint8_t> second = Packet(5, 0, kSsrc, 97, 30);
  int error = 0;
  cache.Insert(first.data(), first.size(), &error);
  EXPECT_EQ(cache.Insert(second.data(), second.size(), &error), 0);
  EXPECT_EQ(error, kCacheOk);
  uint16_t length = 0;
  EXPECT_TRUE(IsWholePacket(cache.Get(5, &length, &error, false), 5));
}

TEST(RTPCircularCacheTest, NoPacket) {
  RTPCircularCache cache(TestStreamId());
  int error = 0;
  EXPECT_EQ(cache.Insert(nullptr, 100, &error), -1);
  EXPECT_EQ(error, kCacheErrorBadPacket);
  EXPECT_EQ(cache.ssrc(), 0u);
}

// The first packet fixes the SSRC for good, also across a new window.
TEST(RTPCircularCacheTest, SsrcSurvivesANewWindow) {
  RTPCircularCache cache(TestStreamId());
  cache.SetCapacity(100);
  int error = 0;
  // 5000 leads 1 by 4999, beyond the capacity of 100, so it clears the window.
  for (uint16_t sequence : {1, 5000}) {
    std::vector<uint8_t> packet = Packet(sequence);
    cache.Insert(packet.data(), packet.size(), &error);
  }
  ASSERT_EQ(cache.size(), 1u);
  // The next number in line, so only its SSRC can be the reason for rejection.
  std::vector<uint8_t> other = Packet(5001, 0, kSsrc + 1);
  EXPECT_EQ(cache.Insert(other.data(), other.size(), &error), -1);
  EXPECT_EQ(error, kCacheErrorBadPacket);
}

TEST(RTPCircularCacheTest, SetCapacityTrims) {
  RTPCircularCache cache(TestStreamId());
  EXPECT_EQ(cache.GetCapacity(), 4096);
  int error = 0;
  for (uint16_t sequence : {0, 1, 5, 6, 7, 8, 9}) {
    std::vector<uint8_t> packet = Packet(sequence);
    cache.Insert(packet.data(), packet.size(), &error);
  }
  // Ten slots down to eight drops 0 and 1, then the empty 2 to 4.
  EXPECT_EQ(cache.SetCapacity(8), 8);
  EXPECT_EQ(cache.size(), 5u);
  uint16_t length = 0;
  EXPECT_TRUE(IsWholePacket(cache.Get(5, &length, &error, false), 5));
  cache.SetLimit(77);
  EXPECT_EQ(cache.limit(), 77);
}

// ---- Looking up ----

struct GetCase {
  uint16_t sequence;
  bool skip;
  int error;
  int found;  // the sequence number returned, -1 for none
};

TEST(RTPCircularCacheTest, Get) {
  RTPCircularCache cache(TestStreamId());
  int error = 0;
  for (uint16_t sequence : {100, 101, 104, 102}) {
    std::vector<uint8_t> packet = Packet(sequence);
    cache.Insert(packet.data(), packet.size(), &error);
  }
  // The window is 100 to 104. 100 + 0x7FFF is 32763 ahead of 104, still under 32768 and so too
  // new. 104 + 0x8000 is exactly 32768 ahead, which no longer counts as newer, and lies 32764
  // behind 100, so it is too old. Skipping helps only for a gap inside the window, so 99 fails
  // even with it.
  const GetCase cases[] = {
      {100, false, kCacheOk, 100},
      {104, false, kCacheOk, 104},
      {102, false, kCacheOk, 102},
      {103, false, kCacheErrorSlotEmpty, -1},
      {103, true, kCacheOk, 104},
      {105, false, kCacheErrorTooNew, -1},
      {100 + 0x7FFF, false, kCacheErrorTooNew, -1},
      {99, true, kCacheErrorTooOld, -1},
      {104 + 0x8000, false, kCacheErrorTooOld, -1},
  };
  for (const GetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sequence << (c.skip ? " skip" : ""));
    // Starts at a wrong value, so the 0 expected on failure must have been written by Get.
    uint16_t length = 999;
    RTPBlock block = cache.Get(c.sequence, &length, &error, c.skip);
    EXPECT_EQ(error, c.error);
    if (c.found < 0) {
      EXPECT_TRUE(block.empty());
      EXPECT_EQ(length, 0);
    } else {
      EXPECT_TRUE(IsWholePacket(block, c.found));
      EXPECT_EQ(length, block.length());
    }
  }
  uint16_t length = 0;
  EXPECT_TRUE(IsWholePacket(cache.GetNext(102, &length, &error), 104));
  EXPECT_TRUE(IsWholePacket(cache.GetNext(100, &length, &error), 101));
  cache.GetNext(104, &length, &error);
  EXPECT_EQ(error, kCacheErrorTooNew);
}

TEST(RTPCircularCacheTest, EmptyCache) {
  ostrel::TestLogCapture log;
  RTPCircularCache cache(TestStreamId());
  int error = 0;
  uint16_t length = 5;
  EXPECT_TRUE(cache.Get(1, &length, &error, true).empty());
  EXPECT_EQ(error, kCacheErrorEmpty);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(cache.Back(&length, &error).empty());
  EXPECT_EQ(error, kCacheErrorEmpty);
  EXPECT_EQ(cache.CountEmpty(), 0);
  EXPECT_TRUE(log.Has(ostrel::kLogInf, "rtp_block_cache.cc", "cache empty"));
}

// Half the sequence space from a one-packet window is neither newer nor older than it; the
// lookup must not read a slot for it (the window has only one).
TEST(RTPCircularCacheTest, HalfWayAroundAShortWindowIsNotInIt) {
  ostrel::TestLogCapture log;
  RTPCircularCache cache(TestStreamId());
  int error = 0;
  std::vector<uint8_t> packet = Packet(100);
  cache.Insert(packet.data(), packet.size(), &error);
  uint16_t length = 0;
  // 100 + 0x8000 is 32868. Both distances to the window are exactly 32768, so neither age check
  // takes it and the index 32768 is stopped by the size check, with or without skip.
  for (bool skip : {false, true}) {
    EXPECT_TRUE(cache.Get(100 + 0x8000, &length, &error, skip).empty());
    EXPECT_EQ(error, kCacheErrorInconsistent);
  }
  EXPECT_TRUE(log.Has(ostrel::kLogErr, "rtp_block_cache.cc",
                      "unknown error, streamid: 00000000000000000000000000003039, rtp seq:32868, "
                      "front_seq: 100, cache_size: 1"));
}

// What a lookup returns stays whole after its slot has left the window.
TEST(RTPCircularCacheTest, LookupOutlivesItsSlot) {
  RTPCircularCache cache(TestStreamId());
  cache.SetCapacity(4);
  int error = 0;
  std::vector<uint8_t> packet = Packet(10);
  cache.Insert(packet.data(), packet.size(), &error);
  uint16_t length = 0;
  // This copy shares the stored bytes; from here on it is what keeps them alive once slot 10 is
  // dropped.
  RTPBlock held = cache.Get(10, &length, &error, false);
  for (uint16_t sequence = 11; sequence < 20; ++sequence) {
    packet = Packet(sequence);
    cache.Insert(packet.data(), packet.size(), &error);
  }
  packet = Packet(30000);  // a new window
  cache.Insert(packet.data(), packet.size(), &error);
  cache.Get(10, &length, &error, false);
  // 10 lies 29990 behind 30000, under half the number space, hence too old rather than too new.
  EXPECT_EQ(error, kCacheErrorTooOld);
  EXPECT_TRUE(IsWholePacket(held, 10));
}

// One thread stores while others look up, as the sending thread and the transport do. Every
// packet a reader gets must be whole and the one it asked for. Under ThreadSanitizer this
// shows that no reader touches bytes the writer frees or reuses.
TEST(RTPCircularCacheTest, ConcurrentInsertAndGet) {
  constexpr int kPackets = 20000;
  constexpr int kReaders = 3;
  constexpr int kLookupsPerReader = 20000;
  RTPCircularCache cache(TestStreamId());
  cache.SetCapacity(64);  // small, so slots leave the window all the time
  // An int rather than uint16_t, so -1 can mean nothing stored yet without clashing with a
  // sequence number.
  std::atomic<int> newest{-1};
  std::atomic<int> bad{0};
  std::atomic<int> found{0};
  std::thread writer([&] {
    for (int i = 0; i < kPackets; ++i) {
      uint16_t sequence = static_cast<uint16_t>(60000 + i);  // wraps once
      std::vector<uint8_t> packet = Packet(sequence);
      int error = 0;
      if (cache.Insert(packet.data(), packet.size(), &error) != 0)
        bad++;
      // Stored after the insert, and only a hint of what to ask for. Relaxed order is enough
      // because the cache's mutex orders the access to the packets themselves.
      newest.store(sequence, std::memory_order_relaxed);
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      while (newest.load(std::memory_order_relaxed) < 0)
        std::this_thread::yield();
      for (int i = 0; i < kLookupsPerReader; ++i) {
        int latest = newest.load(std::memory_order_relaxed);
        // Reaches back up to 79 numbers into a window of 64, so some requests hit the edge where
        // slots are being dropped; r offsets the readers from each other. The cast wraps results
        // below 0.
        uint16_t sequence = static_cast<uint16_t>(latest - (i + r) % 80);
        int error = 0;
        uint16_t length = 0;
        RTPBlock block = cache.Get(sequence, &length, &error, false);
        // Not a failure: the number may have left the window, or not have existed yet near the
        // start.
        if (error != kCacheOk)
          continue;
        found++;
        if (SequenceOf(block) != sequence || !IsWholePacket(block, sequence) ||
            length != block.length())
          bad++;
      }
    });
  }
  writer.join();
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(bad.load(), 0);
  // Guards against a run in which each lookup failed and nothing was compared.
  EXPECT_GT(found.load(), 0);
  EXPECT_EQ(cache.size(), 64u);
  uint16_t length = 0;
  int error = 0;
  EXPECT_TRUE(IsWholePacket(cache.Back(&length, &error),
                            static_cast<uint16_t>(60000 + kPackets - 1)));
}

// ---- The media cache ----

const char kTwoAudioOneVideo[] =
    "v=0\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "a=rtpmap:97 MPEG4-GENERIC/44100/2\r\n";

// The two audio entries differ in clock rate, so 48000 rather than 44100 shows that the first made
// the cache.
TEST(RTPMediaCacheTest, CachesFromTheFirstMediaOfEachKind) {
  RTPMediaCache media_cache(TestStreamId());
  EXPECT_EQ(media_cache.audio_cache(), nullptr);
  EXPECT_EQ(media_cache.video_cache(), nullptr);
  EXPECT_EQ(media_cache.SetSDP(kTwoAudioOneVideo), 0);
  ASSERT_NE(media_cache.sdp(), nullptr);
  EXPECT_EQ(media_cache.sdp()->media().size(), 3u);
  RTPCircularCache* audio = media_cache.audio_cache();
  RTPCircularCache* video = media_cache.video_cache();
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(audio->clock_rate(), 48000u);
  EXPECT_EQ(audio->GetCapacity(), 1000);
  EXPECT_EQ(audio->limit(), 10000);
  EXPECT_EQ(video->clock_rate(), 90000u);
  EXPECT_EQ(video->GetCapacity(), 3000);
  EXPECT_EQ(video->limit(), 10000);
}

TEST(RTPMediaCacheTest, InsertRTPRoutesByPayloadType) {
  ostrel::TestLogCapture log;
  struct Case {
    const char* sdp;
    uint8_t payload_type;
    int error;
    const char* cache;  // "audio", "video" or ""
    const char* log_line;
  } cases[] = {
      {kTwoAudioOneVideo, 97, kCacheOk, "audio", nullptr},
      {kTwoAudioOneVideo, 97 | 0x80, kCacheOk, "audio", nullptr},  // the marker bit is no type
      {kTwoAudioOneVideo, 14, kCacheOk, "audio", nullptr},
      {kTwoAudioOneVideo, 115, kCacheOk, "audio", nullptr},
      {kTwoAudioOneVideo, 96, kCacheOk, "video", nullptr},
      {kTwoAudioOneVideo, 0, kCacheErrorNoCache, "", nullptr},
      {kTwoAudioOneVideo, 127, kCacheErrorNoCache, "", nullptr},
      {"m=audio 0 RTP/AVP 97\r\n", 96, kCacheErrorNoCache, "", "_video_cache is NULL"},
      {"m=video 0 RTP/AVP 96\r\n", 97, kCacheErrorNoCache, "", "_audio_cache is NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sdp << " type " << int{c.payload_type});
    RTPMediaCache media_cache(TestStreamId());
    media_cache.SetSDP(c.sdp);
    std::vector<uint8_t> packet = Packet(7, 0, kSsrc, c.payload_type);
    int error = 12345;
    EXPECT_EQ(media_cache.InsertRTP(packet.data(), packet.size(), &error),
              c.error == kCacheOk ? 0 : -1);
    EXPECT_EQ(error, c.error);
    RTPCircularCache* audio = media_cache.audio_cache();
    RTPCircularCache* video = media_cache.video_cache();
    // Comparing two truth values checks both directions: the named cache got the packet, and the
    // other did not.
    EXPECT_EQ(audio != nullptr && audio->size() == 1, std::string(c.cache) == "audio");
    EXPECT_EQ(video != nullptr && video->size() == 1, std::string(c.cache) == "video");
    if (c.log_line != nullptr) {
      EXPECT_TRUE(log.Has(ostrel::kLogErr, "rtp_block_cache.cc", c.log_line));
    }
  }
}

TEST(RTPMediaCacheTest, InsertRTPRejectsShortPackets) {
  RTPMediaCache media_cache(TestStreamId());
  media_cache.SetSDP(kTwoAudioOneVideo);
  // Type 97 has an audio cache here, so only the length or the null pointer can cause the
  // rejection.
  std::vector<uint8_t> packet = Packet(7);
  int error = 0;
  EXPECT_EQ(media_cache.InsertRTP(nullptr, 100, &error), -1);
  EXPECT_EQ(error, kCacheErrorBadPacket);
  EXPECT_EQ(media_cache.InsertRTP(packet.data(), 11, &error), -1);
  EXPECT_EQ(error, kCacheErrorBadPacket);
  EXPECT_EQ(media_cache.InsertRTP(packet.data(), 65536 + 11, &error), -1);
  EXPECT_EQ(error, kCacheErrorBadPacket);
  EXPECT_EQ(media_cache.audio_cache()->size(), 0u);
}

TEST(RTPMediaCacheTest, NewSdpDropsTheOldPackets) {
  RTPMediaCache media_cache(TestStreamId());
  media_cache.SetSDP(kTwoAudioOneVideo);
  std::vector<uint8_t> packet = Packet(7, 0, kSsrc, 96);
  int error = 0;
  media_cache.InsertRTP(packet.data(), packet.size(), &error);
  // Holding the old SDP keeps its memory in use, so the new one cannot land at the same address
  // and pass for it in the comparison below.
  std::shared_ptr<avformat::SdpInfo> old_sdp = media_cache.sdp();
  media_cache.SetSDP("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n");
  EXPECT_NE(media_cache.sdp(), old_sdp);
  EXPECT_EQ(media_cache.audio_cache(), nullptr);
  ASSERT_NE(media_cache.video_cache(), nullptr);
  EXPECT_EQ(media_cache.video_cache()->size(), 0u);
}

}  // namespace
}  // namespace media_manager
