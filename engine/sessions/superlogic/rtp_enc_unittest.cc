/*
 * Exercises the exported packetizing functions as a host would call them, through the state they
 * share across the process. The fixture resets that state around each test and installs its own
 * reporter, so one test's numbering and failures do not reach the next. Two tests feed small
 * hand-made frames and check reports, log lines and RTP header fields. The last sends a real
 * encoded stream through a capture file and GStreamer, and then compares decoded pictures instead
 * of packet bytes.
 */
#include "engine/sessions/superlogic/rtp_enc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/sessions/superlogic/rtp_enc_test_support.h"
#include "engine/transport/common/big_endian.h"
#include "engine/transport/log/reporter.h"
#include "engine/transport/log/reporter_test_support.h"
#include "engine/transport/log/test_log_capture.h"
#include "testing/media_tools/elementary_stream.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/pcap/pcap_writer.h"

namespace ostrel {
namespace {

using rtp_enc_testing::AnnexB;
using rtp_enc_testing::Bytes;
using rtp_enc_testing::kMaxPayload;
using rtp_enc_testing::NalUnit;
using sorvetil::media_tools::FrameHashes;
using sorvetil::media_tools::OneSliceAccessUnits;
using sorvetil::media_tools::ReadFileBytes;
using sorvetil::media_tools::RunCapture;

// The exported functions on the process-wide state, with their failures going to a captured
// log and to a Reporter that is never started, so the reports stay queued for inspection.
class RtpEncExportTest : public ::testing::Test {
 protected:
  // One queued report, reduced to the two JSON fields the tests compare; `name_and_text` holds the
  // error name and its text joined by ": ".
  struct Report {
    std::string name_and_text;
    std::string location;
  };

  void SetUp() override {
    ResetRtpEncForTesting();
    // The raw pointer is taken before the move, because ownership then passes to the process-wide
    // slot and the fixture could no longer reach the object.
    auto reporter = std::make_unique<Reporter>(std::make_unique<report_testing::FakeReporterClock>());
    reporter_ = reporter.get();
    ReplaceProcessReporterForTesting(std::move(reporter));
  }
  void TearDown() override {
    // `reporter_` does not own the reporter, so it must not be used once this call has replaced
    // it.
    ReplaceProcessReporterForTesting(nullptr);
    ResetRtpEncForTesting();
  }

  // Builds a new list from the queue on each call, so a test has to call it again to see failures
  // that happened since.
  std::vector<Report> Reports() const {
    std::vector<Report> reports;
    for (const auto& item : reporter_->QueuedItemsForTesting()) {
      const Json::Value body = report_testing::ParseJson(report_testing::DecodeFormValue(item->body));
      reports.push_back({body["last_error_str"].asString(), body["location"].asString()});
    }
    return reports;
  }

  Reporter* reporter_ = nullptr;
};

// One bad frame is reported by each level it passes on its way out: the start code search, the
// split into units and the exported function. The reports are queued in that order, and the caller
// sees 0 packets although the inner levels report -1.
TEST_F(RtpEncExportTest, FailuresAreLoggedAndReportedWhereTheyHappen) {
  TestLogCapture log;
  const Bytes no_start_code = {0x00, 0x02, 0x41, 1, 2, 3, 4};
  Bytes out(4096);
  int16_t lens[kH264RtpMaxPackets];
  EXPECT_EQ(Package_H264_RTP(1, no_start_code.data(), 7, out.data(), lens, 0, 640, 480, 0,
                             kMaxPayload),
            0);
  const std::vector<Report> reports = Reports();
  // An ASSERT, since the indexes below would run past the end of a shorter list.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].name_and_text,
            "H264_RTP_ERROR: GetAnnexbNALU failed not found start code 0x000001 or 0x00000001");
  EXPECT_EQ(reports[0].location, "GetAnnexbNALU");
  EXPECT_EQ(reports[1].name_and_text, "H264_RTP_ERROR: GetAnnexbNALU failed len -1");
  EXPECT_EQ(reports[1].location, "SplitNal");
  EXPECT_EQ(reports[2].name_and_text, "H264_RTP_ERROR: FF_RTP_PACKAGE failed num_pakage -1");
  EXPECT_EQ(reports[2].location, "Package_H264_RTP");
  EXPECT_TRUE(log.Has(kLogErr, "rtp_enc.cc", "GetAnnexbNALU failed len -1"));

  // 1001 bytes is refused as a frame size. The video reports are still queued ahead of this one,
  // hence `back()`.
  const Bytes big_aac(1001, 0x11);
  EXPECT_EQ(Package_AAC_RTP(1, big_aac.data(), 1001, out.data(), 0, 97, 2048), 0);
  EXPECT_EQ(Reports().back().name_and_text, "AAC_RTP_ERROR: too large aac  frame size 1001");
  EXPECT_EQ(Reports().back().location, "Package_AAC_RTP");
  EXPECT_TRUE(log.Has(kLogErr, "rtp_enc.cc", "too large aac  frame size 1001"));
}

TEST_F(RtpEncExportTest, DestroyKeepsTheNumberingAndInitRestartsTheVideoSequence) {
  // The 100-byte unit and its 4-byte start code make the 104 bytes passed below. That fits in one
  // packet of `kMaxPayload`, so each call returns 1 and uses up one sequence number.
  const Bytes frame = AnnexB({NalUnit(0x41, 100)});
  Bytes out(4096);
  int16_t lens[kH264RtpMaxPackets];
  const uint8_t aac[4] = {1, 2, 3, 4};
  InitPakageRTP();
  ASSERT_EQ(Package_H264_RTP(7, frame.data(), 104, out.data(), lens, 0, 640, 480, 100, kMaxPayload), 1);
  ASSERT_EQ(Package_H264_RTP(7, frame.data(), 104, out.data(), lens, 0, 640, 480, 140, kMaxPayload), 1);
  // Bytes 2-3 of an RTP header are the sequence number. The first packet took 0, so the second
  // carries 1.
  EXPECT_EQ(load_be16(&out[2]), 1);
  // The result is the packet's size in bytes: 4 of audio and 24 around them.
  ASSERT_EQ(Package_AAC_RTP(7, aac, 4, out.data(), 100, 97, 2048), 28);
  InitPakageRTP();  // started already: nothing changes
  ASSERT_EQ(Package_H264_RTP(7, frame.data(), 104, out.data(), lens, 0, 640, 480, 180, kMaxPayload), 1);
  EXPECT_EQ(load_be16(&out[2]), 2);
  DestoryPakageRTP();
  // The next frame starts the packetizer again: the video numbering restarts, its clock and
  // the audio stream go on.
  ASSERT_EQ(Package_H264_RTP(7, frame.data(), 104, out.data(), lens, 0, 640, 480, 220, kMaxPayload), 1);
  EXPECT_EQ(load_be16(&out[2]), 0);
  // Bytes 4-7 are the timestamp. The frame times run from 100 to 220 ms, so 120 ms at 90 ticks
  // each gives 10800, counted from the very first frame and not from the restart.
  EXPECT_EQ(load_be32(&out[4]), 120u * 90);
  ASSERT_EQ(Package_AAC_RTP(7, aac, 4, out.data(), 143, 97, 2048), 28);
  EXPECT_EQ(load_be16(&out[2]), 1);
}

// ---- A real stream, judged by outside decoders ----

// The decoded frames' checksums, one per frame.
std::vector<std::string> DecodedFrameMd5s(const std::string& path) {
  // The decoder's error output is dropped, so a damaged stream shows up only as missing or
  // different checksums.
  return FrameHashes(RunCapture("timeout 120 ffmpeg -nostdin -loglevel error -f h264 -i '" +
                                path + "' -f framemd5 - 2>/dev/null"));
}

TEST_F(RtpEncExportTest, GStreamerDepacketizesAStreamThatDecodesFrameForFrame) {
  // The process id keeps test runs that share a temporary directory from overwriting each other's
  // files.
  const std::string base = ::testing::TempDir() + "rtp_enc_" + std::to_string(getpid());
  const std::string source = base + "_source.h264";
  const std::string capture = base + ".pcap";
  const std::string received = base + "_received.h264";
  // Two seconds at 25 frames/s with a key frame every second: the encoder sends SPS and PPS
  // only with the first one, so the second is sent with the cached copies.
  int status = -1;
  RunCapture("timeout 120 ffmpeg -nostdin -loglevel error -y -f lavfi -i "
             "testsrc=size=640x480:rate=25 -t 2 -c:v libx264 -threads 1 -g 25 -bf 0 "
             "-pix_fmt yuv420p -f h264 '" + source + "'",
             &status);
  ASSERT_EQ(status, 0) << "ffmpeg with libx264 could not make the test stream "
                          "(scripts/setup installs both)";
  const std::vector<Bytes> frames = OneSliceAccessUnits(ReadFileBytes(source));
  // 2 seconds at 25 frames/s; with `-g 25` the key frames are numbers 0 and 25.
  ASSERT_EQ(frames.size(), 50u);

  sorvetil::pcap::PcapWriter pcap;
  ASSERT_TRUE(pcap.Open(capture));
  // Room for the largest number of packets at their largest size, since one call writes all
  // packets of a frame into this buffer.
  Bytes out(static_cast<size_t>(kH264RtpMaxPackets) * (kMaxPayload + kH264RtpMaxPacketOverhead));
  int16_t lens[kH264RtpMaxPackets];
  size_t packets = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const int count = Package_H264_RTP(0x1234, frames[i].data(), static_cast<int>(frames[i].size()),
                                       out.data(), lens, 0, 640, 480,
                                       static_cast<uint32_t>(5000 + 40 * i), kMaxPayload);
    ASSERT_GT(count, 0) << "frame " << i;
    // Packets lie back to back in `out`, so the start of each one is the sum of the lengths before
    // it.
    size_t at = 0;
    for (int p = 0; p < count; ++p) {
      ASSERT_TRUE(pcap.WriteUdp(&out[at], static_cast<size_t>(lens[p]), 40000, 5004));
      at += static_cast<size_t>(lens[p]);
    }
    packets += static_cast<size_t>(count);
  }
  ASSERT_TRUE(pcap.Close());
  // Every frame gives at least one packet, so a larger total proves that some frame was split.
  EXPECT_GT(packets, frames.size()) << "the key frames need fragments";

  // A capture holds bare UDP payloads with no session description, so the caps after `pcapparse`
  // have to tell the depacketizer the codec, clock rate and payload type.
  RunCapture("timeout 120 gst-launch-1.0 -q filesrc location=" + capture +
                 " ! pcapparse"
                 " ! 'application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96'"
                 " ! rtph264depay ! h264parse"
                 " ! 'video/x-h264,stream-format=byte-stream,alignment=au'"
                 " ! filesink location=" + received + " 2>&1",
             &status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> sent = DecodedFrameMd5s(source);
  const std::vector<std::string> got = DecodedFrameMd5s(received);
  EXPECT_EQ(sent.size(), 50u);
  // Equal lists mean the same pictures in the same order, with none lost or repeated.
  EXPECT_EQ(got, sent);

  std::remove(source.c_str());
  std::remove(capture.c_str());
  std::remove(received.c_str());
}

}  // namespace
}  // namespace ostrel
