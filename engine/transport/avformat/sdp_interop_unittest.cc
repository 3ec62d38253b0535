// Reading an SDP written by ffmpeg's RTP muxer: the parameter sets we take from it must be the
// ones in the H.264 stream itself, and the fmtp line we write for them must be ffmpeg's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/transport/avformat/sdp.h"
#include "gtest/gtest.h"
#include "testing/media_tools/outside_tool.h"

namespace avformat {
namespace {

using Bytes = std::vector<uint8_t>;

// Owns a fresh directory for one test and deletes it with its contents at scope end. The path is
// empty when creation failed, so check it before use.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/sdp_interop_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    // Passing an error code keeps remove_all from throwing out of the destructor on a filesystem
    // error.
    std::error_code ignored;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A bound UDP socket on loopback, so the muxer's packets land somewhere (unread) instead of
// drawing port-unreachable errors.
class LoopbackSink {
 public:
  // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
  // port stays 0 if any of the three calls fails.
  LoopbackSink() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~LoopbackSink() {
    if (socket_ >= 0)
      ::close(socket_);
  }
  uint16_t port() const { return port_; }

 private:
  int socket_;
  uint16_t port_ = 0;
};

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The command goes through the shell, which splits the arguments at spaces, so paths must not
// contain any. Zero means ffmpeg ran and succeeded.
int RunFfmpeg(const std::string& arguments) {
  return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments).c_str());
}

// The NAL units of an Annex B byte stream, without start codes and trailing zero bytes.
std::vector<Bytes> SplitAnnexB(const uint8_t* data, size_t size) {
  // Offsets of the first byte behind each 00 00 01. In 00 00 00 01 67 the match begins at index 1,
  // so the unit starts at 4.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
      starts.push_back(i + 3);
  }
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
    // The first zero of a following four-byte start code still lies in this range and is trimmed
    // here with any other trailing zeros.
    while (end > starts[k] && data[end - 1] == 0)
      --end;
    units.emplace_back(data + starts[k], data + end);
  }
  return units;
}

// The low five bits of a NAL unit's first byte are its type: 67 gives 7 (SPS) and 68 gives 8
// (PPS). The result is empty when no unit matches.
Bytes FirstUnitOfType(const std::vector<Bytes>& units, int type) {
  for (const Bytes& unit : units) {
    if (!unit.empty() && (unit[0] & 0x1F) == type)
      return unit;
  }
  return Bytes();
}

// Takes the first occurrence of the prefix anywhere in the text, up to the next CRLF or, without
// one, to the end.
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
  size_t start = text.find(prefix);
  if (start == std::string::npos)
    return std::string();
  return text.substr(start, text.find("\r\n", start) - start);
}

// Encodes a one-second clip, then copies its stream both to RTP, which yields the SDP, and to an
// Annex B file, so both outputs hold the same parameter sets for comparison.
TEST(SdpInteropTest, ReadsTheParameterSetsFfmpegWrites) {
  ASSERT_TRUE(sorvetil::media_tools::ToolInPath("ffmpeg"))
      << sorvetil::media_tools::MissingToolText("ffmpeg");
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Has to outlive the RTP run below, since the socket closes with it.
  LoopbackSink sink;
  ASSERT_NE(sink.port(), 0);
  const std::string clip = dir.path() + "/clip.mp4";
  const std::string sdp_file = dir.path() + "/out.sdp";
  const std::string annex_b = dir.path() + "/clip.h264";
  ASSERT_EQ(RunFfmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v libx264 "
                      "-pix_fmt yuv420p " + clip),
            0);
  ASSERT_EQ(RunFfmpeg("-i " + clip + " -c copy -frames:v 5 -f rtp -sdp_file " + sdp_file +
                      " rtp://127.0.0.1:" + std::to_string(sink.port())),
            0);
  // MP4 stores NAL units with length prefixes and this clip's parameter sets in its header; the
  // filter writes start codes and puts the sets into the stream.
  ASSERT_EQ(RunFfmpeg("-i " + clip + " -c copy -bsf:v h264_mp4toannexb -f h264 " + annex_b), 0);

  std::string sdp_text = ReadFile(sdp_file);
  std::string stream = ReadFile(annex_b);
  std::vector<Bytes> stream_units =
      SplitAnnexB(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  Bytes sps = FirstUnitOfType(stream_units, 7);
  Bytes pps = FirstUnitOfType(stream_units, 8);
  // The profile check below reads bytes 1 to 3 of the SPS.
  ASSERT_GE(sps.size(), 4u);
  ASSERT_FALSE(pps.empty());

  SdpInfo info;
  info.Parse(sdp_text);
  ASSERT_EQ(info.media().size(), 1u) << sdp_text;
  const SdpMedia& media = *info.media()[0];
  EXPECT_EQ(media.payload_type, 96);
  EXPECT_EQ(media.port, sink.port());
  EXPECT_EQ(media.clock_rate, 90000u);
  EXPECT_EQ(media.packetization_mode, 1u);
  // The three bytes after the NAL header form one number: 64 00 0D gives 0x64000D.
  EXPECT_EQ(media.profile_value, (uint32_t{sps[1]} << 16) | (sps[2] << 8) | sps[3]);
  EXPECT_EQ(info.session().connection_address, "127.0.0.1");

  // Every set sits behind its own 00 00 00 01, in the order of the fmtp line.
  Bytes expected = {0, 0, 0, 1};
  expected.insert(expected.end(), sps.begin(), sps.end());
  expected.insert(expected.end(), {0, 0, 0, 1});
  expected.insert(expected.end(), pps.begin(), pps.end());
  EXPECT_EQ(Bytes(media.extradata.begin(), media.extradata.end()),
            expected);

  std::string ffmpeg_fmtp = LineStartingWith(sdp_text, "a=fmtp:96 ");
  ASSERT_FALSE(ffmpeg_fmtp.empty()) << sdp_text;
  // Generate encodes the sets again from the extradata, so this compares the whole round trip with
  // ffmpeg's line, parameter order and spacing included.
  EXPECT_EQ(LineStartingWith(info.Generate(), "a=fmtp:96 "), ffmpeg_fmtp);
}

}  // namespace
}  // namespace avformat
