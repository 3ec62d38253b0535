// Saves a tightly packed I420 picture (the planes the raw-video callback hands out) as a JPEG
// file through TurboJPEG's YUV compressor.
#ifndef PLATFORM_CINDRAL_JPEG_SNAPSHOT_H_
#define PLATFORM_CINDRAL_JPEG_SNAPSHOT_H_

namespace cindral {

// The largest width or height accepted; larger values are taken for garbage.
inline constexpr int kMaxSnapshotDimension = 16384;

// 0, or negative: -1 for bad arguments, -2 when compressing failed, -3 when the file could not
// be written.
int SaveI420AsJpeg(char* const* planes, int width, int height, const char* path);

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_JPEG_SNAPSHOT_H_
