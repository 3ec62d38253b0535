// Feeds arbitrary bytes to the recorder as the engine library's encoder output: an Annex B
// picture (split at its start codes, parameter sets taken from it) and, halved, an SPS and a
// PPS for the sequence-header builder. Files go to one folder made at start and removed at
// exit; each input's file is removed after it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/record/flv_stream_record.h"
#include "service/media/record/flv_tag_writer.h"

namespace {

const base::FilePath& Folder() {
  static const base::FilePath folder = [] {
    logging::SetMinLogLevel(logging::LOG_FATAL);
    static char name[] = "/tmp/engine_picture_fuzzer.XXXXXX";
    if (!mkdtemp(name))
      return base::FilePath("/tmp");
    // Each input's file is gone by then: the folder is empty.
    std::atexit([] { rmdir(name); });
    return base::FilePath(name);
  }();
  return folder;
}

int32_t FixedTickCount() {
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const scoped_refptr<media::Buffer> picture =
      media::Buffer::CopyFrom(data, static_cast<uint32_t>(size));
  media::VideoHeader header;
  header.sps = media::Buffer::CopyFrom(data, static_cast<uint32_t>(size / 2));
  header.pps = media::Buffer::CopyFrom(data + size / 2, static_cast<uint32_t>(size - size / 2));
  (void)media::FlvTagWriter::BuildAvcSequenceHeaderTag(header);

  media::FlvStreamRecord record(media::kProtocolRtp, &FixedTickCount);
  if (!record.Open(Folder()))
    return 0;
  record.WriteHeader();
  record.WriteVideoHeader(media::VideoHeader());
  media::AudioEncodeData sound;
  sound.frames.push_back(media::Buffer::CopyFrom(data, static_cast<uint32_t>(size % 64)));
  record.WriteAudio(sound);
  media::VideoEncodeData frame;
  frame.units = {picture, picture};
  frame.key_frame = size > 0 && (data[0] & 1);
  frame.timestamp = size > 0 ? static_cast<int64_t>(data[size - 1]) * 1000000007 : 0;
  record.WriteVideo(frame);
  frame.key_frame = true;
  record.WriteVideo(frame);
  record.Close(media::StreamRecord::Params());
  unlink(record.path().value().c_str());
  return 0;
}
