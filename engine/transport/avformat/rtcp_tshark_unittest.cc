// Outside checks of the RTCP code: what the builders write is dissected by tshark, and RTCP
// that third-party senders (ffmpeg's RTP muxer, GStreamer's RTP session) put on a loopback port
// is parsed by the engine's reader and by tshark, and the two readings are compared.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/transport/avformat/rtcp_bye.h"
#include "engine/transport/avformat/rtcp_nack.h"
#include "engine/transport/avformat/rtcp_reader.h"
#include "engine/transport/avformat/rtcp_receiver_report.h"
#include "engine/transport/avformat/rtcp_remb.h"
#include "engine/transport/avformat/rtcp_sdes.h"
#include "engine/transport/avformat/rtcp_sender_report.h"
#include "engine/transport/avformat/rtcp_test_bytes.h"
#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/pcap/pcap_writer.h"

// ChildProcess passes this to posix_spawnp so that the tools inherit the test's environment.
extern char** environ;

namespace avformat {
namespace {

// The pcap files put every datagram on these ports; tshark is told the first one is RTCP.
constexpr uint16_t kRtcpPort = 47100;
constexpr uint16_t kPeerPort = 47101;
// Expert severities as tshark numbers them: chat, note, warning, error.
constexpr uint64_t kExpertWarning = 0x00600000;

// ---- tshark and its PDML output ----

struct PdmlField {
  int depth = 0;  // 1 for fields directly under their protocol
  std::string name;
  // The bare value, which Numbers parses. The labelled text in showname is compared whole where
  // tshark's own interpretation matters, as with the REMB bit rate.
  std::string show;
  std::string showname;
};

// One protocol layer of a frame. Nested fields are flattened into one list in document order, with
// depth as the only trace of the nesting. A compound datagram yields one of these for each RTCP
// packet in it.
struct PdmlProto {
  std::string name;
  std::vector<PdmlField> fields;

  // A depth of 0 matches at any level. The pointers lead into `fields`, so they last only as long
  // as this object and its unchanged vector.
  std::vector<const PdmlField*> All(const std::string& name, int depth = 0) const {
    std::vector<const PdmlField*> found;
    for (const PdmlField& field : fields) {
      if (field.name == name && (depth == 0 || field.depth == depth)) found.push_back(&field);
    }
    return found;
  }
  // The values of every field of that name, read as numbers ("0x..." or decimal).
  std::vector<uint64_t> Numbers(const std::string& name, int depth = 0) const {
    std::vector<uint64_t> numbers;
    for (const PdmlField* field : All(name, depth)) {
      // Base 0 accepts both notations. A negative decimal wraps, so "-1" becomes 64 one bits; that
      // is why users of signed 24-bit counts mask the result with 0xFFFFFF.
      numbers.push_back(std::strtoull(field->show.c_str(), nullptr, 0));
    }
    return numbers;
  }
  // For fields that must occur exactly once. A missing or repeated field is recorded as a failure
  // without stopping the test; when it is missing, the result is all ones, which no 32-bit value
  // equals.
  uint64_t Number(const std::string& name) const {
    const std::vector<uint64_t> numbers = Numbers(name);
    EXPECT_EQ(numbers.size(), 1u) << name;
    return numbers.empty() ? ~uint64_t{0} : numbers.front();
  }
  // Like Number, this expects one match and carries on after a failure, with an empty string for a
  // missing field and the first value for a repeated one.
  std::string Text(const std::string& name) const {
    const std::vector<const PdmlField*> found = All(name);
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? std::string() : found.front()->show;
  }
  std::string Showname(const std::string& name) const {
    const std::vector<const PdmlField*> found = All(name);
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? std::string() : found.front()->showname;
  }
};

struct PdmlFrame {
  std::vector<PdmlProto> protos;

  // Keeps the order of the packets in the datagram, so index 0 is the packet the compound starts
  // with. The pointers lead into this frame, which has to outlive them.
  std::vector<const PdmlProto*> Rtcp() const {
    std::vector<const PdmlProto*> rtcp;
    for (const PdmlProto& proto : protos) {
      if (proto.name == "rtcp") rtcp.push_back(&proto);
    }
    return rtcp;
  }
};

// Works in one pass and does not look at replaced text again, so "&amp;lt;" becomes "&lt;" and not
// "<". An ampersand that starts none of the listed entities is copied as it is.
std::string XmlUnescape(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'},
                   {"&amp;", '&'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : kEntities) {
        const size_t n = std::strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          out += e.c;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string Attribute(const std::string& tag, const char* name) {
  // The leading space and the closing =" make the match exact: a search for show does not stop at
  // showname. An absent attribute gives an empty string, the same as an empty one.
  const std::string key = std::string(" ") + name + "=\"";
  const size_t start = tag.find(key);
  if (start == std::string::npos) return std::string();
  const size_t value_start = start + key.size();
  // The closing quote is searched in the raw text, where a quote inside the value is still written
  // as &quot;. Unescaping before this would end the value too early.
  const size_t end = tag.find('"', value_start);
  return XmlUnescape(tag.substr(value_start, end - value_start));
}

// PDML is tshark's own simple XML: one <packet> per frame, <proto> and <field> elements, one
// tag per line. Fields nested in fields keep their depth.
std::vector<PdmlFrame> ParsePdml(const std::string& xml) {
  std::vector<PdmlFrame> frames;
  // The number of field elements open at this point; a new protocol starts again from 0.
  int field_depth = 0;
  size_t position = 0;
  while ((position = xml.find('<', position)) != std::string::npos) {
    // This counts on a '>' inside an attribute being written as &gt;. Output that breaks off
    // inside a tag ends the loop, and the frames read so far are returned.
    const size_t end = xml.find('>', position);
    if (end == std::string::npos) break;
    const std::string tag = xml.substr(position, end - position + 1);
    position = end + 1;
    const bool self_closing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
    if (tag.rfind("<packet", 0) == 0) {
      frames.emplace_back();
    } else if (tag.rfind("<proto ", 0) == 0 && !frames.empty()) {
      frames.back().protos.push_back({Attribute(tag, "name"), {}});
      field_depth = 0;
    } else if (tag.rfind("<field ", 0) == 0 && !frames.empty() &&
               !frames.back().protos.empty()) {
      // A field directly under its protocol gets depth 1. If its tag stays open, its children get
      // 2 until the closing tag brings the counter back; a self-closing field leaves the counter
      // alone.
      frames.back().protos.back().fields.push_back(
          {field_depth + 1, Attribute(tag, "name"), Attribute(tag, "show"),
           Attribute(tag, "showname")});
      if (!self_closing) ++field_depth;
    } else if (tag == "</field>") {
      --field_depth;
    }
  }
  return frames;
}

// Removes the scratch folder at the end of a run in which every test passed; after a failure
// its pcap files are kept for a look with tshark.
class ScratchCleanup : public ::testing::Environment {
 public:
  explicit ScratchCleanup(std::string dir) : dir_(std::move(dir)) {}
  void TearDown() override {
    if (!::testing::UnitTest::GetInstance()->Failed()) {
      // With an error_code, remove_all reports trouble through it and does not throw for file
      // system errors, so a failed removal does not disturb the finished run.
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

 private:
  const std::string dir_;
};

// A scratch folder of this test run; tshark keeps its profile there as well.
std::string ScratchDir() {
  // The static is initialised once, so all callers share one folder and one cleanup object is
  // registered.
  static const std::string dir = [] {
    std::string pattern = ::testing::TempDir() + "rtcp_tshark_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy of
    // the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The fallback is the general temp folder. It returns before the cleanup is registered,
    // because ScratchCleanup would otherwise delete that whole folder.
    if (mkdtemp(buffer.data()) == nullptr) return ::testing::TempDir();
    std::string made(buffer.data());
    ::testing::AddGlobalTestEnvironment(new ScratchCleanup(made));
    return made;
  }();
  return dir;
}

std::vector<PdmlFrame> DissectWithTshark(const std::string& pcap_path) {
  // The command goes through the shell, with paths in single quotes that therefore must not
  // contain one. The -d option makes tshark decode kRtcpPort as RTCP, the -o options turn checksum
  // checks on, and timeout ends a run that hangs after 120 seconds. Messages go to a file beside
  // the pcap so that they do not mix with the PDML.
  const std::string command = "HOME='" + ScratchDir() + "' timeout 120 tshark -r '" + pcap_path +
                              "' -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE"
                              " -d udp.port==" + std::to_string(kRtcpPort) +
                              ",rtcp -T pdml 2>'" + pcap_path + ".stderr'";
  std::string xml;
  FILE* pipe = popen(command.c_str(), "r");
  // The empty list turns into a test failure in WriteAndDissect, where the number of frames has to
  // match the number of datagrams.
  if (pipe == nullptr) return {};
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) xml.append(chunk, got);
  // The pipe has been read to its end by now, so tshark is not cut off while writing. The status
  // is also non-zero when timeout stopped the run.
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << "tshark failed; see " << pcap_path << ".stderr";
  return ParsePdml(xml);
}

// Nothing malformed, no expert warning or error, and every frame's RTCP lengths add up.
void ExpectCleanDissection(const std::vector<PdmlFrame>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    for (const PdmlProto& proto : frames[i].protos) {
      EXPECT_NE(proto.name, "_ws.malformed");
      for (const PdmlField& field : proto.fields) {
        // Severities grow with their seriousness, so one comparison lets chats and notes through
        // and fails on warnings and errors.
        if (field.name == "_ws.expert.severity") {
          EXPECT_LT(std::strtoull(field.show.c_str(), nullptr, 0), kExpertWarning)
              << proto.name;
        }
        if (field.name == "rtcp.length_check") {
          EXPECT_EQ(field.show, "1");
        }
      }
    }
    // Without this, a frame that tshark did not decode as RTCP would pass, as it would have no
    // RTCP fields to complain about.
    EXPECT_FALSE(frames[i].Rtcp().empty());
  }
}

// Frame i of the result belongs to datagram i, which is what lets callers index the two side by
// side. The checks here do not stop the test, so a caller has to compare the sizes itself before
// it indexes.
std::vector<PdmlFrame> WriteAndDissect(const std::string& name,
                                       const std::vector<std::vector<uint8_t>>& datagrams) {
  const std::string path = ScratchDir() + "/" + name + ".pcap";
  sorvetil::pcap::PcapWriter writer;
  EXPECT_TRUE(writer.Open(path));
  for (const std::vector<uint8_t>& datagram : datagrams) {
    EXPECT_TRUE(writer.WriteUdp(datagram.data(), datagram.size(), kPeerPort, kRtcpPort));
  }
  // The file is closed before tshark opens it, so that tshark reads a finished capture.
  EXPECT_TRUE(writer.Close());
  std::vector<PdmlFrame> frames = DissectWithTshark(path);
  EXPECT_EQ(frames.size(), datagrams.size());
  ExpectCleanDissection(frames);
  return frames;
}

// Gives the exact datagram for a packet and whatever was appended to it. The length starts at 0
// and holds the bytes written after BuildCompound; the resize then cuts off the unused rest, which
// tshark would otherwise take for more RTCP.
std::vector<uint8_t> Compound(const RtcpPacket& first) {
  std::vector<uint8_t> buffer(2048);
  size_t length = 0;
  first.BuildCompound(buffer.data(), &length, buffer.size());
  buffer.resize(length);
  return buffer;
}

// tshark names the 5-bit count by packet type (rtcp.rc, rtcp.sc, or a fmt field for feedback), so
// the caller passes the name. The length is in 32-bit words less one: a sender report without
// blocks has 28 bytes, so 28 / 4 - 1 = 6.
void ExpectHeader(const PdmlProto& rtcp, uint64_t count_field, const char* count_name,
                  uint64_t packet_type, uint64_t length_words) {
  EXPECT_EQ(rtcp.Number("rtcp.version"), 2u);
  EXPECT_EQ(rtcp.Number("rtcp.padding"), 0u);
  EXPECT_EQ(rtcp.Number(count_name), count_field);
  EXPECT_EQ(rtcp.Number("rtcp.pt"), packet_type);
  EXPECT_EQ(rtcp.Number("rtcp.length"), length_words);
}

void ExpectReportBlock(const PdmlProto& rtcp, size_t index, const ReportBlockItem& block) {
  SCOPED_TRACE("report block " + std::to_string(index));
  // Takes the value at the block's position among all fields of that name. A missing one is
  // recorded as a failure and read as all ones, so the vector is not indexed past its end.
  auto at = [&](const char* name) {
    const std::vector<uint64_t> numbers = rtcp.Numbers(name);
    EXPECT_GT(numbers.size(), index) << name;
    return numbers.size() > index ? numbers[index] : ~uint64_t{0};
  };
  EXPECT_EQ(at("rtcp.ssrc.identifier"), block.source_ssrc);
  EXPECT_EQ(at("rtcp.ssrc.fraction"), block.fraction_lost);
  // tshark reads the count as a signed 24-bit number (0xFFFFFF is -1); compare the bits.
  EXPECT_EQ(at("rtcp.ssrc.cum_nr") & 0xFFFFFF, block.cumulative_lost & 0xFFFFFF);
  EXPECT_EQ(at("rtcp.ssrc.ext_high"), block.extended_highest_sequence);
  EXPECT_EQ(at("rtcp.ssrc.jitter"), block.jitter);
  EXPECT_EQ(at("rtcp.ssrc.lsr"), block.last_sr);
  EXPECT_EQ(at("rtcp.ssrc.dlsr"), block.delay_since_last_sr);
}

void ExpectCNameChunk(const PdmlProto& rtcp, uint32_t ssrc, const std::string& cname) {
  // Repeats the padding rule of Sdes::WithCName independently. The 18-byte name used below gives 6
  // + 18 + 4 - 20 % 4 = 28, and with the 4-byte header a length field of 32 / 4 - 1 = 7.
  const size_t chunk_length = 6 + cname.size() + 4 - (2 + cname.size()) % 4;
  ExpectHeader(rtcp, 1, "rtcp.sc", 202, (4 + chunk_length) / 4 - 1);
  EXPECT_EQ(rtcp.Number("rtcp.ssrc.identifier"), ssrc);
  // Type 1 is the CNAME item; the 0 is the end marker, which tshark reads from the first zero byte
  // behind the name.
  EXPECT_EQ(rtcp.Numbers("rtcp.sdes.type"), (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(rtcp.Number("rtcp.sdes.length"), cname.size());
  EXPECT_EQ(rtcp.Text("rtcp.sdes.text"), cname);
}

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in and has
// to leave the test body itself. A missing tool fails the test; it does not skip it.
#define REQUIRE_TOOL(program)                                                      \
  ASSERT_TRUE(sorvetil::media_tools::ToolInPath(program))                          \
      << sorvetil::media_tools::MissingToolText(program)

// ---- What the builders write, as tshark reads it ----

ReportBlockItem Block(uint32_t ssrc, uint8_t fraction, uint32_t lost, uint32_t highest,
                      uint32_t jitter, uint32_t last_sr, uint32_t delay) {
  ReportBlockItem block;
  block.source_ssrc = ssrc;
  block.fraction_lost = fraction;
  block.cumulative_lost = lost;
  block.extended_highest_sequence = highest;
  block.jitter = jitter;
  block.last_sr = last_sr;
  block.delay_since_last_sr = delay;
  return block;
}

// All datagrams go through one tshark run, and the blocks of checks further down find theirs by
// position: datagram 1 is frames[0]. A packet added in the middle shifts the indices of those
// behind it.
TEST(RtcpTsharkTest, EveryBuiltPacketKindDissectsAsBuilt) {
  REQUIRE_TOOL("tshark");
  const std::string cname = "live.sorvetil.test";
  std::vector<std::vector<uint8_t>> datagrams;

  // 1: the send session's SR + SDES compound.
  SenderReport send_sr;
  send_sr.SetSenderSsrc(0x5E1D0001);
  send_sr.SetNtp(0xE9A0B1C2, 0x40000000);
  send_sr.SetRtpTimestamp(0x00ABCDEF);
  send_sr.SetPacketCount(1234);
  send_sr.SetOctetCount(567890);
  Sdes send_sdes;
  send_sdes.WithCName(0x5E1D0001, cname);
  send_sr.Append(&send_sdes);
  datagrams.push_back(Compound(send_sr));

  // 2: an SR with two report blocks.
  const ReportBlockItem first_block = Block(0x0B0B0001, 25, 0x123456, 0x0002FFF0, 321, 77, 88);
  // Mostly largest values, to catch a field that is cut or sign-extended. The loss count has a bit
  // above the 24 that fit, so the wire carries 0xFFFFFF.
  const ReportBlockItem second_block =
      Block(0x0B0B0002, 255, 0x01FFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  SenderReport sr_with_blocks;
  sr_with_blocks.SetSenderSsrc(0x5E1D0002);
  sr_with_blocks.WithReportBlock(first_block);
  sr_with_blocks.WithReportBlock(second_block);
  datagrams.push_back(Compound(sr_with_blocks));

  // 3: the receive session's RR + SDES compound.
  const ReportBlockItem receive_block = Block(0x7EC0FFEE, 12, 40, 0x0001002A, 90, 1500, 250);
  ReceiverReport receive_rr;
  receive_rr.SetSenderSsrc(0x7EC0FFEE);
  receive_rr.WithReportBlock(receive_block);
  Sdes receive_sdes;
  receive_sdes.WithCName(0x7EC0FFEE, cname);
  receive_rr.Append(&receive_sdes);
  datagrams.push_back(Compound(receive_rr));

  // 4: NACK alone, across the sequence wrap.
  Nack nack;
  nack.SetSenderSsrc(0x7EC0FFEE);
  // The list crosses from 65535 to 0 and has a gap before 40 that is too wide for one 16-bit mask,
  // so two PID and mask pairs are needed.
  const uint16_t lost[] = {65534, 65535, 0, 5, 40, 41};
  nack.WithList(lost, 6);
  datagrams.push_back(Compound(nack));

  // 5: REMB alone, and 6: REMB with SSRCs and the largest bit rate.
  Remb remb;
  remb.SetSenderSsrc(0x7EC0FFEE);
  remb.SetBitrate(500000);
  datagrams.push_back(Compound(remb));
  Remb big_remb;
  big_remb.SetSenderSsrc(0x7EC0FFEE);
  big_remb.SetBitrate(0xFFFFFFFF);
  big_remb.WithSsrc(0x01010101);
  big_remb.WithSsrc(0x02020202);
  datagrams.push_back(Compound(big_remb));

  // 7: BYE alone, and 8: BYE with CSRCs.
  Bye bye;
  bye.SetSenderSsrc(0x5E1D0001);
  datagrams.push_back(Compound(bye));
  Bye bye_with_csrcs;
  bye_with_csrcs.SetSenderSsrc(0x5E1D0001);
  bye_with_csrcs.WithCsrc(0xC5C50001);
  bye_with_csrcs.WithCsrc(0xC5C50002);
  datagrams.push_back(Compound(bye_with_csrcs));

  const std::vector<PdmlFrame> frames = WriteAndDissect("built", datagrams);
  // This has to stop the test, as the blocks below index the frames up to 7.
  ASSERT_EQ(frames.size(), datagrams.size());
  {
    SCOPED_TRACE("SR + SDES");
    const std::vector<const PdmlProto*> rtcp = frames[0].Rtcp();
    ASSERT_EQ(rtcp.size(), 2u);
    ExpectHeader(*rtcp[0], 0, "rtcp.rc", 200, 6);
    EXPECT_EQ(rtcp[0]->Number("rtcp.senderssrc"), 0x5E1D0001u);
    EXPECT_EQ(rtcp[0]->Number("rtcp.timestamp.ntp.msw"), 0xE9A0B1C2u);
    EXPECT_EQ(rtcp[0]->Number("rtcp.timestamp.ntp.lsw"), 0x40000000u);
    EXPECT_EQ(rtcp[0]->Number("rtcp.timestamp.rtp"), 0x00ABCDEFu);
    EXPECT_EQ(rtcp[0]->Number("rtcp.sender.packetcount"), 1234u);
    EXPECT_EQ(rtcp[0]->Number("rtcp.sender.octetcount"), 567890u);
    ExpectCNameChunk(*rtcp[1], 0x5E1D0001, cname);
  }
  {
    SCOPED_TRACE("SR with blocks");
    const std::vector<const PdmlProto*> rtcp = frames[1].Rtcp();
    ASSERT_EQ(rtcp.size(), 1u);
    // 28 bytes and two blocks of 24 make 76, so the length field is 76 / 4 - 1 = 18.
    ExpectHeader(*rtcp[0], 2, "rtcp.rc", 200, 18);
    EXPECT_EQ(rtcp[0]->Number("rtcp.senderssrc"), 0x5E1D0002u);
    ExpectReportBlock(*rtcp[0], 0, first_block);
    ExpectReportBlock(*rtcp[0], 1, second_block);
  }
  {
    SCOPED_TRACE("RR + SDES");
    const std::vector<const PdmlProto*> rtcp = frames[2].Rtcp();
    ASSERT_EQ(rtcp.size(), 2u);
    ExpectHeader(*rtcp[0], 1, "rtcp.rc", 201, 7);
    EXPECT_EQ(rtcp[0]->Number("rtcp.senderssrc"), 0x7EC0FFEEu);
    ExpectReportBlock(*rtcp[0], 0, receive_block);
    ExpectCNameChunk(*rtcp[1], 0x7EC0FFEE, cname);
  }
  {
    SCOPED_TRACE("NACK");
    const std::vector<const PdmlProto*> rtcp = frames[3].Rtcp();
    ASSERT_EQ(rtcp.size(), 1u);
    // 12 bytes up to the media SSRC and two 4-byte pairs make 20, so the length field is 4.
    ExpectHeader(*rtcp[0], 1, "rtcp.rtpfb.fmt", 205, 4);
    EXPECT_EQ(rtcp[0]->Number("rtcp.senderssrc"), 0x7EC0FFEEu);
    EXPECT_EQ(rtcp[0]->Number("rtcp.mediassrc"), 0u);
    // tshark uses this field name for the PIDs and, nested under them, for the numbers taken from
    // the mask. Depth 1 selects the PIDs alone.
    EXPECT_EQ(rtcp[0]->Numbers("rtcp.rtpfb.nack_pid", 1), (std::vector<uint64_t>{65534, 40}));
    // Bit n of a mask stands for PID + 1 + n. From 65534, the numbers 65535, 0 and 5 are 1, 2 and
    // 7 further on, so bits 0, 1 and 6 give 0x43. From 40, the number 41 sets bit 0.
    EXPECT_EQ(rtcp[0]->Numbers("rtcp.rtpfb.nack_blp"), (std::vector<uint64_t>{0x0043, 0x0001}));
    // tshark lists every lost number; it counts on past 65535 where the wire wraps to 0.
    std::vector<uint16_t> listed;
    for (uint64_t pid : rtcp[0]->Numbers("rtcp.rtpfb.nack_pid")) {
      // The cast brings tshark's running count back into 16 bits: 65536 becomes 0 and 65541
      // becomes 5.
      listed.push_back(static_cast<uint16_t>(pid));
    }
    EXPECT_EQ(listed, (std::vector<uint16_t>{65534, 65535, 0, 5, 40, 41}));
  }
  {
    SCOPED_TRACE("REMB");
    const std::vector<const PdmlProto*> rtcp = frames[4].Rtcp();
    ASSERT_EQ(rtcp.size(), 1u);
    ExpectHeader(*rtcp[0], 15, "rtcp.psfb.fmt", 206, 4);
    EXPECT_EQ(rtcp[0]->Number("rtcp.senderssrc"), 0x7EC0FFEEu);
    EXPECT_EQ(rtcp[0]->Number("rtcp.mediassrc"), 0u);
    EXPECT_EQ(rtcp[0]->Text("rtcp.psfb.remb.identifier"), "REMB");
    EXPECT_EQ(rtcp[0]->Number("rtcp.psfb.remb.fci.number_ssrcs"), 0u);
    EXPECT_EQ(rtcp[0]->Number("rtcp.psfb.remb.fci.br_exp"), 1u);
    EXPECT_EQ(rtcp[0]->Number("rtcp.psfb.remb.fci.br_mantissa"), 250000u);
    // tshark multiplies the parts out again: 250000 << 1 = 500000, with nothing lost because the
    // rate is even.
    EXPECT_EQ(rtcp[0]->Showname("rtcp.psfb.remb.fci.bitrate"), "Maximum bit rate: 500000");
  }
  {
    SCOPED_TRACE("REMB with SSRCs");
    const std::vector<const PdmlProto*> rtcp = frames[5].Rtcp();
    ASSERT_EQ(rtcp.size(), 1u);
    ExpectHeader(*rtcp[0], 15, "rtcp.psfb.fmt", 206, 6);
    EXPECT_EQ(rtcp[0]->Number("rtcp.psfb.remb.fci.number_ssrcs"), 2u);
    EXPECT_EQ(rtcp[0]->Number("rtcp.psfb.remb.fci.br_exp"), 15u);
    EXPECT_EQ(rtcp[0]->Number("rtcp.psfb.remb.fci.br_mantissa"), 0x1FFFFu);
    // The largest rate comes back as 4294934528 and not 4294967295, since its low 15 bits do not
    // fit the mantissa.
    EXPECT_EQ(rtcp[0]->Showname("rtcp.psfb.remb.fci.bitrate"),
              "Maximum bit rate: " + std::to_string(uint64_t{0x1FFFF} << 15));
    EXPECT_EQ(rtcp[0]->Numbers("rtcp.psfb.remb.fci.ssrc"),
              (std::vector<uint64_t>{0x01010101, 0x02020202}));
  }
  {
    SCOPED_TRACE("BYE");
    const std::vector<const PdmlProto*> rtcp = frames[6].Rtcp();
    ASSERT_EQ(rtcp.size(), 1u);
    // The BYE's own SSRC counts as a source, so the count is 1 even without CSRCs, and 8 bytes
    // give a length field of 1.
    ExpectHeader(*rtcp[0], 1, "rtcp.sc", 203, 1);
    EXPECT_EQ(rtcp[0]->Numbers("rtcp.ssrc.identifier"), (std::vector<uint64_t>{0x5E1D0001}));
  }
  {
    SCOPED_TRACE("BYE with CSRCs");
    const std::vector<const PdmlProto*> rtcp = frames[7].Rtcp();
    ASSERT_EQ(rtcp.size(), 1u);
    // The sender and two CSRCs make three sources; 4 + 3 * 4 = 16 bytes give a length field of 3.
    ExpectHeader(*rtcp[0], 3, "rtcp.sc", 203, 3);
    EXPECT_EQ(rtcp[0]->Numbers("rtcp.ssrc.identifier"),
              (std::vector<uint64_t>{0x5E1D0001, 0xC5C50001, 0xC5C50002}));
  }
}

// The engine and its media server agree on three conventions that standard tools read
// differently. They are kept on purpose, since the media server relies on them:
// - RR, NACK and REMB carry the SSRC of the received stream as their sender SSRC (the media
//   server finds the stream by it); a standard reader takes it for the reporter's own SSRC, so
//   the reporter and the reported source look like one SSRC.
// - REMB carries the receive session's bit-rate figure in kbit/s; standard readers take bit/s.
// - Last SR and delay since last SR are milliseconds; standard readers take the middle 32 bits
//   of an NTP time and units of 1/65536 s.
TEST(RtcpTsharkTest, EngineConventionsReadDifferentlyByStandardTools) {
  REQUIRE_TOOL("tshark");
  constexpr uint32_t kStreamSsrc = 0x12121212;
  ReceiverReport rr;
  rr.SetSenderSsrc(kStreamSsrc);
  rr.WithReportBlock(Block(kStreamSsrc, 0, 0, 1000, 0, /*last_sr=*/65536, /*delay=*/655360));
  Nack nack;
  nack.SetSenderSsrc(kStreamSsrc);
  const uint16_t lost[] = {7};
  nack.WithList(lost, 1);
  Remb remb;
  remb.SetSenderSsrc(kStreamSsrc);
  remb.SetBitrate(800);  // 800 kbit/s in the engine's reading
  const std::vector<PdmlFrame> frames =
      WriteAndDissect("conventions", {Compound(rr), Compound(nack), Compound(remb)});
  ASSERT_EQ(frames.size(), 3u);
  // Rtcp()[0] is dereferenced next, so an empty list has to end the test here.
  ASSERT_EQ(frames[0].Rtcp().size(), 1u);
  const PdmlProto& rr_read = *frames[0].Rtcp()[0];
  EXPECT_EQ(rr_read.Number("rtcp.senderssrc"), kStreamSsrc);
  EXPECT_EQ(rr_read.Number("rtcp.ssrc.identifier"), kStreamSsrc);
  // 655360 ms of delay reads as 10 seconds: 655360 / 65536.
  EXPECT_EQ(rr_read.Showname("rtcp.ssrc.dlsr"),
            "Delay since last SR timestamp: 655360 (10000 milliseconds)");
  ASSERT_EQ(frames[1].Rtcp().size(), 1u);
  EXPECT_EQ(frames[1].Rtcp()[0]->Number("rtcp.senderssrc"), kStreamSsrc);
  EXPECT_EQ(frames[1].Rtcp()[0]->Number("rtcp.mediassrc"), 0u);
  ASSERT_EQ(frames[2].Rtcp().size(), 1u);
  EXPECT_EQ(frames[2].Rtcp()[0]->Number("rtcp.senderssrc"), kStreamSsrc);
  // 800 fits the mantissa with exponent 0, so the number comes back unchanged and only its unit is
  // read differently.
  EXPECT_EQ(frames[2].Rtcp()[0]->Showname("rtcp.psfb.remb.fci.bitrate"), "Maximum bit rate: 800");
}

// ---- RTCP from third-party senders ----

struct LoopbackSocket {
  // -1 means no socket is held, and the destructor then closes nothing.
  int fd = -1;
  uint16_t port = 0;

  LoopbackSocket() = default;
  // A copy would hold the same descriptor and close it a second time.
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket() {
    if (fd >= 0) close(fd);
  }
};

// Binds a UDP socket to a free port of 127.0.0.1.
bool BindLoopback(LoopbackSocket* socket_out) {
  // SOCK_CLOEXEC keeps the descriptor out of the tools that ChildProcess starts. The descriptor is
  // stored at once, so on a later failure the destructor of LoopbackSocket still closes it.
  socket_out->fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_out->fd < 0) return false;
  // The zeroed address leaves the port at 0, which asks the kernel to choose a free one;
  // getsockname below finds out which it took.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(socket_out->fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return false;
  }
  socklen_t length = sizeof(address);
  if (getsockname(socket_out->fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  socket_out->port = ntohs(address.sin_port);
  return true;
}

// A child process with its standard streams on /dev/null, killed and reaped when it goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which stay alive through the spawn call. The
    // cast is there because the exec interface takes char* without const.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Covers standard input, output and error: the child reads end of file at once and its output
    // is thrown away.
    for (int fd = 0; fd <= 2; ++fd) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                       0);
    }
    // The program is looked up in PATH. After a failure pid_ is set back to -1, which makes
    // started() false and turns Ended and Stop into calls that touch no process.
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Two copies would both kill and reap the same process ID.
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  bool started() const { return pid_ > 0; }
  // True once the child has ended (and has been reaped).
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is running. Once the child is reaped its ID
    // may be given to another process, so it is forgotten here and Stop cannot signal it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    // SIGKILL cannot be caught or ignored, so the blocking wait that follows does not depend on
    // the child's cooperation. That wait also keeps a zombie from staying behind.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

using Datagrams = std::vector<std::vector<uint8_t>>;

// Receives datagrams until `done` says enough, the child has ended and its datagrams are
// drained, `max_datagrams` have come or `limit` has passed, whichever is first.
template <typename Done>
Datagrams Collect(int fd, ChildProcess* child, std::chrono::seconds limit,
                  size_t max_datagrams, Done done) {
  Datagrams datagrams;
  // The steady clock is not moved by changes of the system time, so the limit holds.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && datagrams.size() < max_datagrams) {
    // This is asked before the poll on purpose. If the child was gone already, its datagrams are
    // waiting in the socket, and an empty poll afterwards proves that all are read. Asked after
    // the poll, a last datagram sent in between could be lost.
    const bool ended = child->Ended();
    pollfd poll_fd{fd, POLLIN, 0};
    // While the child runs, the wait is cut to 50 ms so that its end and the deadline are noticed;
    // after its end, the socket is just drained without waiting.
    if (poll(&poll_fd, 1, ended ? 0 : 50) > 0) {
      // Larger than any UDP payload over IPv4, so recv does not cut a datagram short.
      std::vector<uint8_t> datagram(65536);
      const ssize_t got = recv(fd, datagram.data(), datagram.size(), 0);
      if (got > 0) {
        datagram.resize(static_cast<size_t>(got));
        datagrams.push_back(std::move(datagram));
        // Asked only after a datagram was added, so `done` may use back() without a check.
        if (done(datagrams)) break;
      }
      continue;
    }
    if (ended) break;  // nothing left to read from a child that is gone
  }
  // However the loop ended, the child is gone and reaped when Collect returns.
  child->Stop();
  return datagrams;
}

// What tshark read in one frame, in the record's terms.
struct TsharkReading {
  uint32_t flags = 0;
  uint32_t sender_ssrc = 0;
  // Kept in 64 bits so that the all-ones result of a missing field stays different from any 32-bit
  // value in the engine's record.
  uint64_t ntp_seconds = 0, ntp_fraction = 0, rtp_timestamp = 0, packets = 0, octets = 0;
  std::vector<RtcpReportBlock> blocks;
  std::string cname;
};

// Folds the packets of a frame together by the rules of RtcpReportInfo: flags add up, blocks are
// collected in order, and the sender SSRC is that of the last SR, RR or BYE. Types other than 200
// to 203 are passed over, so it suits captures without feedback or APP packets.
TsharkReading ReadLikeTheRecord(const PdmlFrame& frame) {
  TsharkReading reading;
  for (const PdmlProto* rtcp : frame.Rtcp()) {
    const uint64_t type = rtcp->Number("rtcp.pt");
    if (type == 200 || type == 201) {
      reading.flags |= type == 200 ? kRtcpFlagSr : kRtcpFlagRr;
      reading.sender_ssrc = static_cast<uint32_t>(rtcp->Number("rtcp.senderssrc"));
      if (type == 200) {
        reading.ntp_seconds = rtcp->Number("rtcp.timestamp.ntp.msw");
        reading.ntp_fraction = rtcp->Number("rtcp.timestamp.ntp.lsw");
        reading.rtp_timestamp = rtcp->Number("rtcp.timestamp.rtp");
        reading.packets = rtcp->Number("rtcp.sender.packetcount");
        reading.octets = rtcp->Number("rtcp.sender.octetcount");
      }
      // There is one source SSRC per report block, so this list sets the number of blocks, and the
      // other fields are matched to it by position.
      const std::vector<uint64_t> sources = rtcp->Numbers("rtcp.ssrc.identifier");
      for (size_t i = 0; i < sources.size(); ++i) {
        auto at = [&](const char* name) {
          const std::vector<uint64_t> numbers = rtcp->Numbers(name);
          return static_cast<uint32_t>(i < numbers.size() ? numbers[i] : ~uint64_t{0});
        };
        RtcpReportBlock block;
        block.remote_ssrc = reading.sender_ssrc;
        block.source_ssrc = static_cast<uint32_t>(sources[i]);
        block.fraction_lost = static_cast<uint8_t>(at("rtcp.ssrc.fraction"));
        block.cumulative_lost = at("rtcp.ssrc.cum_nr") & 0xFFFFFF;  // tshark reads it signed
        block.extended_highest_sequence = at("rtcp.ssrc.ext_high");
        block.jitter = at("rtcp.ssrc.jitter");
        block.last_sr = at("rtcp.ssrc.lsr");
        block.delay_since_last_sr = at("rtcp.ssrc.dlsr");
        reading.blocks.push_back(block);
      }
    } else if (type == 202) {
      reading.flags |= kRtcpFlagSdes;
      // Type and text are separate fields in a flat list, so the last type seen decides whose text
      // follows. With a CNAME and then a TOOL item, type 1 sets this and the TOOL type clears it,
      // so the tool's text is not taken for the name.
      bool next_text_is_cname = false;
      for (const PdmlField& field : rtcp->fields) {
        if (field.name == "rtcp.sdes.type") next_text_is_cname = field.show == "1";
        if (field.name == "rtcp.sdes.text" && next_text_is_cname) reading.cname = field.show;
      }
    } else if (type == 203) {
      reading.flags |= kRtcpFlagBye;
      const std::vector<uint64_t> sources = rtcp->Numbers("rtcp.ssrc.identifier");
      // The first source is the one leaving. A BYE without sources leaves the SSRC of the earlier
      // packets in place.
      if (!sources.empty()) reading.sender_ssrc = static_cast<uint32_t>(sources.front());
    }
  }
  return reading;
}

// Parses every datagram with the engine's reader and compares with tshark's reading of it.
std::vector<RtcpReportInfo> ParseAndCompare(const std::string& name, const Datagrams& datagrams) {
  // One fresh record per datagram, so nothing from one compound shows up in the next and the index
  // matches the frame's.
  std::vector<RtcpReportInfo> infos(datagrams.size());
  RtcpReader reader(nullptr);
  for (size_t i = 0; i < datagrams.size(); ++i) {
    reader.Parse(datagrams[i].data(), datagrams[i].size(), &infos[i]);
  }
  const std::vector<PdmlFrame> frames = WriteAndDissect(name, datagrams);
  // WriteAndDissect has recorded the mismatch already; returning here avoids pairing datagrams
  // with the wrong frames.
  if (frames.size() != datagrams.size()) return infos;
  for (size_t i = 0; i < datagrams.size(); ++i) {
    // A failure then shows the datagram's bytes, which can be fed to the parser again through
    // HexBytes once the text in front is removed.
    SCOPED_TRACE(name + " datagram " + std::to_string(i + 1) + ": " + ToHex(datagrams[i]));
    const TsharkReading tshark = ReadLikeTheRecord(frames[i]);
    const RtcpReportInfo& ours = infos[i];
    EXPECT_EQ(ours.flags, tshark.flags);
    EXPECT_EQ(ours.sender_ssrc, tshark.sender_ssrc);
    if (tshark.flags & kRtcpFlagSr) {
      EXPECT_EQ(ours.ntp_seconds, tshark.ntp_seconds);
      EXPECT_EQ(ours.ntp_fraction, tshark.ntp_fraction);
      EXPECT_EQ(ours.rtp_timestamp, tshark.rtp_timestamp);
      EXPECT_EQ(ours.sender_packet_count, tshark.packets);
      EXPECT_EQ(ours.sender_octet_count, tshark.octets);
    }
    EXPECT_EQ(ours.report_blocks.size(), tshark.blocks.size());
    // Stops the loop below from indexing past the shorter list; the CNAME comparison is skipped
    // for this datagram as well.
    if (ours.report_blocks.size() != tshark.blocks.size()) continue;
    for (size_t b = 0; b < tshark.blocks.size(); ++b) {
      const RtcpReportBlock& x = ours.report_blocks[b];
      const RtcpReportBlock& y = tshark.blocks[b];
      EXPECT_EQ(x.remote_ssrc, y.remote_ssrc);
      EXPECT_EQ(x.source_ssrc, y.source_ssrc);
      EXPECT_EQ(x.fraction_lost, y.fraction_lost);
      EXPECT_EQ(x.cumulative_lost, y.cumulative_lost);
      EXPECT_EQ(x.extended_highest_sequence, y.extended_highest_sequence);
      EXPECT_EQ(x.jitter, y.jitter);
      EXPECT_EQ(x.last_sr, y.last_sr);
      EXPECT_EQ(x.delay_since_last_sr, y.delay_since_last_sr);
    }
    EXPECT_STREQ(ours.cname, tshark.cname.c_str());
  }
  return infos;
}

bool AnyHas(const std::vector<RtcpReportInfo>& infos, uint32_t flag) {
  for (const RtcpReportInfo& info : infos) {
    if (info.flags & flag) return true;
  }
  return false;
}

// ffmpeg's RTP muxer sends SR + SDES when it starts and SR + SDES + BYE when it ends.
TEST(RtcpThirdPartyTest, ParsesFfmpegRtcpAsTsharkDoes) {
  REQUIRE_TOOL("ffmpeg");
  REQUIRE_TOOL("tshark");
  // No one reads this socket. It gives ffmpeg a bound port to send the media to, while the RTCP
  // goes to the second socket.
  LoopbackSocket rtp;
  LoopbackSocket rtcp;
  ASSERT_TRUE(BindLoopback(&rtp));
  ASSERT_TRUE(BindLoopback(&rtcp));
  // The -re option plays the input in real time and -t 1 ends it after a second, so media flows
  // between the first report and the BYE. The BYE has to be asked for with send_bye.
  ChildProcess ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=8000", "-t", "1", "-c:a", "pcm_mulaw",
                       "-cname", "sorvetil.test", "-rtpflags", "send_bye", "-f", "rtp",
                       "rtp://127.0.0.1:" + std::to_string(rtp.port) +
                           "?rtcpport=" + std::to_string(rtcp.port)});
  ASSERT_TRUE(ffmpeg.started());
  const Datagrams datagrams =
      Collect(rtcp.fd, &ffmpeg, std::chrono::seconds(20), 50, [](const Datagrams& got) {
        // Looking at the newest datagram is enough, as this runs after every arrival.
        RtcpReportInfo info;
        RtcpReader(nullptr).Parse(got.back().data(), got.back().size(), &info);
        return (info.flags & kRtcpFlagBye) != 0;
      });
  // The checks on front and back need two different datagrams; with one, the packet count could
  // not grow.
  ASSERT_GE(datagrams.size(), 2u) << "ffmpeg sent too little RTCP";
  const std::vector<RtcpReportInfo> infos = ParseAndCompare("ffmpeg", datagrams);
  for (const RtcpReportInfo& info : infos) {
    EXPECT_TRUE(info.flags & kRtcpFlagSr);
    EXPECT_TRUE(info.flags & kRtcpFlagSdes);
    EXPECT_STREQ(info.cname, "sorvetil.test");
  }
  EXPECT_TRUE(infos.back().flags & kRtcpFlagBye);
  EXPECT_EQ(infos.back().sender_ssrc, infos.front().sender_ssrc);
  EXPECT_GT(infos.back().sender_packet_count, infos.front().sender_packet_count);
}

// GStreamer's RTP session on both ends of a short audio stream: the sender's SR + SDES (with a
// TOOL item behind the CNAME) and its BYE, and the receiver's RR with a report block about the
// sender.
TEST(RtcpThirdPartyTest, ParsesGstreamerRtcpAsTsharkDoes) {
  REQUIRE_TOOL("gst-launch-1.0");
  REQUIRE_TOOL("tshark");
  LoopbackSocket rtcp;
  ASSERT_TRUE(BindLoopback(&rtcp));
  uint16_t media_port = 0;
  {
    LoopbackSocket probe;  // a free port for the stream between the two GStreamer sessions
    ASSERT_TRUE(BindLoopback(&probe));
    // The port number is all that outlives the block. The probe closes at its end because
    // GStreamer's udpsrc has to bind the port itself.
    media_port = probe.port;
  }
  // Both sessions send their RTCP to this one test socket, so the capture mixes the two. With sync
  // and async off, the sink sends at once and does not hold up the start of the pipeline.
  const std::string rtcp_sink =
      "udpsink host=127.0.0.1 port=" + std::to_string(rtcp.port) + " sync=false async=false";
  // 100 buffers of 160 samples at 8000 Hz are 20 ms each, so the stream lasts 2 seconds. The
  // minimum RTCP interval is in nanoseconds, here 200 ms, which leaves time for several reports.
  const std::string pipeline =
      "rtpsession name=tx rtcp-min-interval=200000000 "
      "audiotestsrc num-buffers=100 is-live=true samplesperbuffer=160 ! audio/x-raw,rate=8000 ! "
      "mulawenc ! rtppcmupay ! tx.send_rtp_sink tx.send_rtp_src ! "
      "udpsink host=127.0.0.1 port=" + std::to_string(media_port) + " "
      "tx.send_rtcp_src ! " + rtcp_sink + " "
      "rtpsession name=rx rtcp-min-interval=200000000 "
      "udpsrc port=" + std::to_string(media_port) +
      " caps=application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0 ! "
      "rx.recv_rtp_sink rx.recv_rtp_src ! fakesink sync=false async=false "
      "rx.send_rtcp_src ! " + rtcp_sink;
  std::vector<std::string> argv = {"gst-launch-1.0", "-q", "-e"};
  size_t start = 0;
  // ChildProcess starts the program without a shell, so the text is split here. Runs of spaces
  // give no empty arguments, and no single argument may contain a space.
  while (start < pipeline.size()) {
    size_t space = pipeline.find(' ', start);
    if (space == std::string::npos) space = pipeline.size();
    if (space > start) argv.push_back(pipeline.substr(start, space - start));
    start = space + 1;
  }
  ChildProcess gstreamer(argv);
  ASSERT_TRUE(gstreamer.started());
  // Enough once the sender has said goodbye and the receiver has reported on it.
  const Datagrams datagrams =
      Collect(rtcp.fd, &gstreamer, std::chrono::seconds(20), 200, [](const Datagrams& got) {
        bool bye = false;
        bool report_block = false;
        // Goes over all datagrams again each time, because the BYE and the report block come from
        // different sessions, in either order.
        for (const std::vector<uint8_t>& datagram : got) {
          RtcpReportInfo info;
          RtcpReader(nullptr).Parse(datagram.data(), datagram.size(), &info);
          bye = bye || (info.flags & kRtcpFlagBye) != 0;
          report_block = report_block || !info.report_blocks.empty();
        }
        return bye && report_block;
      });
  ASSERT_FALSE(datagrams.empty()) << "GStreamer sent no RTCP";
  const std::vector<RtcpReportInfo> infos = ParseAndCompare("gstreamer", datagrams);
  EXPECT_TRUE(AnyHas(infos, kRtcpFlagSr));
  EXPECT_TRUE(AnyHas(infos, kRtcpFlagRr));
  EXPECT_TRUE(AnyHas(infos, kRtcpFlagBye));
  uint32_t sender_ssrc = 0;
  for (const RtcpReportInfo& info : infos) {
    // Only the tx session sends media and therefore sender reports, so an SR identifies its SSRC.
    if (info.flags & kRtcpFlagSr) sender_ssrc = info.sender_ssrc;
    EXPECT_TRUE(info.flags & kRtcpFlagSdes);
    EXPECT_NE(info.cname[0], '\0');
  }
  // A second loop, because a report block may stand in the capture before the SR that reveals the
  // sender's SSRC.
  bool reported_on_sender = false;
  for (const RtcpReportInfo& info : infos) {
    for (const RtcpReportBlock& block : info.report_blocks) {
      reported_on_sender = reported_on_sender || block.source_ssrc == sender_ssrc;
    }
  }
  EXPECT_TRUE(reported_on_sender);
}

}  // namespace
}  // namespace avformat
