// Microphone and loopback packets of any size and content, in any formats the devices could
// report, through the audio processor; with the page's gains at any value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/logging.h"
#include "service/media/audio/audio_processor.h"
#include "service/media/base/channel_layout.h"

namespace {

// Hands out the fuzz input piece by piece. The position never passes the size, so the subtractions
// below cannot wrap; once the input is used up, bytes and doubles read as 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  double Double() {
    double value = 0;
    // With fewer than eight bytes left the value stays 0 and those bytes remain for later reads.
    // Otherwise any bit pattern comes through, NaN and infinities included.
    if (size_ - at_ >= sizeof(value)) {
      std::memcpy(&value, data_ + at_, sizeof(value));
      at_ += sizeof(value);
    }
    return value;
  }
  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, size_ - at_);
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

media::AudioParameters Format(Reader* reader) {
  static constexpr int32_t kRates[] = {0, 8000, 11025, 22050, 44100, 48000, 96000, 192000, -1};
  static constexpr int32_t kBits[] = {8, 16, 24, 32, 0};
  // 0 to 10 channels, so that both counts no device should have and counts beyond stereo occur,
  // along with the zero and negative rates above.
  const int channels = reader->Byte() % 11;
  media::AudioParameters format;
  format.Reset(media::CHANNEL_LAYOUT_DISCRETE, channels, kRates[reader->Byte() % 9],
               kBits[reader->Byte() % 5], 480);
  return format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The processor logs at every gain change, which would slow the runs down.
  logging::SetMinLogLevel(logging::LOG_FATAL);
  Reader reader(data, size);
  media::MediaParams params;
  params.audio_process.gain = static_cast<float>(reader.Double());
  params.audio_process.normalize = reader.Byte() % 2;
  params.audio_process.normalize_regain_volume = reader.Byte() % 2;
  media::AudioProcessor processor(params, Format(&reader));
  processor.SetGain(reader.Double());
  processor.SetMixGain(reader.Double());
  // The cap bounds the time one input can take, however long it is.
  for (int packet = 0; packet < 64 && !reader.empty(); ++packet) {
    const uint8_t kind = reader.Byte();
    media::AudioCaptureData capture;
    // One byte chooses the length in steps of 16, up to 255 x 16 = 4080 bytes; the reader cuts it
    // to what is left.
    const std::vector<uint8_t> bytes = reader.Bytes(static_cast<size_t>(reader.Byte()) * 16);
    capture.data = media::Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
    switch (kind % 4) {
      case 0:
      case 1:
        processor.ProcessMicrophone(capture);
        break;
      case 2:
        processor.ProcessLoopback(capture);
        break;
      default:
        // The format can change between packets, so the resampler is also set up again in
        // mid-stream. The bytes read for this packet go unused.
        processor.SetLoopbackFormat(Format(&reader));
        break;
    }
  }
  return 0;
}
