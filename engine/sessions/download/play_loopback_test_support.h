// The play tests' peers and the SDP the fetch answers with.
#ifndef ENGINE_SESSIONS_DOWNLOAD_PLAY_LOOPBACK_TEST_SUPPORT_H_
#define ENGINE_SESSIONS_DOWNLOAD_PLAY_LOOPBACK_TEST_SUPPORT_H_

#include "engine/sessions/common/loopback_peers_test_support.h"

namespace ostrel {
namespace download_testing {

// An SDP with H.264 video (96) and AAC audio (97), as the SDP fetch answers it.
inline constexpr char kPlaySdpText[] =
    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=noname\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;constantDuration=1024;config=1190\r\n";

using PlayLoopbackTest = sessions_testing::LoopbackPeersTest;

}  // namespace download_testing
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_PLAY_LOOPBACK_TEST_SUPPORT_H_
