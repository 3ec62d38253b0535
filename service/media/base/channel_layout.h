// Speaker arrangements of PCM audio, numbered as the base kit numbers them (the numbers are
// stored in the capture formats, so they are fixed). Only the arrangements that capture can
// report are named.
#ifndef SERVICE_MEDIA_BASE_CHANNEL_LAYOUT_H_
#define SERVICE_MEDIA_BASE_CHANNEL_LAYOUT_H_

namespace media {

enum ChannelLayout {
  CHANNEL_LAYOUT_NONE = 0,
  CHANNEL_LAYOUT_UNSUPPORTED = 1,
  CHANNEL_LAYOUT_MONO = 2,
  CHANNEL_LAYOUT_STEREO = 3,
  CHANNEL_LAYOUT_SURROUND = 5,
  CHANNEL_LAYOUT_QUAD = 8,
  CHANNEL_LAYOUT_5_0 = 9,
  CHANNEL_LAYOUT_5_1 = 10,
  CHANNEL_LAYOUT_7_1 = 14,
  CHANNEL_LAYOUT_6_1 = 23,
  // Any number of channels with no arrangement; the count is carried beside it.
  CHANNEL_LAYOUT_DISCRETE = 29,
};

// Channels of a named arrangement; 0 for none, unsupported, discrete and any other number.
int ChannelLayoutToChannelCount(ChannelLayout layout);

// The arrangement a device with `channels` channels most likely has (1 mono up to 8
// seven-point-one); unsupported for any other count.
ChannelLayout GuessChannelLayout(int channels);

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_CHANNEL_LAYOUT_H_
