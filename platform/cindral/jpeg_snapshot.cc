/*
 * Checks an I420 picture, pads the planes TurboJPEG would read past, compresses them in memory and
 * only then opens the output file. A picture that fails to compress therefore never touches what
 * is already at the path. Each failing stage has its own negative result.
 */
#include "platform/cindral/jpeg_snapshot.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cindral {

namespace {

constexpr int kQuality = 90;

// TurboJPEG reads 4:2:0 luma in whole pairs of rows and columns: an odd-sized picture is
// copied into planes of the padded size, its last row and column repeated.
void PadPlane(const unsigned char* source, int width, int height, int padded_width,
              int padded_height, std::vector<unsigned char>* plane) {
  plane->resize(static_cast<size_t>(padded_width) * static_cast<size_t>(padded_height));
  for (int row = 0; row < padded_height; ++row) {
    // Rows past the picture reuse its last row; width and height must be at least 1 for this index
    // to hold.
    const unsigned char* from = source + static_cast<size_t>(std::min(row, height - 1)) * width;
    unsigned char* to = plane->data() + static_cast<size_t>(row) * padded_width;
    memcpy(to, from, static_cast<size_t>(width));
    for (int column = width; column < padded_width; ++column)
      to[column] = from[width - 1];
  }
}

}  // namespace

int SaveI420AsJpeg(char* const* planes, int width, int height, const char* path) {
  if (planes == nullptr || planes[0] == nullptr || planes[1] == nullptr ||
      planes[2] == nullptr || path == nullptr || path[0] == '\0' || width <= 0 || height <= 0 ||
      width > kMaxSnapshotDimension || height > kMaxSnapshotDimension)
    return -1;
  tjhandle handle = tjInitCompress();
  if (handle == nullptr)
    return -2;
  const unsigned char* source[3] = {reinterpret_cast<const unsigned char*>(planes[0]),
                                    reinterpret_cast<const unsigned char*>(planes[1]),
                                    reinterpret_cast<const unsigned char*>(planes[2])};
  // These vectors must outlive the compress call, because `source` may point into them.
  std::vector<unsigned char> padded[3];
  for (int component = 0; component < 3; ++component) {
    const int plane_width = component == 0 ? width : (width + 1) / 2;
    const int plane_height = component == 0 ? height : (height + 1) / 2;
    const int padded_width = tjPlaneWidth(component, width, TJSAMP_420);
    const int padded_height = tjPlaneHeight(component, height, TJSAMP_420);
    // For 161x91 the luma plane grows to 162x92, while the chroma planes already are 81x46.
    // Even-sized pictures are compressed straight from the caller's memory.
    if (padded_width == plane_width && padded_height == plane_height)
      continue;
    PadPlane(source[component], plane_width, plane_height, padded_width, padded_height,
             &padded[component]);
    source[component] = padded[component].data();
  }
  // A null buffer with size 0 makes TurboJPEG allocate the output itself, so it has to go back
  // through tjFree on every path.
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  // Null strides: every plane is tightly packed at the width tjPlaneWidth gives.
  const int compressed = tjCompressFromYUVPlanes(handle, source, width, nullptr, height,
                                                 TJSAMP_420, &jpeg, &jpeg_size, kQuality, 0);
  tjDestroy(handle);
  if (compressed != 0) {
    tjFree(jpeg);
    return -2;
  }
  int result = 0;
  FILE* file = fopen(path, "wb");
  if (file == nullptr) {
    result = -3;
  } else {
    if (fwrite(jpeg, 1, jpeg_size, file) != jpeg_size)
      result = -3;
    // Buffered bytes may reach the disk only here, so a full disk can show up in fclose after
    // fwrite succeeded.
    if (fclose(file) != 0)
      result = -3;
  }
  tjFree(jpeg);
  return result;
}

}  // namespace cindral
