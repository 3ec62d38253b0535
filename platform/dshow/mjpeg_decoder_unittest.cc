// The MJPEG decompressor: its pictures against ffmpeg's decode of the same JPEG, every kind of
// broken or foreign picture dropped and counted, and the graph putting it between an MJPEG
// camera and a pin that takes only I420.
#include "platform/dshow/mjpeg_decoder.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/files/scoped_temp_dir.h"
#include "libyuv.h"
#include "platform/dshow/media_sample.h"
#include "platform/dshow/memory_allocator.h"
#include "platform/dshow/mjpeg_decoder_filter.h"
#include "platform/dshow/picture_writer.h"
#include "platform/dshow/synthetic_source.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/dshow/test/recording_sink.h"
#include "platform/dshow/test_pattern.h"
#include "platform/dshow/video_layout.h"
#include "testing/media_tools/outside_tool.h"

namespace dshow {
namespace {

using Bytes = std::vector<uint8_t>;
using sorvetil::media_tools::RunCapture;

// Paints a packed I420 picture carrying its frame number, which ReadFrameNumber can recover after
// decoding. For 321 × 241 the chroma planes are 161 × 121.
Bytes Scene(int width, int height, int frame) {
  Bytes scene(ImageBytes(PictureLayout::kI420, width, height));
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  TestPattern pattern(width, height, RegionScript{0.3, 0.2, 0.3, 0.5});
  pattern.Paint(frame, false,
                {scene.data(), width, scene.data() + width * height, cw,
                 scene.data() + width * height + cw * ch, cw});
  return scene;
}

// A JPEG of the scene in the given chroma sampling.
Bytes Jpeg(int width, int height, int sampling, int frame = 0) {
  const Bytes scene = Scene(width, height, frame);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  // Full-size chroma planes, scaled to what the sampling keeps.
  const int pw = tjPlaneWidth(1, width, sampling), ph = tjPlaneHeight(1, height, sampling);
  // Grey has no chroma plane, so the reported dimensions may not be positive; the lower limit of 1
  // keeps the buffers valid to allocate.
  Bytes u(static_cast<size_t>(std::max(pw, 1)) * std::max(ph, 1)), v(u.size());
  if (sampling != TJSAMP_GRAY) {
    // The scene's chroma is halved both ways, so this stretches it where the sampling keeps more:
    // for 4:2:2 at 320 × 240, from 160 × 120 to 160 × 240.
    libyuv::ScalePlane(scene.data() + width * height, cw, cw, ch, u.data(), pw, pw, ph,
                       libyuv::kFilterBilinear);
    libyuv::ScalePlane(scene.data() + width * height + cw * ch, cw, cw, ch, v.data(), pw, pw, ph,
                       libyuv::kFilterBilinear);
  }
  const unsigned char* planes[3] = {scene.data(), u.data(), v.data()};
  const int strides[3] = {width, pw, pw};
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null output pointer TurboJPEG allocates the buffer itself, so it has to be freed with
  // tjFree once the bytes are copied. Quality is 90.
  EXPECT_EQ(tjCompressFromYUVPlanes(handle, planes, width, strides, height, sampling, &out, &size,
                                    90, 0),
            0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ffmpeg's PSNR (average over the planes) of our I420 against its own decode of the JPEG,
// both as full-range 4:2:0.
double PsnrAgainstFfmpeg(const std::string& dir, const Bytes& jpeg, const Bytes& ours, int width,
                         int height) {
  WriteFile(dir + "/picture.jpg", jpeg);
  WriteFile(dir + "/ours.yuv", ours);
  // Raw video has no header, so ffmpeg must be told the size and pixel format of our file.
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  int status = -1;
  // ffmpeg prints its statistics on stderr, hence the redirection into the captured output. The
  // first input is converted to yuvj420p so that both sides of the comparison have the same
  // layout.
  const std::string output = RunCapture(
      "timeout 60 ffmpeg -nostdin -hide_banner -f mjpeg -i '" + dir +
          "/picture.jpg' -f rawvideo -pix_fmt yuvj420p -s " + size + " -i '" + dir +
          "/ours.yuv' -lavfi \"[0:v]format=yuvj420p[a];[a][1:v]psnr\" -f null - 2>&1",
      &status);
  EXPECT_EQ(status, 0) << output;
  const size_t at = output.find("average:");
  if (at == std::string::npos) {
    ADD_FAILURE() << output;
    return 0;
  }
  // Skips the eight characters of "average:" and reads up to the next space, so "average:47.25
  // min:46.90" yields "47.25". Identical pictures report "inf", which becomes a finite value far
  // above the threshold.
  const std::string value = output.substr(at + 8, output.find(' ', at) - at - 8);
  return value == "inf" ? 1000.0 : std::stod(value);
}

TEST(MjpegDecoderTest, PicturesMatchFfmpegsDecodeInEverySampling) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  struct Case {
    int sampling;
    int width, height;
  };
  // Covers each sampling the decoder accepts. The 321 × 241 case makes both dimensions odd, so the
  // rounded-up chroma size of 161 × 121 is exercised along with the scaling.
  const Case cases[] = {{TJSAMP_422, 1280, 720}, {TJSAMP_420, 640, 480}, {TJSAMP_444, 320, 240},
                        {TJSAMP_440, 320, 240},  {TJSAMP_GRAY, 320, 240}, {TJSAMP_422, 321, 241}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sampling) + " " + std::to_string(c.width));
    const Bytes jpeg = Jpeg(c.width, c.height, c.sampling);
    MjpegDecoder decoder(c.width, c.height);
    Bytes ours(decoder.OutputBytes());
    ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), ours.data(), ours.size()));
    // 45 dB corresponds to a mean squared error of about 2 on the 0 to 255 scale, which leaves
    // room for differences in rounding and chroma scaling but not for swapped or shifted planes.
    EXPECT_GE(PsnrAgainstFfmpeg(folder.GetPath().value(), jpeg, ours, c.width, c.height), 45.0);
    if (c.sampling != TJSAMP_GRAY) {
      // Jpeg was called without a frame argument, so the number painted into the scene is its
      // default, 0.
      EXPECT_EQ(TestPattern::ReadFrameNumber(ours.data(), c.width, c.width, c.height), 0);
    }
  }
}

// One decoder takes all the bad inputs in turn, so the final good decode also shows that a failure
// leaves no lasting state in the handle.
TEST(MjpegDecoderTest, BrokenAndForeignPicturesAreRefused) {
  const Bytes good = Jpeg(320, 240, TJSAMP_422);
  MjpegDecoder decoder(320, 240);
  Bytes out(decoder.OutputBytes());
  ASSERT_TRUE(decoder.Decode(good.data(), good.size(), out.data(), out.size()));

  Bytes truncated(good.begin(), good.begin() + good.size() / 2);
  Bytes no_start = good;
  // A JPEG starts with the bytes FF D8; clearing the first destroys the start marker and leaves
  // the rest intact.
  no_start[0] = 0;
  // Drops the closing FF D9. libjpeg treats a missing end as a mere warning, so this case depends
  // on TJFLAG_STOPONWARNING to be refused.
  Bytes no_end(good.begin(), good.end() - 2);
  Bytes zeroed_scan = good;
  // Overwrites the tail with 0xFF rather than zero but spares the final two bytes, so the header
  // and the end marker remain and the damage is in the scan data.
  std::fill(zeroed_scan.end() - 400, zeroed_scan.end() - 2, 0xFF);
  const Bytes other_size = Jpeg(640, 480, TJSAMP_422);
  // A valid JPEG of its own size, refused only by the comparison with the header. Its rounded
  // chroma height, 120, equals that of 240 rows, so luma alone tells the two apart in I420.
  const Bytes one_pixel_short = Jpeg(320, 239, TJSAMP_422);
  const Bytes garbage(5000, 0x5A);
  struct Case {
    const char* what;
    const Bytes& bytes;
  };
  const Case cases[] = {{"truncated", truncated},       {"no start marker", no_start},
                        {"no end marker", no_end},      {"scan overwritten", zeroed_scan},
                        {"another size", other_size},   {"one row short", one_pixel_short},
                        {"garbage", garbage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decoder.Decode(c.bytes.data(), c.bytes.size(), out.data(), out.size()));
  }
  EXPECT_FALSE(decoder.Decode(good.data(), 0, out.data(), out.size()));
  EXPECT_FALSE(decoder.Decode(nullptr, good.size(), out.data(), out.size()));
  // The picture needs 320 × 240 × 3 / 2 = 115200 bytes; a capacity of 115199 has to be refused
  // before anything is written.
  EXPECT_FALSE(decoder.Decode(good.data(), good.size(), out.data(), out.size() - 1));
  // The decoder is fine afterwards.
  EXPECT_TRUE(decoder.Decode(good.data(), good.size(), out.data(), out.size()));
}

// Carries a decoded picture through RGB into a PNG and has a separate tool judge the file, which
// checks plane offsets and dimensions outside the decoder's own code.
TEST(MjpegDecoderTest, ADecoded720pPictureMakesAPngThatPngcheckPasses) {
  const Bytes jpeg = Jpeg(1280, 720, TJSAMP_422);
  MjpegDecoder decoder(1280, 720);
  Bytes i420(decoder.OutputBytes());
  ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), i420.data(), i420.size()));
  Bytes rgb(1280 * 720 * 3);
  // RAW is R, G, B in memory, as PNG keeps it.
  libyuv::I420ToRAW(i420.data(), 1280, i420.data() + 1280 * 720, 640,
                    i420.data() + 1280 * 720 + 640 * 360, 640, rgb.data(), 1280 * 3, 1280, 720);
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const std::string path = folder.GetPath().value() + "/decoded.png";
  // libpng's simplified interface expects a zeroed structure with the version set before use.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 1280;
  image.height = 720;
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 1280 * 3, nullptr));
  int status = -1;
  const std::string output = RunCapture("timeout 60 pngcheck -v '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("1280 x 720 image, 24-bit RGB"), std::string::npos) << output;
  EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
}

class MjpegDecoderFilterTest : public DshowTest {};

TEST_F(MjpegDecoderFilterTest, GraphConnectPutsTheDecoderBeforeAnI420OnlyPin) {
  DeviceScript script;
  // The camera offers only MJPG, while the sink below accepts only I420.
  InstallCamera(script, {{MEDIASUBTYPE_MJPG, 640, 480, 30, 30, false}});
  InstallDevices(script);
  com::ScopedComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, 0);
  com::ScopedComPtr<RecordingSink> sink(new RecordingSink(
      [](const AM_MEDIA_TYPE& type) { return type.subtype == MEDIASUBTYPE_I420; }));
  com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
  graph->AddFilter(camera.get(), nullptr);
  graph->AddFilter(sink.get(), nullptr);
  com::ScopedComPtr<IPin> camera_pin = PinOf(camera.get(), PINDIR_OUTPUT);
  // No type in common: the direct connection fails, the graph's Connect finds the decoder.
  EXPECT_EQ(graph->ConnectDirect(camera_pin.get(), sink->pin(), nullptr),
            VFW_E_NO_ACCEPTABLE_TYPES);
  ASSERT_EQ(graph->Connect(camera_pin.get(), sink->pin()), S_OK);
  com::ScopedComPtr<IPin> decoder_output;
  ASSERT_EQ(sink->pin()->ConnectedTo(decoder_output.Receive()), S_OK);
  PIN_INFO info{};
  decoder_output->QueryPinInfo(&info);
  com::ScopedComPtr<IBaseFilter> decoder;
  // QueryPinInfo returns the filter with a reference added; Attach takes it over without adding
  // another.
  decoder.Attach(info.pFilter);
  CLSID clsid;
  decoder->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_MjpegDec);

  // Manual streaming leaves the number of pictures to Pump, so the counts below are exact. It is
  // set before the graph runs.
  Query<ISyntheticSource>(camera.get())->SetManualStreaming(true);
  auto control = Query<IMediaControl>(graph.get());
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_EQ(Query<ISyntheticSource>(camera.get())->Pump(8), 8);
  const std::vector<RecordedSample> pictures = sink->samples();
  ASSERT_EQ(pictures.size(), 8u);
  for (int frame = 0; frame < 8; ++frame) {
    // 640 × 480 × 3 / 2 = 460800 bytes, the packed size without row padding.
    ASSERT_EQ(pictures[frame].data.size(), 640u * 480 * 3 / 2);
    EXPECT_EQ(TestPattern::ReadFrameNumber(pictures[frame].data.data(), 640, 640, 480), frame);
  }

  // A hostile upstream: what reaches the decoder's input that is no picture of its size is
  // dropped and counted, and pictures go on flowing.
  auto input = Query<IMemInputPin>(PinOf(decoder.get(), PINDIR_INPUT).get());
  // This separate allocator lets the test hand arbitrary bytes to the decoder's input while the
  // graph is still running. It has a single buffer of 1 MiB, so each sample must be released
  // before the next GetSample.
  com::ScopedComPtr<MemAllocator> allocator(new MemAllocator);
  ALLOCATOR_PROPERTIES wanted = {1, 1 << 20, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  // Frame 77 cannot be confused with the pumped frames 0 to 7.
  const Bytes good = Jpeg(640, 480, TJSAMP_422, 77);
  // Three inputs that must be dropped: a truncated picture, a valid one of another size and plain
  // filler. The good picture comes last to show that delivery continues.
  const Bytes inputs[] = {Bytes(good.begin(), good.begin() + good.size() / 3),
                          Jpeg(320, 240, TJSAMP_422), Bytes(70000, 0xFF), good};
  for (const Bytes& bytes : inputs) {
    MediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetSample(&sample), S_OK);
    std::copy(bytes.begin(), bytes.end(), sample->data());
    sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
    // Bad pictures also return S_OK, since an error would tell the upstream to stop sending.
    EXPECT_EQ(input->Receive(sample), S_OK);
    sample->Release();
  }
  auto statistics = Query<IMjpegDecoderStatistics>(decoder.get());
  EXPECT_EQ(statistics->PicturesDropped(), 3);
  // Eight pumped pictures plus the good one pushed in by hand.
  EXPECT_EQ(statistics->PicturesDecoded(), 9);
  ASSERT_EQ(sink->samples().size(), 9u);
  // Index 8 is the ninth delivery, so the dropped inputs left no samples in between.
  EXPECT_EQ(TestPattern::ReadFrameNumber(sink->samples()[8].data.data(), 640, 640, 480), 77);
  control->Stop();
}

}  // namespace
}  // namespace dshow
