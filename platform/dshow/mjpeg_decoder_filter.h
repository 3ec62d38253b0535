// The MJPEG decompressor (CLSID_MjpegDec): MJPG pictures in, I420 pictures of the same size
// out, decoded on the upstream streaming thread. Pictures that do not decode are dropped and
// counted (IMjpegDecoderStatistics, a private interface of this platform).
#ifndef PLATFORM_DSHOW_MJPEG_DECODER_FILTER_H_
#define PLATFORM_DSHOW_MJPEG_DECODER_FILTER_H_

#include <atomic>
#include <memory>

#include "platform/dshow/filter_core.h"
#include "platform/dshow/input_pin_core.h"
#include "platform/dshow/mjpeg_decoder.h"
#include "platform/dshow/output_pin_core.h"

// {2D7C3E7A-5B9F-4E1D-9C1A-7F0B6E2A9D12}
inline constexpr IID IID_IMjpegDecoderStatistics = {
    0x2D7C3E7A, 0x5B9F, 0x4E1D, {0x9C, 0x1A, 0x7F, 0x0B, 0x6E, 0x2A, 0x9D, 0x12}};

class IMjpegDecoderStatistics : public IUnknown {
 public:
  virtual int64_t PicturesDecoded() = 0;
  virtual int64_t PicturesDropped() = 0;

 protected:
  ~IMjpegDecoderStatistics() = default;
};

template <>
inline const IID& com::IidOf<IMjpegDecoderStatistics>() { return IID_IMjpegDecoderStatistics; }

namespace dshow {

class MjpegDecoderFilter;

class MjpegInputPin : public InputPinCore {
 public:
  explicit MjpegInputPin(MjpegDecoderFilter* filter);

  bool AcceptsType(const AM_MEDIA_TYPE& type) override;
  bool ProposeType(int index, OwnedMediaType* type) override;

 protected:
  HRESULT OnReceive(IMediaSample* sample) override;
  HRESULT OnConnected(const AM_MEDIA_TYPE& type) override;

 private:
  MjpegDecoderFilter* const decoder_;
};

class I420OutputPin : public PinWith<OutputPinCore> {
 public:
  explicit I420OutputPin(MjpegDecoderFilter* filter);

  bool AcceptsType(const AM_MEDIA_TYPE& type) override;
  bool ProposeType(int index, OwnedMediaType* type) override;

 protected:
  void DecideBufferSize(const AM_MEDIA_TYPE& type, ALLOCATOR_PROPERTIES* properties) override;

 private:
  MjpegDecoderFilter* const decoder_;
};

class MjpegDecoderFilter : public FilterWith<IMjpegDecoderStatistics> {
 public:
  static HRESULT CreateInstance(REFIID iid, void** object);

  MjpegDecoderFilter();

  int PinCount() const override;
  PinCore* PinAt(int index) const override;
  int64_t PicturesDecoded() override;
  int64_t PicturesDropped() override;

  // The picture size of the input connection (0 × 0 while unconnected).
  int width() const { return width_; }
  int height() const { return height_; }
  void SetPictureSize(int width, int height);
  // On the upstream streaming thread.
  HRESULT DecodeAndDeliver(IMediaSample* sample);

 protected:
  HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to) override;

 private:
  ~MjpegDecoderFilter() override;

  std::unique_ptr<MjpegInputPin> input_;
  std::unique_ptr<I420OutputPin> output_;
  // Written while stopped, read by the streaming thread while running.
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<MjpegDecoder> decoder_;
  std::atomic<int64_t> decoded_{0};
  std::atomic<int64_t> dropped_{0};
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_MJPEG_DECODER_FILTER_H_
