// Preview pictures as the renderer makes them (24-bit rows of B, G, R stored bottom-up) saved
// as 8-bit RGB PNG files, upright, for outside tools to judge.
#ifndef TESTING_CAPTURE_PIPELINE_PREVIEW_PNG_H_
#define TESTING_CAPTURE_PIPELINE_PREVIEW_PNG_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace capture_pipeline {

// False when the file cannot be written or `size` is not width x height x 3.
bool SavePreviewPng(const std::string& path, const uint8_t* rows, size_t size, int width,
                    int height);

}  // namespace capture_pipeline

#endif  // TESTING_CAPTURE_PIPELINE_PREVIEW_PNG_H_
