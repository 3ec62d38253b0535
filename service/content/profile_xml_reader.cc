/*
 * Turns the profile text into settings written straight into the caller's targets. ApplyProfileXml
 * parses the whole text first, then walks the children of the root and hands each known section to
 * its function, which wraps it in a fresh XmlSectionReader. A failure therefore stops only the
 * rest of its own section, and what was stored before it stays.
 */
#include "service/content/profile_xml_reader.h"

#include <cstdint>
#include <string>

#include "service/content/profile_xml_document.h"
#include "service/content/xml_section_reader.h"

namespace content {

namespace {

// Each read after the first failure does nothing, so the sections read on without checking:
// the reader has ended them at the right key. Only where a value is converted before it is
// stored does a result matter.

void ReadVideoSection(const XmlTree& section, media::MediaParams* params) {
  XmlSectionReader reader(section);
  uint32_t width = 0, height = 0, limit_width = 0;
  reader.Required("video_width", &width);
  reader.Required("video_height", &height);
  reader.Required("limit_video_width", &limit_width);
  // The three sizes sit in locals until all have been read, so a failure at limit_video_width also
  // leaves width and height as they were.
  if (reader.ended())
    return;
  // The size is taken only as a whole.
  params->width = XmlSectionReader::NonNegative(width);
  params->height = XmlSectionReader::NonNegative(height);
  params->limit_width = static_cast<int32_t>(limit_width);

  // From here each value is stored as soon as it is read: if vbv_buffer_size fails, the new frame
  // rate and bit rates stay, and qp_max is not applied.
  uint32_t value = 0;
  if (reader.Required("video_frame_rate", &value))
    params->frame_rate = static_cast<int32_t>(value);
  // One key sets both the bit rate and its maximum, so the two are equal after this read.
  if (reader.Required("video_bitrate", &value)) {
    params->video_encode.bit_rate = static_cast<int32_t>(value);
    params->video_encode.max_bit_rate = static_cast<int32_t>(value);
  }
  if (reader.Required("vbv_buffer_size", &value))
    params->video_encode.vbv_buffer_size = static_cast<int32_t>(value);
  if (reader.Required("qp_max", &value))
    params->video_encode.max_quantizer = static_cast<int32_t>(value);
}

// Reads go directly into the fields, so the order of the calls matters: a failure at audio_gain
// keeps gain through audio_process_open and skips everything from the equalizer mode on.
void ReadAudioSection(const XmlTree& section, media::AudioProcessParams* audio) {
  XmlSectionReader reader(section);
  reader.Required("gain", &audio->gain);
  reader.Required("channel_mixing", &audio->channel_mixing);
  reader.Required("audio_delay", &audio->audio_delay);
  reader.Required("audio_process_open", &audio->process_open);
  reader.Required("audio_gain", &audio->audio_gain);
  reader.Required("audio_equalizer_mode", &audio->equalizer_mode);
  reader.Required("audio_quantity", &audio->audio_bit_rate);
  reader.Optional("normalize", &audio->normalize);
  reader.Optional("normalize_regainvolume", &audio->normalize_regain_volume);
}

void ReadExternSection(const XmlTree& section, media::MediaParams* params) {
  XmlSectionReader reader(section);
  // Takes the values of psnr and report, which are read in their turn but stored nowhere.
  bool ignored = false;
  reader.Required("encode_mode", &params->video_encode.encode_mode);
  reader.Optional("deinterlace", &params->deinterlace);
  reader.Optional("psnr", &ignored);
  reader.Optional("threads", &params->video_encode.threads);
  reader.Optional("report", &ignored);
  reader.Optional("hddevice", &params->hd_device);
  reader.Optional("preset", &params->video_encode.engine_preset);
  reader.Optional("openface", &params->face_smoothing);
}

void ReadSocketSection(const XmlTree& section, media::MediaParams* params) {
  XmlSectionReader reader(section);
  reader.Optional("sndbuf", &params->send_buffer_kib);
  reader.Optional("rcvbuf", &params->receive_buffer_kib);
}

void ReadReceiverSection(const XmlTree& section, media::MediaParams* params) {
  XmlSectionReader reader(section);
  reader.Optional("expectidc", &params->expected_idc);
  reader.Optional("expectip", &params->expected_ip);
}

}  // namespace

bool ApplyProfileXml(base::StringPiece text, const ProfileXmlTargets& targets) {
  XmlTree root;
  // Nothing has been written to the targets yet, so a malformed text leaves them all unchanged.
  if (!ParseProfileXml(text, &root))
    return false;
  // Sections apply in document order, so a repeated one is read again over the earlier values.
  // Names that match no branch, attribute entries included, are passed over.
  for (const auto& [name, section] : root) {
    if (name == "general") {
      ReadVideoSection(section, targets.general);
    } else if (name == "hd") {
      ReadVideoSection(section, targets.hd);
    } else if (name == "audio") {
      ReadAudioSection(section, targets.audio);
    } else if (name == "live") {
      XmlSectionReader(section).Required("auto_reduce", targets.auto_reduce);
    } else if (name == "extern" || name == "socket" || name == "receiver") {
      // These sections apply to both parameter sets. They write none of the fields
      // ReadVideoSection does, so they may stand before or after "general" and "hd".
      for (media::MediaParams* params : {targets.general, targets.hd}) {
        if (name == "extern")
          ReadExternSection(section, params);
        else if (name == "socket")
          ReadSocketSection(section, params);
        else
          ReadReceiverSection(section, params);
      }
    }
  }
  // True means that the text parsed, even if a section ended early or none was found.
  return true;
}

}  // namespace content
