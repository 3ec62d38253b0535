// The detector's scripted mode, for unit tests: while a ScopedDetectScript lives, every call
// of facedetect_multiview_reinforce is answered by its script instead of the search, so a test
// can see what the caller handed over and answer with any result, well-formed or not.
#ifndef PLATFORM_FACEDETECT_DETECT_SCRIPT_H_
#define PLATFORM_FACEDETECT_DETECT_SCRIPT_H_

#include <cstdint>
#include <functional>

namespace facedetect {

// The arguments of one call.
struct DetectRequest {
  const uint8_t* grey = nullptr;
  int width = 0;
  int height = 0;
  int step = 0;
  float scale = 0;
  int min_neighbours = 0;
  int min_face_width = 0;
  int max_face_width = 0;
  int landmarks = 0;
};

// Fills the result buffer as it likes and returns what the call returns.
using DetectScript = std::function<int*(unsigned char* result_buffer, const DetectRequest&)>;

// One script at a time; a nested one replaces the outer until it goes.
class ScopedDetectScript {
 public:
  explicit ScopedDetectScript(DetectScript script);
  ~ScopedDetectScript();
  ScopedDetectScript(const ScopedDetectScript&) = delete;
  ScopedDetectScript& operator=(const ScopedDetectScript&) = delete;

 private:
  DetectScript previous_;
};

// The script in force, empty when none (the search runs).
DetectScript CurrentDetectScript();

}  // namespace facedetect

#endif  // PLATFORM_FACEDETECT_DETECT_SCRIPT_H_
