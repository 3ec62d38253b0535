/*
 * Checks which encoders the two factories make for a protocol, and what the engine's encoders do
 * when their library is absent. The protocol is read from the process-wide LocalProfile, so each
 * test sets it before calling Create. The second test also points the program path at an empty
 * folder.
 */
#include "service/media/encoder/video_encoder.h"

#include <gtest/gtest.h>

#include "base/files/base_paths.h"
#include "base/files/path_service.h"
#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/audio_encoder.h"
#include "service/media/encoder/audio_encoder_impl.h"
#include "service/media/encoder/audio_encoder_webrtc_aac_impl.h"
#include "service/media/encoder/video_encoder_impl.h"
#include "service/media/encoder/video_encoder_webrtc_h264_impl.h"

namespace media {
namespace {

class EncoderFactoryTest : public ::testing::Test {
 protected:
  // LocalProfile outlives the test, so the protocol is put back to FLV here even when an assertion
  // ends a test early.
  ~EncoderFactoryTest() override { LocalProfile::GetInstance()->SetProtocol(kProtocolFlv); }
};

TEST_F(EncoderFactoryTest, TheRtpRoadGetsTheEngineEncoders) {
  const struct {
    int32_t protocol;
    bool engine;
  } cases[] = {{kProtocolFlv, false}, {kProtocolRtp, true}, {kProtocolRtmp, false}, {9, false}};
  // 9 is no known protocol and must get the service's own encoders, as FLV and RTMP do.
  for (const auto& c : cases) {
    LocalProfile::GetInstance()->SetProtocol(c.protocol);
    const std::unique_ptr<VideoEncoder> video = VideoEncoder::Create();
    const std::unique_ptr<AudioEncoder> audio = AudioEncoder::Create();
    EXPECT_EQ(dynamic_cast<VideoEncoderWebrtcH264Impl*>(video.get()) != nullptr, c.engine);
    EXPECT_EQ(dynamic_cast<VideoEncoderImpl*>(video.get()) != nullptr, !c.engine);
    EXPECT_EQ(dynamic_cast<AudioEncoderWebrtcAACImpl*>(audio.get()) != nullptr, c.engine);
    EXPECT_EQ(dynamic_cast<AudioEncoderImpl*>(audio.get()) != nullptr, !c.engine);
  }
}

// A program whose folder holds no libcindral.so: both engine encoders fail to initialise.
TEST_F(EncoderFactoryTest, WithoutTheLibraryBesideTheProgramBothEngineEncodersFail) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  base::FilePath program;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &program));
  // The library path is worked out from the program's path when an encoder is constructed. The
  // override therefore has to be in place before Create and can be removed before Initialize.
  ASSERT_TRUE(base::PathService::Override(base::FILE_EXE, folder.GetPath().Append("tovani")));
  base::ScopedLogCapture log;
  LocalProfile::GetInstance()->SetProtocol(kProtocolRtp);
  std::unique_ptr<VideoEncoder> video = VideoEncoder::Create();
  std::unique_ptr<AudioEncoder> audio = AudioEncoder::Create();
  base::PathService::RemoveOverride(base::FILE_EXE);

  VideoEncoderSettings video_settings;
  video_settings.width = 640;
  video_settings.height = 480;
  video_settings.frame_rate = 15;
  AudioEncoderSettings audio_settings{44100, 2, 16, 64};
  AudioHeader audio_header;
  EXPECT_FALSE(video->Initialize(video_settings, nullptr));
  EXPECT_FALSE(audio->Initialize(audio_settings, &audio_header));
  EXPECT_EQ(log.Count("load cindral_dll failed"), 2u);
  EXPECT_EQ(log.Count("bad cindral.dll path"), 2u);
  // The buffer is a full 640 x 480 picture of 460800 bytes, so the empty result comes from the
  // absent codec and not from a picture that is too small.
  EXPECT_TRUE(video->EncodeFrame(Buffer::Create(640 * 480 * 3 / 2), 0).units.empty());
  EXPECT_TRUE(audio->EncodeFrame(Buffer::Create(8192), 0).empty());
}

}  // namespace
}  // namespace media
