/*
 * Maps between channel counts and speaker layouts with two switches. For 1 to 8 channels they are
 * inverses, so a guessed layout counts back to the same number; a layout added to one needs its
 * case in the other.
 */
#include "service/media/base/channel_layout.h"

namespace media {

int ChannelLayoutToChannelCount(ChannelLayout layout) {
  switch (layout) {
    case CHANNEL_LAYOUT_MONO:
      return 1;
    case CHANNEL_LAYOUT_STEREO:
      return 2;
    case CHANNEL_LAYOUT_SURROUND:
      return 3;
    case CHANNEL_LAYOUT_QUAD:
      return 4;
    case CHANNEL_LAYOUT_5_0:
      return 5;
    case CHANNEL_LAYOUT_5_1:
      return 6;
    case CHANNEL_LAYOUT_6_1:
      return 7;
    case CHANNEL_LAYOUT_7_1:
      return 8;
    case CHANNEL_LAYOUT_NONE:
    case CHANNEL_LAYOUT_UNSUPPORTED:
    case CHANNEL_LAYOUT_DISCRETE:
      break;
  }
  // Numbers that are no enumerator, such as 4, match no case and end here too.
  return 0;
}

ChannelLayout GuessChannelLayout(int channels) {
  switch (channels) {
    case 1:
      return CHANNEL_LAYOUT_MONO;
    case 2:
      return CHANNEL_LAYOUT_STEREO;
    case 3:
      return CHANNEL_LAYOUT_SURROUND;
    case 4:
      return CHANNEL_LAYOUT_QUAD;
    case 5:
      return CHANNEL_LAYOUT_5_0;
    case 6:
      return CHANNEL_LAYOUT_5_1;
    case 7:
      return CHANNEL_LAYOUT_6_1;
    case 8:
      return CHANNEL_LAYOUT_7_1;
    default:
      return CHANNEL_LAYOUT_UNSUPPORTED;
  }
}

}  // namespace media
