// Writes the synthetic camera's pictures to standard output as its capture pin hands them
// over: the first camera of a device script, in the capability of the given size, frames 0,
// 1, 2, ... painted by the camera's own pattern and written in the capability's layout. An
// outside encoder reading them (ffmpeg -f rawvideo) then gets the very pictures the service
// gets from the camera, and the painting stays in this process, as the camera's own thread
// does its painting apart from the service's work.
//
// usage: camera_pictures DEVICE_SCRIPT WIDTH HEIGHT COUNT   the pictures, until COUNT are
//                                                           written or the reader is gone
//        camera_pictures --format DEVICE_SCRIPT WIDTH HEIGHT  ffmpeg's name of the layout
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dshow/device_script/device_script_reader.h"
#include "platform/dshow/picture_writer.h"
#include "platform/dshow/test_pattern.h"
#include "platform/dshow/video_layout.h"

namespace {

bool ReadNumber(const char* text, long min, long max, long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && *value >= min && *value <= max;
}

// ffmpeg's raw pixel format of a layout the camera writes; nullptr for those it cannot read
// as raw frames (RGB is a bottom-up bitmap, MJPEG is compressed).
const char* FfmpegPixelFormat(dshow::PictureLayout layout) {
  switch (layout) {
    case dshow::PictureLayout::kI420:
      return "yuv420p";
    case dshow::PictureLayout::kYuy2:
      return "yuyv422";
    case dshow::PictureLayout::kUyvy:
      return "uyvy422";
    default:
      return nullptr;
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: camera_pictures DEVICE_SCRIPT WIDTH HEIGHT COUNT\n"
               "       camera_pictures --format DEVICE_SCRIPT WIDTH HEIGHT\n");
  return 2;
}

// Writes all of `bytes`; false when the reader has gone.
__attribute__((noinline)) bool WritePicture(const std::vector<uint8_t>& bytes, size_t size) {
  return std::fwrite(bytes.data(), 1, size, stdout) == size && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool format_only = argc == 5 && std::strcmp(argv[1], "--format") == 0;
  if (!format_only && argc != 5) return Usage();
  char** const args = argv + (format_only ? 2 : 1);
  long width = 0;
  long height = 0;
  long count = 0;
  if (!ReadNumber(args[1], 16, 4096, &width) || !ReadNumber(args[2], 2, 4096, &height) ||
      (!format_only && !ReadNumber(args[3], 1, 1L << 30, &count)))
    return Usage();
  const dshow::DeviceScript script = dshow::ReadDeviceScriptFile(args[0]);
  if (script.cameras.empty()) {
    std::fprintf(stderr, "camera_pictures: %s has no camera\n", args[0]);
    return 1;
  }
  const dshow::CameraScript& camera = script.cameras.front();
  const dshow::VideoCapabilityScript* capability = nullptr;
  for (const auto& offered : camera.capabilities)
    if (offered.width == width && offered.height == height) capability = &offered;
  if (!capability) {
    std::fprintf(stderr, "camera_pictures: the camera offers no %ldx%ld\n", width, height);
    return 1;
  }
  const dshow::PictureLayout layout = dshow::DescribeVideoSubtype(capability->subtype).layout;
  const char* pixel_format = FfmpegPixelFormat(layout);
  if (!pixel_format) {
    std::fprintf(stderr, "camera_pictures: the %ldx%ld pictures are no raw YUV\n", width,
                 height);
    return 1;
  }
  if (format_only) {
    std::printf("%s\n", pixel_format);
    return 0;
  }

  // The capture pin's own steps: the scene in I420, then the subtype's bytes.
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const dshow::TestPattern pattern(w, h, camera.face);
  dshow::PictureWriter writer(layout, w, h, false);
  const int chroma_width = (w + 1) / 2;
  std::vector<uint8_t> scene(dshow::ImageBytes(dshow::PictureLayout::kI420, w, h));
  uint8_t* const y = scene.data();
  uint8_t* const u = y + static_cast<size_t>(w) * h;
  uint8_t* const v = u + static_cast<size_t>(chroma_width) * ((h + 1) / 2);
  const dshow::I420Planes planes{y, w, u, chroma_width, v, chroma_width};
  std::vector<uint8_t> picture(writer.MaxBytes());
  // A reader that goes away ends the pictures, not the program with a signal.
  signal(SIGPIPE, SIG_IGN);
  for (long frame = 0; frame < count; ++frame) {
    pattern.Paint(frame, camera.interlaced, planes);
    size_t written = 0;
    if (!writer.Write(planes, picture.data(), picture.size(), &written)) {
      std::fprintf(stderr, "camera_pictures: picture %ld was not written\n", frame);
      return 1;
    }
    if (!WritePicture(picture, written)) return errno == EPIPE ? 0 : 1;
  }
  return 0;
}
