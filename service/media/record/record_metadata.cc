/*
 * Derives the figures of a recording's metadata from its parameters and running totals, then turns
 * them into an AMF0 array. From does the arithmetic and ToEcmaArray fixes the order of the
 * entries. The array is either complete or null, and a complete one belongs to the caller.
 */
#include "service/media/record/record_metadata.h"

namespace media {

// static
RecordMetadata RecordMetadata::From(const StreamRecord::Params& params,
                                    const RecordTotals& totals) {
  RecordMetadata metadata;
  // An end before the start (no video written after the first audio frame) is no duration.
  const int64_t seconds = totals.end_us > totals.start_us
                              ? (totals.end_us - totals.start_us) / 1000000
                              : 0;
  metadata.duration = static_cast<double>(seconds);
  metadata.width = params.width;
  metadata.height = params.height;
  // Guards the divisions: a recording shorter than one second has 0 whole seconds and gets no
  // computed rates.
  if (seconds > 0) {
    // Kilobits are truncated before the division: 1000000 bytes are 7812, which over 10 seconds
    // gives 781.2.
    metadata.video_data_rate =
        static_cast<double>(totals.video_bytes * 8 / 1024) / static_cast<double>(seconds);
    // Whole seconds are the divisor, so 327 frames in 10.9 seconds give 32.7.
    metadata.frame_rate =
        static_cast<double>(totals.video_frames) / static_cast<double>(seconds);
  }
  metadata.audio_sample_rate = params.audio_sample_rate;
  metadata.audio_sample_size = params.audio_bits_per_sample;
  metadata.file_size = static_cast<double>(totals.file_size);
  return metadata;
}

Amf0Value* RecordMetadata::ToEcmaArray() const {
  Amf0Value* array = Amf0Value::NewEcmaArray();
  const struct {
    const char* key;
    double value;
  } numbers[] = {{"duration", duration},
                 {"width", width},
                 {"height", height},
                 {"videodatarate", video_data_rate},
                 {"framerate", frame_rate},
                 {"videocodecid", 7},
                 {"audiosamplerate", audio_sample_rate},
                 {"audiosamplesize", audio_sample_size}};
  bool complete = array != nullptr;
  // Takes over each value: the array owns it after a successful add, otherwise it is released
  // here. After one failure, later values are still created and then released at once.
  auto add = [&](const char* key, Amf0Value* value) {
    if (!complete || !Amf0Value::EcmaArrayAdd(array, key, value)) {
      Amf0Value::Release(value);
      complete = false;
    }
  };
  for (const auto& number : numbers)
    add(number.key, Amf0Value::NewNumber(number.value));
  add("stereo", Amf0Value::NewBoolean());
  add("audiocodecid", Amf0Value::NewNumber(10));
  add("filesize", Amf0Value::NewNumber(file_size));
  // A tag with entries missing would not have the length the rewrite relies on.
  if (!complete) {
    Amf0Value::Release(array);
    return nullptr;
  }
  return array;
}

}  // namespace media
