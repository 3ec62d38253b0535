// Any detector answer (the fuzzer's bytes become the result buffer, the returned pointer any
// place in or around it) and any picture size through face detection, then the region the
// router makes of it through the filter.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/facedetect/detect_script.h"
#include "platform/facedetect/facedetect.h"
#include "service/media/video/face_smoother.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int width = 2 + data[0] % 120, height = 2 + data[1] % 160;
  const ptrdiff_t offset = static_cast<ptrdiff_t>((data[2] << 16 | data[3] << 8 | data[4]) % 0x30000) - 0x8000;
  const uint8_t fill = data[5];
  const std::vector<uint8_t> answer(data + 6, data + size);
  facedetect::ScopedDetectScript script(
      [&](unsigned char* result, const facedetect::DetectRequest&) {
        std::memcpy(result, answer.data(), std::min<size_t>(answer.size(), kFaceDetectResultBytes));
        return reinterpret_cast<int*>(reinterpret_cast<intptr_t>(result) + offset);
      });
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, fill);
  for (size_t i = 0; i < rgb.size() && i < answer.size(); ++i) rgb[i] ^= answer[i];
  media::FaceSmoother smoother;
  media::FaceBlocks blocks;
  if (smoother.DetectFace(rgb.data(), width, height, &blocks)) {
    smoother.SharpenRegion(rgb.data(), width, height, 16 * blocks.first_column,
                           16 * blocks.last_column, height - 16 * blocks.last_row,
                           height - 16 * blocks.first_row, 0.65, 0.01);
  }
  return 0;
}
