#include "platform/facedetect/detect_script.h"

#include <mutex>
#include <utility>

namespace facedetect {

namespace {

// The script may be set on a test's thread while a detection runs on another.
std::mutex g_script_lock;
DetectScript g_script;  // Guarded by g_script_lock.

DetectScript Exchange(DetectScript script) {
  std::lock_guard<std::mutex> hold(g_script_lock);
  std::swap(g_script, script);
  return script;
}

}  // namespace

ScopedDetectScript::ScopedDetectScript(DetectScript script)
    : previous_(Exchange(std::move(script))) {}

ScopedDetectScript::~ScopedDetectScript() { Exchange(std::move(previous_)); }

DetectScript CurrentDetectScript() {
  std::lock_guard<std::mutex> hold(g_script_lock);
  return g_script;
}

}  // namespace facedetect
