// profile.xml: element "root" with sections handled in file order (a section may appear more
// than once; other element names are ignored):
//   general, hd   video_width, video_height, limit_video_width, video_frame_rate,
//                 video_bitrate, vbv_buffer_size, qp_max (all required, unsigned 32-bit)
//   audio         gain, channel_mixing, audio_delay, audio_process_open, audio_gain,
//                 audio_equalizer_mode, audio_quantity (required); normalize,
//                 normalize_regainvolume (optional)
//   live          auto_reduce (required)
//   extern        encode_mode (required); deinterlace, psnr, threads, report, hddevice, preset,
//                 openface (optional); applied to the general set, then to the HD set
//   socket        sndbuf, rcvbuf (optional; KiB); both sets
//   receiver      expectidc, expectip (optional texts); both sets
// Within a section the keys are read in that order, and the first missing required key or
// unconvertible value ends the section (see XmlSectionReader). "psnr" and "report" are read
// and converted like the others but change nothing.
#ifndef SERVICE_CONTENT_PROFILE_XML_READER_H_
#define SERVICE_CONTENT_PROFILE_XML_READER_H_

#include "base/strings/string_piece.h"
#include "service/media/base/audio_process_params.h"
#include "service/media/base/media_params.h"

namespace content {

struct ProfileXmlTargets {
  media::MediaParams* general = nullptr;
  media::MediaParams* hd = nullptr;
  media::AudioProcessParams* audio = nullptr;
  bool* auto_reduce = nullptr;
};

// Applies the sections of the text; false when the text is malformed or has no "root", in
// which case nothing of it is applied.
bool ApplyProfileXml(base::StringPiece text, const ProfileXmlTargets& targets);

}  // namespace content

#endif  // SERVICE_CONTENT_PROFILE_XML_READER_H_
