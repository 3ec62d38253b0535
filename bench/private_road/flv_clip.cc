/*
 * Makes a test clip with ffmpeg and turns an FLV file into codec headers and a list of timed
 * units. Loading reads the whole file and feeds it to a tag walker, whose callback sorts each
 * media tag into a header or a unit. The callback cannot stop the walk, so it notes the first
 * fault in a shared string that is judged once the walk is over. A clip is handed out only when
 * both headers and at least one unit were found.
 */
#include "bench/private_road/flv_clip.h"

#include <unistd.h>

#include <cstdlib>

#include "service/media/record/annexb_units.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/private_server/flv_tag_walker.h"

namespace bench {

namespace {

using sorvetil::private_server::FlvTag;
using sorvetil::private_server::FlvTagWalker;

constexpr uint8_t kAudioTag = 8;
constexpr uint8_t kVideoTag = 9;
constexpr uint8_t kAvcEndOfSequence = 2;

scoped_refptr<media::Buffer> Copy(const uint8_t* data, size_t size) {
  return media::Buffer::CopyFrom(data, static_cast<uint32_t>(size));
}

// The SPS and PPS of an AVC decoder configuration record (one of each is all x264 writes).
bool ReadAvcConfig(const uint8_t* data, size_t size, media::VideoHeader* header) {
  // Eight bytes reach up to the two-byte SPS length at offsets 6 and 7; the low five bits of byte
  // 5 are the SPS count.
  if (size < 8 || (data[5] & 0x1F) != 1)
    return false;
  const size_t sps = (size_t{data[6]} << 8) | data[7];
  // The PPS count and its two-byte length follow the SPS, so three more bytes must exist before
  // they are read. With an SPS of 24 bytes they lie at offsets 32 to 34, and the record needs at
  // least 35 bytes.
  if (8 + sps + 3 > size)
    return false;
  const uint8_t* at = data + 8 + sps;
  const size_t pps = (size_t{at[1]} << 8) | at[2];
  if (at[0] != 1 || 8 + sps + 3 + pps > size)
    return false;
  header->sps = Copy(data + 8, sps);
  header->pps = Copy(at + 3, pps);
  return true;
}

// What the service's encoder leaves out of its pictures: it hands the parameter sets over
// once, in the video header.
bool LeftOutOfPictures(uint8_t nal_header) {
  // The low five bits hold the NAL type: 0x67 gives 7, an SPS, which is left out; 0x65 gives 5, a
  // key picture's slice, which stays.
  const uint8_t type = nal_header & 0x1F;
  return type == media::H264_NAL_SEI || type == media::H264_NAL_SPS ||
         type == media::H264_NAL_PPS || type == media::H264_NAL_FILLER;
}

// The NAL units of an AVC packet with 4-byte length fields, those a picture of the service's
// encoder holds.
bool ReadUnits(const uint8_t* data, size_t size, ClipUnit* unit) {
  size_t at = 0;
  while (at < size) {
    if (size - at < 4)
      return false;
    const size_t length = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) |
                          (size_t{data[at + 2]} << 8) | data[at + 3];
    // The check above leaves at least 4 bytes, so this subtraction cannot wrap. Zero is refused
    // because the unit's first byte is read next. For the length bytes 00 00 01 02 the unit has
    // 258 bytes and the next field starts 262 bytes on.
    if (length == 0 || length > size - at - 4)
      return false;
    if (!LeftOutOfPictures(data[at + 4]))
      unit->pieces.push_back(Copy(data + at + 4, length));
    at += 4 + length;
  }
  // A packet that holds nothing but left-out units fails too, so a loaded clip has no picture
  // without pieces.
  return !unit->pieces.empty();
}

}  // namespace

size_t FlvClip::CountWithin(double seconds) const {
  // Stops at the first unit at or past the limit, which relies on the units being in time order.
  // For 10 s a unit at 9999 ms counts and one at 10000 ms does not.
  size_t count = 0;
  while (count < units.size() && units[count].time_ms < seconds * 1000)
    ++count;
  return count;
}

std::optional<FlvClip> LoadFlvClip(const std::string& path, std::string* error) {
  const std::vector<uint8_t> file = sorvetil::media_tools::ReadFileBytes(path);
  FlvClip clip;
  std::string fault;
  FlvTagWalker walker([&](const FlvTag& tag) {
    // Later tags are skipped after a fault, so the error names the first one. Script data is
    // passed over here as well.
    if (!fault.empty() || (tag.type != kAudioTag && tag.type != kVideoTag))
      return;
    if (tag.size < 2) {
      fault = "a media tag of " + std::to_string(tag.size) + " bytes";
      return;
    }
    // Byte 1 is the packet type for AVC and AAC alike, and 0 marks the decoder configuration in
    // both.
    const bool sequence_header = tag.data[1] == 0;
    if (tag.type == kVideoTag) {
      // The low four bits are the codec and the high four the frame type: 0x17 is an AVC key
      // frame, 0x27 an AVC inter frame. Five bytes precede the payload: this one, the packet type
      // and a three-byte composition time, which is not kept.
      if ((tag.data[0] & 0x0F) != 7 || tag.size < 5) {
        fault = "video that is not AVC";
      } else if (tag.data[1] == kAvcEndOfSequence) {
        // ffmpeg ends its stream with one; a live publisher never sends it.
      } else if (sequence_header) {
        if (!ReadAvcConfig(tag.data + 5, tag.size - 5, &clip.video_header))
          fault = "an AVC configuration record without one SPS and one PPS";
      } else {
        ClipUnit unit;
        unit.video = true;
        unit.key_frame = (tag.data[0] >> 4) == 1;
        unit.time_ms = tag.timestamp;
        if (!ReadUnits(tag.data + 5, tag.size - 5, &unit))
          fault = "an AVC packet whose length fields do not add up";
        clip.units.push_back(std::move(unit));
      }
      return;
    }
    if ((tag.data[0] >> 4) != 10) {
      fault = "audio that is not AAC";
    } else if (sequence_header) {
      clip.audio_header.config = Copy(tag.data + 2, tag.size - 2);
    } else if (tag.size > 2) {
      ClipUnit unit;
      unit.time_ms = tag.timestamp;
      unit.pieces.push_back(Copy(tag.data + 2, tag.size - 2));
      clip.units.push_back(std::move(unit));
    }
  });
  if (file.empty()) {
    *error = "cannot read " + path;
  } else if (!walker.Feed(file.data(), file.size())) {
    *error = path + ": " + walker.error();
  } else if (!fault.empty()) {
    *error = path + ": " + fault;
  } else if (!clip.video_header.sps || !clip.audio_header.config || clip.units.empty()) {
    *error = path + ": no sequence headers or no media";
  } else {
    return clip;
  }
  return std::nullopt;
}

bool MakeClip(const std::string& path, int seconds, int width, int height, std::string* error) {
  // A readable file is taken as it is, whatever length and size are asked for; after a change of
  // the arguments or the encoder settings it has to be deleted to be made anew.
  if (access(path.c_str(), R_OK) == 0)
    return true;
  if (!sorvetil::media_tools::ToolInPath("ffmpeg")) {
    *error = sorvetil::media_tools::MissingToolText("ffmpeg");
    return false;
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // ffmpeg writes beside the final path and the file is renamed only on success, so an interrupted
  // run leaves no half-written clip that the check above would accept next time.
  const std::string partial = path + ".partial.flv";
  int status = -1;
  const std::string output = sorvetil::media_tools::RunCapture(
      "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" + size +
          ":rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
          std::to_string(seconds) +
          " -c:v libx264 -preset veryfast -bf 0 -g 60 -b:v 2372k -maxrate 2372k -bufsize 2372k"
          " -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -f flv -y " + partial + " 2>&1",
      &status);
  if (status != 0 || std::rename(partial.c_str(), path.c_str()) != 0) {
    *error = "ffmpeg could not make the clip: " + output;
    return false;
  }
  return true;
}

}  // namespace bench
