// The mirror judge over hand-made mirrors: an FEC packet last in a stream, a lost media packet
// whose number only an FEC packet carries, FEC packets that protect nothing, sequence numbers
// that wrap, and the payload types of the two media streams. The cases are judged from the
// fields tshark would print for them; two mirrors go through tshark itself.
#include "testing/publish_pipeline/mirrored_rtp_judge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/media_tools/outside_tool.h"

namespace sorvetil::publish_pipeline {
namespace {

using Datagram = std::vector<uint8_t>;

constexpr uint32_t kVideoSsrc = 0x11223344;
constexpr uint32_t kAudioSsrc = 0x55667788;
constexpr uint16_t kMirrorPort = 41000;

// An RTP packet: version 2, the payload type, the number, the time stamp and the SSRC, and a
// few payload bytes.
Datagram Rtp(int payload_type, uint16_t sequence, uint32_t stamp, uint32_t ssrc) {
  return {0x80, static_cast<uint8_t>(payload_type), static_cast<uint8_t>(sequence >> 8),
          static_cast<uint8_t>(sequence), static_cast<uint8_t>(stamp >> 24),
          static_cast<uint8_t>(stamp >> 16), static_cast<uint8_t>(stamp >> 8),
          static_cast<uint8_t>(stamp), static_cast<uint8_t>(ssrc >> 24),
          static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
          static_cast<uint8_t>(ssrc), 0x41, 0x9a, 0x00, 0x01};
}

// A stream as the engine sends it: `count` media packets from `first` on, a time stamp per
// packet, and after every fourth one an XOR FEC packet with the number of the fourth and the
// time stamp of the first of them.
std::vector<Datagram> Stream(int payload_type, uint32_t ssrc, uint16_t first, int count) {
  std::vector<Datagram> packets;
  for (int i = 0; i < count; ++i) {
    const uint16_t sequence = static_cast<uint16_t>(first + i);
    packets.push_back(Rtp(payload_type, sequence, 1000u * sequence, ssrc));
    if (i % 4 == 3) {
      const uint16_t group_first = static_cast<uint16_t>(sequence - 3);
      packets.push_back(Rtp(127, sequence, 1000u * group_first, ssrc));
    }
  }
  return packets;
}

std::vector<Datagram> Joined(std::vector<Datagram> first, const std::vector<Datagram>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// What tshark prints for the packets: SSRC in hex, payload type, sequence number, time stamp.
std::string Fields(const std::vector<Datagram>& mirrored) {
  std::string fields;
  char line[64];
  for (const Datagram& packet : mirrored) {
    const auto word = [&packet](size_t at) {
      return uint32_t{packet[at]} << 24 | uint32_t{packet[at + 1]} << 16 |
             uint32_t{packet[at + 2]} << 8 | packet[at + 3];
    };
    std::snprintf(line, sizeof(line), "0x%08x\t%d\t%d\t%u\n", word(8), packet[1] & 0x7F,
                  packet[2] << 8 | packet[3], word(4));
    fields += line;
  }
  return fields;
}

std::string Judge(const std::vector<Datagram>& mirrored) {
  return JudgeMirroredRtpFields(Fields(mirrored));
}

TEST(MirroredRtpJudgeTest, WholeMirrorsPass) {
  const std::vector<Datagram> video = Stream(96, kVideoSsrc, 100, 30);
  struct Case {
    const char* what;
    std::vector<Datagram> mirrored;
  };
  std::vector<Datagram> retransmitted = video;
  retransmitted.push_back(video[5]);
  retransmitted.push_back(video[9]);
  const Case cases[] = {
      // 12 audio packets: the last one mirrored is the FEC packet of the last four.
      {"the audio stream ends with an FEC packet", Joined(video, Stream(97, kAudioSsrc, 7, 12))},
      {"the audio numbers wrap", Joined(video, Stream(97, kAudioSsrc, 65530, 13))},
      {"retransmissions repeat numbers", Joined(retransmitted, Stream(97, kAudioSsrc, 7, 10))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Judge(c.mirrored), "");
  }
}

TEST(MirroredRtpJudgeTest, FaultsAreNamed) {
  const std::vector<Datagram> video = Stream(96, kVideoSsrc, 100, 30);
  const std::vector<Datagram> audio = Stream(97, kAudioSsrc, 7, 12);

  // The fourth audio packet (number 10) is lost; its FEC packet, numbered 10, still arrives.
  std::vector<Datagram> lost_under_fec = audio;
  lost_under_fec.erase(lost_under_fec.begin() + 3);
  ASSERT_EQ(lost_under_fec[3][1], 127);

  std::vector<Datagram> stray_fec = audio;
  stray_fec.push_back(Rtp(127, 40, 1000u * 16, kAudioSsrc));
  std::vector<Datagram> wrong_stamp = audio;
  wrong_stamp.push_back(Rtp(126, 14, 4242, kAudioSsrc));
  std::vector<Datagram> two_types = audio;
  two_types.push_back(Rtp(96, 19, 1000u * 19, kAudioSsrc));

  struct Case {
    const char* what;
    std::vector<Datagram> mirrored;
    const char* named;
  };
  const Case cases[] = {
      {"a media packet lost under its FEC packet's number", Joined(video, lost_under_fec),
       "0x55667788: media packets 10 to 10 are missing"},
      {"an FEC packet after the stream's last number", Joined(video, stray_fec),
       "0x55667788: FEC 127 packet 40 (time stamp 16000) names no media packet"},
      {"an FEC packet with no media packet's time stamp", Joined(video, wrong_stamp),
       "0x55667788: FEC 126 packet 14 (time stamp 4242) names no media packet"},
      {"FEC packets of an SSRC without media",
       Joined(Joined(video, audio), {Rtp(127, 3, 3000, 0x99AABBCC)}),
       "0x99aabbcc: FEC packets without media"},
      {"one stream with two media payload types", Joined(video, two_types),
       "0x55667788: 2 media payload types"},
      {"no audio stream", video, "media payload types 96, not the video's 96 and the audio's 97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string said = Judge(c.mirrored);
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
  }
}

// tshark reads the pcap the judge writes: in a mirror whose audio numbers wrap and end with an
// FEC packet, the one audio packet lost under its FEC packet's number is the only fault.
TEST(MirroredRtpJudgeTest, TsharkReadsTheMirror) {
  ASSERT_TRUE(media_tools::ToolInPath("tshark")) << media_tools::MissingToolText("tshark");
  const std::string pcap =
      ::testing::TempDir() + "mirror_judge_" + std::to_string(getpid()) + ".pcap";
  std::vector<Datagram> audio = Stream(97, kAudioSsrc, 65534, 12);
  ASSERT_EQ(audio.back()[1], 127);
  audio.erase(audio.begin() + 8);  // number 5; its FEC packet, numbered 5, follows it
  const std::string said =
      JudgeMirroredRtp(Joined(Stream(96, kVideoSsrc, 100, 30), audio), kMirrorPort, pcap);
  EXPECT_EQ(said.substr(0, said.find('\n')), "0x55667788: media packets 5 to 5 are missing")
      << said;
  EXPECT_EQ(said.find("0x55667788: media packets", 1), std::string::npos) << said;
  EXPECT_EQ(said.find("0x11223344: media packets"), std::string::npos) << said;
  std::remove(pcap.c_str());
}

}  // namespace
}  // namespace sorvetil::publish_pipeline
