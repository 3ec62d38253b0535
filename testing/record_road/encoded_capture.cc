/*
 * Encodes generated pictures and a tone into a list of units, then replays that list to encode
 * observers. The protocol picks one pair of encoders, and a single loop feeds both by capture
 * time, storing only calls that gave output. The two roads differ in how units are stamped, so the
 * choice is followed through the whole loop. SetCaptureSession, when a session is wanted, has to
 * run before NotifyObservers, which hands the units on as they stand.
 */
#include "testing/record_road/encoded_capture.h"

#include <cmath>
#include <map>
#include <memory>

#include "service/media/base/channel_layout.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/audio_encoder.h"
#include "service/media/encoder/audio_encoder_impl.h"
#include "service/media/encoder/audio_encoder_webrtc_aac_impl.h"
#include "service/media/encoder/test/encoder_test_support.h"
#include "service/media/encoder/video_encoder.h"
#include "service/media/encoder/video_encoder_impl.h"
#include "service/media/encoder/video_encoder_webrtc_h264_impl.h"

namespace sorvetil::record_road {

namespace {

constexpr int kPacketMs = 10;

}  // namespace

// Appends to `units` without clearing them, so pass a fresh capture. The recipe's frame rate must
// not be zero, as picture times are divided by it.
bool EncodeSyntheticCapture(const CaptureRecipe& recipe, EncodedCapture* capture) {
  const bool engine = recipe.protocol == media::kProtocolRtp;
  std::unique_ptr<media::VideoEncoder> video;
  std::unique_ptr<media::AudioEncoder> audio;
  if (engine) {
    video = std::make_unique<media::VideoEncoderWebrtcH264Impl>();
    audio = std::make_unique<media::AudioEncoderWebrtcAACImpl>();
  } else {
    video = std::make_unique<media::VideoEncoderImpl>();
    audio = std::make_unique<media::AudioEncoderImpl>();
  }

  capture->video_format = media::VideoCaptureParams(recipe.width, recipe.height, recipe.frame_rate,
                                                    media::PIXEL_FORMAT_I420);
  media::VideoEncoderSettings video_settings;
  video_settings.width = recipe.width;
  video_settings.height = recipe.height;
  video_settings.frame_rate = recipe.frame_rate;
  // Counted in pictures: an interval equal to the frame rate asks for one key picture a second.
  video_settings.encode.keyframe_interval = recipe.frame_rate;
  video_settings.encode.x264_preset = 0;
  video_settings.encode.encode_mode = 0;
  if (!video->Initialize(video_settings, &capture->video_header))
    return false;

  // The last argument is the frames in one packet, 441 at 44100 Hz, the same amount the loop
  // generates for each packet.
  capture->audio_format.Reset(media::GuessChannelLayout(recipe.channels), recipe.channels,
                              recipe.sample_rate, 16, recipe.sample_rate * kPacketMs / 1000);
  media::AudioEncoderSettings audio_settings;
  audio_settings.sample_rate = recipe.sample_rate;
  audio_settings.channels = recipe.channels;
  audio_settings.bits_per_sample = 16;
  audio_settings.bit_rate = 128;
  if (!audio->Initialize(audio_settings, &capture->audio_header))
    return false;

  // Capture instants in microseconds from the first picture; whichever is due first goes in.
  const int64_t total_us = static_cast<int64_t>(recipe.seconds * 1e6);
  const int packet_frames = recipe.sample_rate * kPacketMs / 1000;
  std::map<int64_t, int64_t> picture_times;  // pts -> capture time, as the encode context keeps
  int64_t next_picture_us = 0;
  int64_t next_packet_us = 0;
  int picture = 0;
  int packet = 0;
  while (next_picture_us < total_us || next_packet_us < total_us) {
    // A tie goes to the picture, so the first unit fed is a picture at time 0. Once one kind
    // reaches total_us, the other runs on alone until it gets there too.
    if (next_picture_us <= next_packet_us && next_picture_us < total_us) {
      const scoped_refptr<media::Buffer> image =
          media::test::TestPicture(recipe.width, recipe.height, picture);
      EncodedUnit unit;
      unit.video = true;
      if (engine) {
        unit.picture = video->EncodeFrame(image, next_picture_us / 1000);
      } else {
        // Encode may return an earlier input than the one just given, so the capture time is kept
        // by picture number and looked up by the pts that comes back. This relies on pts counting
        // inputs from 0: with the default start at 15 pictures a second, pts 2 gets 5133333.
        picture_times[picture] = recipe.first_capture_us + next_picture_us;
        unit.picture = video->Encode(image);
        if (!unit.picture.units.empty())
          unit.picture.timestamp = picture_times[unit.picture.pts];
      }
      if (!unit.picture.units.empty())
        capture->units.push_back(unit);
      ++picture;
      // Worked out from the count instead of adding a rounded step, so the error does not build
      // up: at 15 a second the times are 66666, 133333, 200000.
      next_picture_us = static_cast<int64_t>(picture) * 1000000 / recipe.frame_rate;
    } else {
      // The last argument is the packet's first frame within the whole tone (packet 3 starts at
      // 1323 for 441 frames), which keeps the wave continuous across packets.
      const scoped_refptr<media::Buffer> pcm = media::test::ToBuffer(media::test::TonePcm(
          packet_frames, recipe.channels, 16, recipe.tone_hz, recipe.sample_rate,
          static_cast<int64_t>(packet) * packet_frames));
      EncodedUnit unit;
      unit.sound.frames = engine ? audio->EncodeFrame(pcm, next_packet_us / 1000)
                                 : audio->Encode(pcm);
      // Packet 3 is stamped 30 on the RTP road and 5030000 on the own road with the default start.
      unit.sound.timestamp =
          engine ? next_packet_us / 1000 : recipe.first_capture_us + next_packet_us;
      if (!unit.sound.frames.empty())
        capture->units.push_back(unit);
      ++packet;
      next_packet_us = static_cast<int64_t>(packet) * kPacketMs * 1000;
    }
  }
  // Counts inputs, so it can exceed the video units stored when some calls gave no output.
  capture->pictures = picture;
  return true;
}

void NotifyObservers(const EncodedCapture& capture, media::EncodeObserverList* observers) {
  FOR_EACH_OBSERVER(media::EncodeObserver, *observers,
                    OnVideoEncodeHeader(capture.video_format, capture.video_header, 1000));
  FOR_EACH_OBSERVER(media::EncodeObserver, *observers,
                    OnAudioEncodeHeader(capture.audio_format, capture.audio_header));
  // Every observer gets a unit before the next unit goes out, which keeps the interleaving of
  // pictures and sound.
  for (const EncodedUnit& unit : capture.units) {
    if (unit.video)
      FOR_EACH_OBSERVER(media::EncodeObserver, *observers, OnVideoEncodeCompleted(unit.picture));
    else
      FOR_EACH_OBSERVER(media::EncodeObserver, *observers, OnAudioEncodeCompleted(unit.sound));
  }
}

// Stamps both halves of each unit, whichever one is in use, so `video` need not be consulted.
void SetCaptureSession(uint32_t session, EncodedCapture* capture) {
  capture->video_header.capture_session = session;
  capture->audio_header.capture_session = session;
  for (EncodedUnit& unit : capture->units) {
    unit.picture.capture_session = session;
    unit.sound.capture_session = session;
  }
}

}  // namespace sorvetil::record_road
