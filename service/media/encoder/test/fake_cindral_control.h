// The test's side of fake_cindral.cc: its recording and scripting functions, looked up in the
// loaded fake. The library stays loaded while the control lives, so its state does too.
#ifndef SERVICE_MEDIA_ENCODER_TEST_FAKE_CINDRAL_CONTROL_H_
#define SERVICE_MEDIA_ENCODER_TEST_FAKE_CINDRAL_CONTROL_H_

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace media {
namespace test {

class FakeCindralControl {
 public:
  explicit FakeCindralControl(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~FakeCindralControl() {
    if (handle_)
      dlclose(handle_);
  }
  FakeCindralControl(const FakeCindralControl&) = delete;
  FakeCindralControl& operator=(const FakeCindralControl&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  // The next cdrtcFFCodecProcess calls return `result` with `frame_type`; `clear_output` sets
  // the caller's output pointer to null.
  void Script(int result, int frame_type, bool clear_output = false) {
    Call<void (*)(int, int, bool)>("fakeCindralScript")(result, frame_type, clear_output);
  }
  std::string CodecParams() { return Call<const char* (*)()>("fakeCindralCodecParams")(); }
  int ProcessCalls() { return Call<int (*)()>("fakeCindralProcessCalls")(); }
  int LastInputSize() { return Call<int (*)()>("fakeCindralLastInputSize")(); }
  int LastCapacity() { return Call<int (*)()>("fakeCindralLastCapacity")(); }
  int FpsBitrate() { return Call<int (*)()>("fakeCindralFpsBitrate")(); }
  int ObjectsAlive() { return Call<int (*)()>("fakeCindralObjectsAlive")(); }
  void TargetRates(uint32_t* bps, uint8_t* fraction, int64_t* rtt) {
    Call<void (*)(uint32_t*, uint8_t*, int64_t*)>("fakeCindralTargetRates")(bps, fraction, rtt);
  }

 private:
  template <typename Function>
  Function Call(const char* name) {
    return reinterpret_cast<Function>(dlsym(handle_, name));
  }

  void* handle_;
};

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_TEST_FAKE_CINDRAL_CONTROL_H_
