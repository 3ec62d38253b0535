// What a device hands the capture, made of arbitrary bytes: capability entries with format
// blocks and capability records of any size and content, the format choices over whatever
// they gave, and an endpoint's mix format. Every block is allocated at exactly the size it
// claims, so a read past it is seen.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "service/media/capture/capability_readers.h"
#include "service/media/capture/loopback_format.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return size_ ? (--size_, *data_++) : 0; }
  template <class T>
  T Value() {
    T value{};
    const size_t n = std::min(sizeof(T), size_);
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  // Up to `wanted` bytes, as a block of exactly that many (zero beyond the input).
  std::unique_ptr<uint8_t[]> Block(size_t wanted) {
    auto block = std::make_unique<uint8_t[]>(wanted);
    const size_t n = std::min(wanted, size_);
    std::memcpy(block.get(), data_, n);
    data_ += n;
    size_ -= n;
    return block;
  }
  bool empty() const { return size_ == 0; }

 private:
  const uint8_t* data_;
  size_t size_;
};

const GUID& Pick(const GUID* const* choices, size_t count, uint8_t byte) {
  return *choices[byte % count];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  static const GUID* const kMajors[] = {&MEDIATYPE_Video, &MEDIATYPE_Audio, &GUID_NULL};
  static const GUID* const kFormats[] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2,
                                         &FORMAT_WaveFormatEx, &GUID_NULL};
  static const GUID* const kSubtypes[] = {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_MJPG,
                                          &MEDIASUBTYPE_I420, &MEDIASUBTYPE_H264,
                                          &MEDIASUBTYPE_RGB24, &GUID_NULL};
  media::VideoCapabilityList video;
  media::AudioCapabilityList audio;
  const int entries = input.Byte() % 16;
  for (int index = 0; index < entries && !input.empty(); ++index) {
    AM_MEDIA_TYPE type{};
    type.majortype = Pick(kMajors, std::size(kMajors), input.Byte());
    type.formattype = Pick(kFormats, std::size(kFormats), input.Byte());
    type.subtype = Pick(kSubtypes, std::size(kSubtypes), input.Byte());
    type.cbFormat = input.Byte() * 2u;
    std::unique_ptr<uint8_t[]> format = input.Block(type.cbFormat);
    type.pbFormat = type.cbFormat ? format.get() : nullptr;
    const size_t caps_size = input.Byte();
    std::unique_ptr<uint8_t[]> caps = input.Block(caps_size);
    if (auto capability = media::ReadVideoCapability(index, type, caps.get(), caps_size))
      video.Add(*capability);
    if (auto capability = media::ReadAudioCapability(index, type)) audio.Add(*capability);
  }
  if (!video.empty()) {
    std::vector<media::VideoCapability> result;
    int frame_rate = 0;
    video.SelectFormats(input.Value<int>(), input.Value<int>(), input.Value<int>(), &result,
                        &frame_rate);
  }
  if (!audio.empty())
    audio.SelectFormat(input.Value<int>(), input.Value<int>(), input.Value<int>());

  // An endpoint's mix format: the header, then as many extra bytes as it says.
  WAVEFORMATEX header = input.Value<WAVEFORMATEX>();
  std::vector<uint8_t> mix(sizeof(WAVEFORMATEX) + header.cbSize);
  std::memcpy(mix.data(), &header, sizeof(header));
  std::unique_ptr<uint8_t[]> extra = input.Block(header.cbSize);
  if (header.cbSize) std::memcpy(mix.data() + sizeof(header), extra.get(), header.cbSize);
  (void)media::Pcm16LoopbackFormat(*reinterpret_cast<const WAVEFORMATEX*>(mix.data()));
  return 0;
}
