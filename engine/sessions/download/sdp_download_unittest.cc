#include "engine/sessions/download/sdp_download.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/transport/avformat/sdp.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/network/http_test_support.h"

namespace ostrel {
namespace {

using http_testing::Answer;
using sorvetil::http_peer::kSdpFetchRoute;

constexpr char kSessionLines[] = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=noname\r\nt=0 0\r\n";

class SdpDownloadTest : public http_testing::HttpPeerTest {
 protected:
  void SetUp() override {
    HttpPeerTest::SetUp();
    log_ = std::make_unique<TestLogCapture>(kLogInf);
    fetcher_.set_url(peer_->Url("/sdp/live_7"));
  }
  void TearDown() override {
    log_.reset();
    HttpPeerTest::TearDown();
  }

  int FetchAnswer(const Answer& answer) {
    EXPECT_TRUE(peer_->Queue(kSdpFetchRoute, answer));
    return fetcher_.Fetch();
  }

  std::unique_ptr<TestLogCapture> log_;
  SDPDownload fetcher_;
};

// The play session plays H.264 video (96) and AAC audio (97, 115, 116) and drops every other
// packet: a 2xx answer is an SDP only when it describes one of them. Anything else fails the
// fetch as an answer that never came would, and leaves the last good SDP as it was.
TEST_F(SdpDownloadTest, OnlyAnSdpWithVideoOrAacAudioIsTaken) {
  const std::string good = std::string(kSessionLines) +
                           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                           "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
                           "a=fmtp:97 mode=AAC-hbr;constantDuration=2048;config=1190\r\n";
  const struct {
    const char* name;
    std::string body;
    bool taken;
  } cases[] = {
      {"video only", std::string(kSessionLines) + "m=video 0 RTP/AVP 96\r\n", true},
      {"aac audio only",
       std::string(kSessionLines) +
           "m=audio 0 RTP/AVP 116\r\na=rtpmap:116 mpeg4-generic/44100/2\r\n",
       true},
      {"no sdp at all", "hello", false},
      {"an error page", "<html><body>503 Service Unavailable</body></html>", false},
      {"an empty body", "", false},
      {"a session without media", kSessionLines, false},
      {"other codecs only",
       std::string(kSessionLines) + "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n" +
           "m=audio 0 RTP/AVP 14\r\n",
       false},
      // The rtpmap line names the payload type the packets carry.
      {"video line mapped to another type",
       std::string(kSessionLines) + "m=video 0 RTP/AVP 96\r\na=rtpmap:100 VP8/90000\r\n", false},
      // ... and their encoding: our payload numbers given to other codecs are no H.264 or AAC.
      {"vp8 and opus on the engine's payload types",
       std::string(kSessionLines) + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n" +
           "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 opus/48000/2\r\n",
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_EQ(FetchAnswer(Answer::Status(200, good)), SDPDownload::kFetchOk);
    ASSERT_EQ(fetcher_.audio_frame_size(), 2048);
    log_->Take();

    const int fetched = FetchAnswer(Answer::Status(200, test.body));
    EXPECT_EQ(fetcher_.last_status(), 200);
    if (test.taken) {
      EXPECT_EQ(fetched, SDPDownload::kFetchOk);
      EXPECT_EQ(fetcher_.sdp_text(), test.body);
      EXPECT_EQ(fetcher_.sdp_info()->media().size(), 1u);
      continue;
    }
    EXPECT_EQ(fetched, SDPDownload::kFetchFailed);
    EXPECT_EQ(fetcher_.sdp_text(), "");
    // The model stays the last good answer's: a session that reads it after a failed fetch
    // would still find what it can play.
    EXPECT_EQ(fetcher_.sdp_info()->GetText(), good);
    EXPECT_EQ(fetcher_.audio_frame_size(), 2048);
    EXPECT_TRUE(log_->Has(kLogErr, "sdp_download.cc", "holds no h264 or aac media description"));
  }
}

// The session plays one video and one audio stream: of a description that offers more, or
// other codecs on the engine's payload types, the first H.264 and the first AAC description
// are kept, and the audio frame size is the kept AAC description's.
TEST_F(SdpDownloadTest, TheFirstH264AndAacDescriptionsAreKept) {
  const std::string body = std::string(kSessionLines) +
                           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n"
                           "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 opus/48000/2\r\n"
                           "a=fmtp:97 constantDuration=960\r\n"
                           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 h264/90000\r\n"
                           "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LgH9kA,aM4G4g==\r\n"
                           "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
                           "a=fmtp:97 mode=AAC-hbr;constantDuration=2048;config=1190\r\n"
                           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                           "m=audio 0 RTP/AVP 116\r\na=rtpmap:116 MPEG4-GENERIC/44100/2\r\n";
  ASSERT_EQ(FetchAnswer(Answer::Status(200, body)), SDPDownload::kFetchOk);
  EXPECT_EQ(fetcher_.sdp_text(), body);
  const std::shared_ptr<avformat::SdpInfo> sdp = fetcher_.sdp_info();
  ASSERT_EQ(sdp->media().size(), 2u);
  EXPECT_EQ(sdp->media()[0]->encoding_name, "h264");
  EXPECT_EQ(sdp->media()[0]->extradata.size(), 4u + 6 + 4 + 4);
  EXPECT_EQ(sdp->media()[1]->encoding_name, "MPEG4-GENERIC");
  EXPECT_EQ(sdp->media()[1]->extradata, (std::vector<uint8_t>{0x11, 0x90}));
  EXPECT_EQ(fetcher_.audio_frame_size(), 2048);

  // However many descriptions follow, two are kept.
  std::string many = body;
  for (int i = 0; i < 20000; ++i) many += "m=video 0 RTP/AVP 96\r\n";
  ASSERT_EQ(FetchAnswer(Answer::Status(200, many)), SDPDownload::kFetchOk);
  EXPECT_EQ(fetcher_.sdp_info()->media().size(), 2u);
}

}  // namespace
}  // namespace ostrel
