// Which kind of AAC stream a raw frame belongs to. The engine's AAC RTP carries no
// configuration, and two publishers feed it: one sends AAC LC at 48 kHz in two channels (its
// frames open with a channel pair element), the other the service's own engine-road form, mono
// AAC LC at half the capture rate signalled as the core of an SBR and parametric-stereo stream
// (its frames open with a single channel element). The first element that is not fill tells
// them apart; ADTS frames describe themselves.
#ifndef PLATFORM_CINDRAL_AAC_FRAME_FORM_H_
#define PLATFORM_CINDRAL_AAC_FRAME_FORM_H_

#include <cstddef>
#include <cstdint>

namespace cindral {

enum class AacFrameForm {
  kUnknown,        // Nothing but fill, or a frame too short to tell.
  kAdts,           // An ADTS header in front.
  kChannelPair,    // The first element is a channel pair element.
  kSingleChannel,  // The first element is a single channel element.
  kOther,          // Another first element (coupling, LFE, data, program config, end).
};

AacFrameForm SniffAacFrameForm(const uint8_t* data, size_t size);

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_AAC_FRAME_FORM_H_
