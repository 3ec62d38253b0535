// A recording of one capture session: opened in a folder, given the encoders' headers and
// units in arrival order, and closed with the final picture and sound format. Used on one
// thread (the record thread).
#ifndef SERVICE_MEDIA_RECORD_STREAM_RECORD_H_
#define SERVICE_MEDIA_RECORD_STREAM_RECORD_H_

#include <cstdint>

#include "base/files/file_path.h"
#include "service/media/base/media_types.h"

namespace media {

class StreamRecord {
 public:
  // What the encoder headers told; 0 until known.
  struct Params {
    int32_t width = 0;
    int32_t height = 0;
    int32_t audio_sample_rate = 0;
    int32_t audio_bits_per_sample = 0;
  };

  virtual ~StreamRecord() = default;

  // Creates a new file in `folder`; false (logged) when it cannot.
  virtual bool Open(const base::FilePath& folder) = 0;
  // The file header and a first metadata tag.
  virtual bool WriteHeader() = 0;
  // Writes the final metadata and closes the file.
  virtual void Close(const Params& params) = 0;
  virtual bool WriteVideoHeader(const VideoHeader& header) = 0;
  virtual bool WriteVideo(const VideoEncodeData& data) = 0;
  virtual bool WriteAudioHeader(const AudioHeader& header) = 0;
  virtual bool WriteAudio(const AudioEncodeData& data) = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_STREAM_RECORD_H_
