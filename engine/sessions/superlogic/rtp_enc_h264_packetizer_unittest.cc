/*
 * Feeds the packetizer small hand-made Annex B frames and checks the packets it writes, the errors
 * it reports and the state it keeps between frames. Most tests go through the fixture's Send,
 * which makes fresh output buffers, calls Packetize and cuts the output into packets by the
 * returned lengths; Depacketize then rebuilds the NAL units for comparison with the input. The
 * packetizer and the sink live for one whole test, so sequence numbers, time-stamp origin, cached
 * parameter sets and recorded errors carry over from one Send to the next, and the order of the
 * sends matters. The table of refused frames makes a new packetizer for each case instead.
 */
#include "engine/sessions/superlogic/rtp_enc_h264_packetizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sessions/superlogic/rtp_enc_test_support.h"
#include "engine/sessions/superlogic/rtp_enc_video_extension.h"
#include "engine/transport/common/big_endian.h"
#include "engine/transport/common/hex_fixture.h"

namespace ostrel {
namespace {

using rtp_enc_testing::AnnexB;
using rtp_enc_testing::Bytes;
using rtp_enc_testing::kMaxPayload;
using rtp_enc_testing::LoadLe16;
using rtp_enc_testing::NalUnit;
using rtp_enc_testing::RecordingErrorSink;

constexpr uint32_t kSsrc = 0x11223344;
// Each unit header byte holds the reference level in the bits 0x60 and the unit type in the low
// five bits: 0x67 is level 0x60 with type 7, 0x41 is level 0x40 with type 1, and 0x06 is level 0
// with type 6.
constexpr uint8_t kSps = 0x67;
constexpr uint8_t kPps = 0x68;
constexpr uint8_t kSei = 0x06;
constexpr uint8_t kIdr = 0x65;
constexpr uint8_t kSlice = 0x41;
// A canary byte the packetizer never writes by chance in these tests.
constexpr uint8_t kUntouched = 0xEE;
// Negative, so it cannot be mistaken for the length of a written packet.
constexpr int16_t kUntouchedLength = -7;

// A result of 0 stands both for a refused frame and for one that held parameter sets only, so
// tests must also look at the sink to tell the two apart.
struct Frame {
  std::vector<Bytes> packets;
  int result = 0;
};

uint8_t PayloadType(const Bytes& packet) { return packet[1] & 0x7F; }
bool Marker(const Bytes& packet) { return (packet[1] & 0x80) != 0; }
uint16_t Sequence(const Bytes& packet) { return load_be16(&packet[2]); }
uint32_t Timestamp(const Bytes& packet) { return load_be32(&packet[4]); }
// The extension's own fields are little-endian, unlike the RTP header fields read above. The
// extension starts at byte 12 with four bytes of profile and word count, then the packet length at
// 16 and these flags at 18.
uint16_t Flags(const Bytes& packet) { return LoadLe16(&packet[18]); }
// The NAL type of the unit a packet carries (through the FU header for fragments).
int UnitType(const Bytes& packet) {
  // The payload starts at byte 28: 12 bytes of RTP header, 4 bytes of extension header and three
  // 4-byte words. The type value 28 compared below is FU-A and only happens to equal that offset.
  const int type = packet[28] & 0x1F;
  return type == 28 ? packet[29] & 0x1F : type;
}

// Puts the units back together from single NAL unit packets and FU-A fragments, checking the
// start and end bits on the way.
std::vector<Bytes> Depacketize(const std::vector<Bytes>& packets) {
  std::vector<Bytes> units;
  bool in_fragment = false;
  for (const Bytes& packet : packets) {
    const uint8_t indicator = packet[28];
    // Any type other than FU-A means the payload is a whole unit, which may not turn up between
    // the fragments of another one.
    if ((indicator & 0x1F) != 28) {
      EXPECT_FALSE(in_fragment);
      units.emplace_back(packet.begin() + 28, packet.end());
      continue;
    }
    const uint8_t fu_header = packet[29];
    EXPECT_EQ(fu_header & 0x20, 0) << "R bit";
    if (fu_header & 0x80) {
      EXPECT_FALSE(in_fragment);
      // The unit's header byte is not sent as such in fragments. It is rebuilt from the level bits
      // of the indicator and the type bits of the FU header: a first fragment of a 0x41 unit has
      // 0x5C and 0x81, giving 0x40 | 0x01 = 0x41.
      units.push_back({static_cast<uint8_t>((indicator & 0xE0) | (fu_header & 0x1F))});
      in_fragment = true;
    }
    EXPECT_TRUE(in_fragment);
    units.back().insert(units.back().end(), packet.begin() + 30, packet.end());
    if (fu_header & 0x40)
      in_fragment = false;
  }
  // A unit may not run on past the frame, so the last fragment run must have been closed by an end
  // bit.
  EXPECT_FALSE(in_fragment);
  return units;
}

class H264RtpPacketizerTest : public ::testing::Test {
 protected:
  // Sends one frame through the shared packetizer and returns copies of its packets. With the
  // default time stamp of 0 on each call, the clock stands still while the sequence number goes
  // on.
  Frame Send(const Bytes& frame, uint32_t timestamp_ms = 0, int max_payload = kMaxPayload,
             uint32_t ssrc = kSsrc, int width = 1280, int height = 720) {
    // The buffer gets exactly the room the packetizer asks of its callers, and refilling it keeps
    // bytes of an earlier frame from passing as new output. With a payload limit of 10 this is 255
    // * 40 = 10,200 bytes.
    out_.assign(static_cast<size_t>(H264RtpPacketizer::kMaxPacketsPerFrame) *
                    (max_payload + H264RtpPacketizer::kMaxPacketOverhead),
                kUntouched);
    lens_.assign(H264RtpPacketizer::kMaxPacketsPerFrame, kUntouchedLength);
    Frame result;
    result.result = packetizer_.Packetize(ssrc, frame.data(), static_cast<int>(frame.size()),
                                          out_.data(), lens_.data(), width, height, timestamp_ms,
                                          max_payload, &sink_);
    // Packets have no gaps between them, so each one starts at the sum of the lengths before it:
    // after lengths 1229 and 31 a third packet would start at 1260. A result of 0 leaves the list
    // empty.
    size_t at = 0;
    for (int i = 0; i < result.result; ++i) {
      const size_t length = static_cast<size_t>(lens_[static_cast<size_t>(i)]);
      result.packets.emplace_back(out_.begin() + static_cast<long>(at),
                                  out_.begin() + static_cast<long>(at + length));
      at += length;
    }
    return result;
  }

  H264RtpPacketizer packetizer_;
  RecordingErrorSink sink_;
  Bytes out_;
  std::vector<int16_t> lens_;
};

TEST_F(H264RtpPacketizerTest, SingleUnitPacketIsByteExact) {
  const Bytes slice = {kSlice, 0xAA, 0xBB, 0xCC};
  const Frame first = Send(AnnexB({slice}), 1000);
  ASSERT_EQ(first.result, 1);
  // The flags are 0x46b6 in little-endian order: 45 << 2 is 0x00b4, 35 << 9 is 0x4600, and the
  // first-unit bit adds 2. The length 32 is the 28 header bytes plus the 4-byte unit, and the time
  // stamp is 0 because the first frame sets the origin.
  EXPECT_EQ(first.packets[0],
            test::FromHex("90 e0 0000 00000000 11223344"  // marker, PT 96, seq 0, ts 0
                          " 0000 0003"                     // profile field, 3 words
                          " 2000 b646"                     // length 32; flags: first unit | geometry
                          " 8002 6801"                     // width 640, height 360
                          " 00000000"                      // wall-clock stamp, left to the session
                          " 41aabbcc"));
  // 40 ms later on the 90 kHz clock; a reference level of 0x20 counts as non-reference.
  const Frame second = Send(AnnexB({{0x21, 0x01, 0x02}}), 1040);
  ASSERT_EQ(second.result, 1);
  // 40 ms * 90 is 3600, or 0xe10. The width field reads 0x1280, which is 640 with the
  // non-reference bit 0x1000 on top.
  EXPECT_EQ(second.packets[0],
            test::FromHex("90 e0 0001 00000e10 11223344 0000 0003 1f00 b646 8012 6801 00000000"
                          " 210102"));
  EXPECT_TRUE(sink_.errors.empty());
}

TEST(VideoHeaderExtensionTest, GeometryOf1280x720) {
  // Height / 16 = 45 from bit 2, width / 16 - height / 16 = 35 from bit 9.
  EXPECT_EQ(video_geometry_bits(1280, 720), (45 << 2) | (35 << 9));
  uint8_t extension[kVideoHeaderExtensionSize];
  write_video_header_extension(extension, 1228, 5, 0x60, false, 1280, 720);
  EXPECT_EQ(LoadLe16(extension + 4), 1228);
  EXPECT_EQ(LoadLe16(extension + 6), ((45 << 2) | (35 << 9)) | kVideoFlagKeyUnit);
  // Width and height are stored halved, so 1280x720 goes out as 640 and 360.
  EXPECT_EQ(LoadLe16(extension + 8), 640);
  EXPECT_EQ(LoadLe16(extension + 10), 360);
  // Sizes wider than the fields are cut, not spilled into the neighbouring bits.
  write_video_header_extension(extension, 40, 1, 0, false, 8192 + 2, 8192 + 4);
  EXPECT_EQ(LoadLe16(extension + 8), kVideoFlagNonReference | 1);
  // Half of 8196 is 4098, or 0x1002; bit 12 is dropped and 2 remains.
  EXPECT_EQ(LoadLe16(extension + 10), 2);
}

// The expected lengths are those of whole packets. A single unit packet is 28 bytes plus the unit.
// A fragment has 30 bytes in front, and the first one carries one byte less than the limit because
// the unit's header byte counts towards it: 1201 bytes at a limit of 1200 give 30 + 1199 and 30 +
// 1.
struct SizeCase {
  int unit_length;
  int max_payload;
  std::vector<int> packet_lengths;
};

TEST_F(H264RtpPacketizerTest, UnitsBecomeSinglePacketsOrFragmentsBySize) {
  const SizeCase cases[] = {
      {2, 1200, {30}},  // with its start code, the shortest frame taken
      {1200, 1200, {1228}},
      {1201, 1200, {1229, 31}},
      {2400, 1200, {1229, 1230}},
      {3601, 1200, {1229, 1230, 1230, 31}},
      {25, 10, {39, 40, 35}},
  };
  // Runs on through all the cases, because one packetizer sends them all under the same SSRC.
  uint16_t sequence = 0;
  for (const SizeCase& c : cases) {
    SCOPED_TRACE("unit length " + std::to_string(c.unit_length));
    const Bytes unit = NalUnit(kSlice, c.unit_length, static_cast<uint8_t>(c.unit_length));
    const Frame frame = Send(AnnexB({unit}), 0, c.max_payload);
    // Stops the test on a mismatch, since the loop below indexes packet_lengths by packet number.
    ASSERT_EQ(frame.result, static_cast<int>(c.packet_lengths.size()));
    for (size_t i = 0; i < frame.packets.size(); ++i) {
      const Bytes& packet = frame.packets[i];
      EXPECT_EQ(static_cast<int>(packet.size()), c.packet_lengths[i]);
      EXPECT_EQ(LoadLe16(&packet[16]), packet.size()) << "length in the extension";
      EXPECT_EQ(packet[0], 0x90);
      EXPECT_EQ(PayloadType(packet), 96);
      EXPECT_EQ(Sequence(packet), sequence++);
      EXPECT_EQ(Marker(packet), i + 1 == frame.packets.size());
      // Every fragment of the frame's only unit belongs to the first unit sent.
      EXPECT_EQ(Flags(packet) & kVideoFlagFirstUnit, kVideoFlagFirstUnit);
      EXPECT_EQ(packet[28] & 0xE0, kSlice & 0xE0) << "reference level kept";
    }
    EXPECT_EQ(Depacketize(frame.packets), std::vector<Bytes>{unit});
  }
  EXPECT_TRUE(sink_.errors.empty());
}

TEST_F(H264RtpPacketizerTest, IdrFramesCarryTheCachedParameterSets) {
  const Bytes sps = NalUnit(kSps, 20, 3);
  const Bytes pps = NalUnit(kPps, 6, 4);
  const Bytes idr = NalUnit(kIdr, 3000, 5);
  const Frame first = Send(AnnexB({sps, pps, idr}));
  // One packet each for SPS and PPS, and three for the 3000-byte IDR unit.
  ASSERT_EQ(first.result, 5);
  EXPECT_EQ(Depacketize(first.packets), (std::vector<Bytes>{sps, pps, idr}));
  for (size_t i = 0; i < first.packets.size(); ++i) {
    const Bytes& packet = first.packets[i];
    // The key flag belongs to the whole IDR frame, so the SPS and PPS packets carry it too, while
    // the first-unit flag stays with the SPS alone.
    EXPECT_EQ(Flags(packet) & kVideoFlagKeyUnit, kVideoFlagKeyUnit);
    EXPECT_EQ((Flags(packet) & kVideoFlagFirstUnit) != 0, UnitType(packet) == 7) << i;
    EXPECT_EQ(Marker(packet), i == 4);
  }

  // The encoder sends its parameter sets once; later IDR frames get them from the cache.
  const Bytes idr2 = NalUnit(kIdr, 100, 6);
  const Frame second = Send(AnnexB({idr2}), 40);
  EXPECT_EQ(Depacketize(second.packets), (std::vector<Bytes>{sps, pps, idr2}));

  // Parameter sets and SEI inside other frames only refresh the caches.
  const Bytes new_sps = NalUnit(kSps, 22, 7);
  const Bytes slice = NalUnit(kSlice, 50, 8);
  const Frame third = Send(AnnexB({NalUnit(kSei, 12), new_sps, slice}), 80);
  // The SEI and the new SPS went to their caches and took no slot, which makes the slice the first
  // unit sent.
  ASSERT_EQ(Depacketize(third.packets), std::vector<Bytes>{slice});
  EXPECT_EQ(Flags(third.packets[0]) & (kVideoFlagKeyUnit | kVideoFlagFirstUnit),
            kVideoFlagFirstUnit);
  const Frame fourth = Send(AnnexB({idr2}), 120);
  // Each cache is replaced on its own, so the new SPS goes out with the PPS of the first frame.
  EXPECT_EQ(Depacketize(fourth.packets), (std::vector<Bytes>{new_sps, pps, idr2}));

  // A frame of parameter sets only sends nothing and is no failure.
  EXPECT_EQ(Send(AnnexB({sps, pps})).result, 0);
  EXPECT_TRUE(sink_.errors.empty());
}

TEST_F(H264RtpPacketizerTest, ThreeAndFourByteStartCodesSplitAlike) {
  const std::vector<Bytes> units = {NalUnit(kSps, 9), NalUnit(kPps, 7), NalUnit(kIdr, 40)};
  const Frame long_codes = Send(AnnexB(units));
  const Frame short_codes = Send(AnnexB(units, /*short_start_codes=*/true));
  // Units are compared rather than packets, because the second send has later sequence numbers and
  // would differ in its headers.
  EXPECT_EQ(Depacketize(long_codes.packets), units);
  EXPECT_EQ(Depacketize(short_codes.packets), units);
  // Only the three zeros right before the 01 belong to a 4-byte start code: an extra zero in
  // front of it stays with the unit before (decoders skip trailing zeros).
  Bytes frame = AnnexB({NalUnit(kSlice, 10)});
  frame.push_back(0);
  const Bytes next = AnnexB({NalUnit(kSlice, 12, 9)});
  frame.insert(frame.end(), next.begin(), next.end());
  Bytes first_with_zero = NalUnit(kSlice, 10);
  first_with_zero.push_back(0);
  EXPECT_EQ(Depacketize(Send(frame).packets),
            (std::vector<Bytes>{first_with_zero, NalUnit(kSlice, 12, 9)}));
}

// Texts and locations run in parallel, in the order in which the steps report: the innermost step
// first, Package_H264_RTP last.
struct FailureCase {
  const char* name;
  Bytes frame;
  std::vector<std::string> texts;
  std::vector<std::string> locations;
};

TEST(H264RtpPacketizerFailureTest, RefusedFramesReportEveryStep) {
  Bytes no_start_code = {0x00, 0x01, kSlice, 1, 2, 3, 4};
  // Two start codes in a row enclose a unit of length 0.
  Bytes empty_unit = {0, 0, 1, 0, 0, 1, kSlice, 1, 2, 3};
  std::vector<Bytes> too_many;
  // Units are stored from slot 2 on, so 254 of them fill slots 2 to 255 and the 255th would need
  // slot 256.
  for (int i = 0; i < 255; ++i)
    too_many.push_back(NalUnit(kSlice, 3));
  // The tail case is 4 + 20 = 24 bytes followed by a rest of 4 + 1 = 5, which the splitter takes
  // as too short. The size limit for parameter sets is exclusive, so 1000 is the smallest length
  // refused. With a PPS but no SPS the splitter passes the frame on with an empty unit in slot 0,
  // and the packet writer refuses that, hence the different location. An empty frame makes Split
  // fail without a message, which leaves only the outer error.
  const FailureCase cases[] = {
      {"no start code",
       no_start_code,
       {"GetAnnexbNALU failed not found start code 0x000001 or 0x00000001",
        "GetAnnexbNALU failed len -1", "FF_RTP_PACKAGE failed num_pakage -1"},
       {"GetAnnexbNALU", "SplitNal", "Package_H264_RTP"}},
      {"empty unit",
       empty_unit,
       {"GetAnnexbNALU failed nalu->len 0", "GetAnnexbNALU failed len -1",
        "FF_RTP_PACKAGE failed num_pakage -1"},
       {"GetAnnexbNALU", "SplitNal", "Package_H264_RTP"}},
      {"tail of five bytes",
       AnnexB({NalUnit(kSlice, 20), {kSlice}}),
       {"nal size too small size 29 offset 24  size - offset 5",
        "FF_RTP_PACKAGE failed num_pakage -1"},
       {"SplitNal", "Package_H264_RTP"}},
      {"parameter set of 1000 bytes",
       AnnexB({NalUnit(kSps, 1000), NalUnit(kIdr, 10)}),
       {"SplitNal failed nal_unit_type 7 size 1000", "FF_RTP_PACKAGE failed num_pakage -1"},
       {"SplitNal", "Package_H264_RTP"}},
      {"IDR before any parameter set",
       AnnexB({NalUnit(kIdr, 10)}),
       {"IDR frame but SPS PPS not present", "FF_RTP_PACKAGE failed num_pakage -1"},
       {"SplitNal", "Package_H264_RTP"}},
      {"IDR with a PPS but no SPS ever",
       AnnexB({NalUnit(kPps, 5), NalUnit(kIdr, 10)}),
       {"nal size too small len 0 type 0", "FF_RTP_PACKAGE failed num_pakage -1"},
       {"FF_RTP_PACKAGE", "Package_H264_RTP"}},
      {"more units than slots",
       AnnexB(too_many),
       {"SplitNal failed number 256", "FF_RTP_PACKAGE failed num_pakage -1"},
       {"SplitNal", "Package_H264_RTP"}},
      {"empty frame", {}, {"FF_RTP_PACKAGE failed num_pakage -1"}, {"Package_H264_RTP"}},
      {"frame over 500,000 bytes",
       Bytes(500001, 0),
       {"too large frame size 500001"},
       {"Package_H264_RTP"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new packetizer for each case keeps a parameter set cached by one case from changing the
    // outcome of another.
    H264RtpPacketizer packetizer;
    RecordingErrorSink sink;
    Bytes out(H264RtpPacketizer::kMaxPacketsPerFrame * (kMaxPayload + 30));
    int16_t lens[H264RtpPacketizer::kMaxPacketsPerFrame];
    EXPECT_EQ(packetizer.Packetize(kSsrc, c.frame.data(), static_cast<int>(c.frame.size()),
                                   out.data(), lens, 640, 480, 0, kMaxPayload, &sink),
              0);
    EXPECT_EQ(sink.texts(), c.texts);
    ASSERT_EQ(sink.errors.size(), c.locations.size());
    for (size_t i = 0; i < sink.errors.size(); ++i) {
      EXPECT_EQ(sink.errors[i].location, c.locations[i]);
      EXPECT_EQ(sink.errors[i].name, "H264_RTP_ERROR");
    }
  }
}

TEST_F(H264RtpPacketizerTest, AFrameOf254UnitsFitsTheSlotTable) {
  std::vector<Bytes> units;
  for (int i = 0; i < 254; ++i)
    units.push_back(NalUnit(kSlice, 3, static_cast<uint8_t>(i)));
  const Frame frame = Send(AnnexB(units));
  EXPECT_EQ(frame.result, 254);
  EXPECT_EQ(Depacketize(frame.packets), units);
  // Start makes the buffers of slots 0 to 4 and the frame fills slots 2 to 255, so the whole table
  // is allocated even though slots 0 and 1 carry nothing here.
  EXPECT_EQ(packetizer_.splitter().allocated_slot_count(), H264NalSplitter::kSlotCount);
}

// The caller's room ends after 255 lengths and 255 packets; a frame that needs one more is
// refused without writing past either.
TEST_F(H264RtpPacketizerTest, The256thPacketIsRefusedBeforeItIsWritten) {
  constexpr int kSmallPayload = 10;
  // 2545 bytes make 255 packets: the header byte is left out, and the other 2544 bytes split into
  // 9, then 253 times 10, then 5.
  const Frame fits = Send(AnnexB({NalUnit(kSlice, 254 * kSmallPayload + 5)}), 0, kSmallPayload);
  EXPECT_EQ(fits.result, 255);
  EXPECT_TRUE(sink_.errors.empty());

  // Room for exactly 255 of the largest packets, plus a guard area the packetizer must leave.
  constexpr size_t kRoom = 255 * (kSmallPayload + 30);
  constexpr size_t kGuard = 64;
  Bytes out(kRoom + kGuard, kUntouched);
  // One entry more than the packetizer may use, so that a write of a 256th length would show.
  int16_t lens[256];
  std::fill(std::begin(lens), std::end(lens), kUntouchedLength);
  // 2551 bytes need one packet more: 9, then 254 times 10, then 1, which is 256 packets.
  const Bytes frame = AnnexB({NalUnit(kSlice, 255 * kSmallPayload + 1)});
  const uint16_t sequence_before = packetizer_.next_sequence_number();
  EXPECT_EQ(packetizer_.Packetize(kSsrc, frame.data(), static_cast<int>(frame.size()), out.data(),
                                  lens, 640, 480, 0, kSmallPayload, &sink_),
            0);
  EXPECT_EQ(sink_.texts(), (std::vector<std::string>{"idx too large 256",
                                                     "FF_RTP_PACKAGE failed num_pakage -1"}));
  EXPECT_EQ(lens[255], kUntouchedLength);
  size_t written = 0;
  for (int i = 0; i < 255; ++i)
    written += static_cast<size_t>(lens[i]);
  // The first fragment is 39 bytes and the other 254 are 40 each, so 10,199 of the 10,200 bytes
  // are used, and the check below covers the last byte of the room as well as the guard.
  EXPECT_LE(written, kRoom);
  for (size_t i = written; i < out.size(); ++i)
    ASSERT_EQ(out[i], kUntouched) << "byte " << i;
  // The 255 numbers used by the refused frame are not given back.
  EXPECT_EQ(static_cast<uint16_t>(packetizer_.next_sequence_number() - sequence_before), 255);
}

TEST_F(H264RtpPacketizerTest, NewSsrcRestartsNumberingAndClock) {
  const Bytes frame = AnnexB({NalUnit(kSlice, 2500)});  // three packets
  const Frame a1 = Send(frame, 5000, kMaxPayload, 0xA);
  const Frame a2 = Send(frame, 5040, kMaxPayload, 0xA);
  EXPECT_EQ(Sequence(a2.packets[0]), 3);
  // The origin is the first frame's 5000, and every packet of a frame has the same time stamp, so
  // the last packet is checked as well as any other.
  EXPECT_EQ(Timestamp(a2.packets[2]), 40u * 90);
  const Frame b1 = Send(frame, 9000, kMaxPayload, 0xB);
  EXPECT_EQ(Sequence(b1.packets[0]), 0);
  // The changed SSRC makes 9000 the new origin.
  EXPECT_EQ(Timestamp(b1.packets[0]), 0u);
  EXPECT_EQ(load_be32(&b1.packets[0][8]), 0xBu);
  // The 90 kHz time stamp wraps modulo 2^32 like the millisecond clock it comes from.
  const Frame b2 = Send(frame, 9000 + 47721859, kMaxPayload, 0xB);
  // 47721859 * 90 is 4,294,967,310, which is 2^32 + 14, so the packet carries 14.
  EXPECT_EQ(Timestamp(b2.packets[0]), static_cast<uint32_t>(47721859ull * 90));
  const Frame b3 = Send(frame, 8999, kMaxPayload, 0xB);
  // One millisecond before the origin gives 2^32 - 90 in unsigned arithmetic.
  EXPECT_EQ(Timestamp(b3.packets[0]), static_cast<uint32_t>(-90));
}

TEST_F(H264RtpPacketizerTest, SequenceNumbersWrapAround) {
  const Bytes frame = AnnexB({NalUnit(kSlice, 1200 * 200)});  // 200 packets
  for (int i = 0; i < 327; ++i)
    ASSERT_EQ(Send(frame).result, 200);
  // 327 * 200 is 65,400, still short of the wrap. The next frame starts there and reaches 65,535
  // at its packet 135.
  EXPECT_EQ(packetizer_.next_sequence_number(), (327 * 200) % 65536);
  const Frame frame328 = Send(frame);
  EXPECT_EQ(Sequence(frame328.packets[135]), 65535);
  EXPECT_EQ(Sequence(frame328.packets[136]), 0);
}

TEST_F(H264RtpPacketizerTest, SlotBuffersAreMadeOnceAndFreedOnRelease) {
  packetizer_.Start();
  EXPECT_EQ(packetizer_.splitter().allocated_slot_count(), H264NalSplitter::kSlotsAllocatedAtStart);
  std::vector<Bytes> seven(7, NalUnit(kSlice, 4));
  EXPECT_EQ(Send(AnnexB(seven)).result, 7);
  // Seven units take slots 2 to 8; slots 0 to 4 had buffers since Start, so four more are made.
  EXPECT_EQ(packetizer_.splitter().allocated_slot_count(), 9);  // slots 0-8
  packetizer_.Release();
  EXPECT_FALSE(packetizer_.started());
  EXPECT_EQ(packetizer_.splitter().allocated_slot_count(), 0);
  // The next frame starts the packetizer again, numbering from 0.
  const Frame again = Send(AnnexB({NalUnit(kSlice, 4)}));
  EXPECT_TRUE(packetizer_.started());
  // The restart comes from Start, which Packetize calls again here; Release by itself leaves the
  // sequence number at 7.
  EXPECT_EQ(Sequence(again.packets[0]), 0);
}

// An IDR frame refused for want of parameter sets leaves its unit in slot 2; a later frame of
// SEI only must not be judged by that stale unit.
TEST_F(H264RtpPacketizerTest, AStaleIdrUnitDoesNotFailALaterFrame) {
  EXPECT_EQ(Send(AnnexB({NalUnit(kIdr, 10)})).result, 0);
  // Drops the errors of the refused frame, so that the last check speaks for the second frame
  // alone; its result of 0 would look the same for a failure.
  sink_.errors.clear();
  // The SEI goes to its cache and the slot index stays at 2, so no unit counts as stored and the
  // frame ends without packets or an error.
  EXPECT_EQ(Send(AnnexB({NalUnit(kSei, 10)})).result, 0);
  EXPECT_TRUE(sink_.errors.empty());
}

TEST_F(H264RtpPacketizerTest, MissingBuffersAndBadPayloadSizesAreRefused) {
  const Bytes frame = AnnexB({NalUnit(kSlice, 10)});
  Bytes out(4096);
  int16_t lens[255];
  EXPECT_EQ(packetizer_.Packetize(kSsrc, nullptr, 10, out.data(), lens, 640, 480, 0, 1200, &sink_),
            0);
  EXPECT_EQ(packetizer_.Packetize(kSsrc, frame.data(), 14, out.data(), lens, 640, 480, 0, 0, &sink_),
            0);
  // The sink collects both calls: the null data gives only the outer error, as an empty frame
  // does, and the payload limit of 0 gives its own message first.
  EXPECT_EQ(sink_.texts(),
            (std::vector<std::string>{"FF_RTP_PACKAGE failed num_pakage -1", "invalid max payload 0",
                                      "FF_RTP_PACKAGE failed num_pakage -1"}));
}

}  // namespace
}  // namespace ostrel
