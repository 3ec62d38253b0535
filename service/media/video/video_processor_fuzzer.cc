// Camera pictures of any length and content, in any capture format the camera could report,
// through the video processor; every picture that goes on must be exactly one output picture.
// The samples end at an unreadable page, so a read past them by the converters stops here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/logging.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/video/test/guarded_buffer.h"
#include "service/media/video/video_processor.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int Number(int limit) { return (Byte() << 8 | Byte()) % limit; }
  std::vector<uint8_t> Rest(size_t most) {
    const size_t count = std::min(most, size_ - at_);
    std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + count);
    at_ += count;
    return bytes;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOG_FATAL);
  static media::LocalProfileImpl profile{base::FilePath("/nonexistent/settings.ini")};
  Reader reader(data, size);
  media::VideoCaptureParams format(reader.Number(97) - 1, reader.Number(97) - 1,
                                   reader.Number(70) - 5, reader.Byte() % 10 - 1,
                                   reader.Number(200) - 1);
  media::MediaParams params;
  params.width = reader.Number(400) - 2;
  params.height = reader.Number(400) - 2;
  params.deinterlace = reader.Byte() & 1;
  params.deinterlace_mode = reader.Byte() % 4;
  params.deinterlace_parity = reader.Byte() % 2;
  media::VideoProcessor processor(params, format, &profile);
  const media::VideoCaptureParams output = processor.GetOutputFormat();
  const size_t picture_bytes = static_cast<size_t>(output.width) * output.height * 3 / 2;
  int64_t timestamp = 0;
  while (!reader.empty()) {
    timestamp += reader.Number(200000);
    const size_t length = static_cast<size_t>(reader.Number(60000));
    const std::vector<uint8_t> bytes = reader.Rest(length);
    const media::VideoCaptureData out =
        processor.ProcessFrame({media::test::GuardedBuffer::CopyOf(bytes), timestamp});
    if (out.data->size() != 0 && out.data->size() != picture_bytes) std::abort();
  }
  return 0;
}
