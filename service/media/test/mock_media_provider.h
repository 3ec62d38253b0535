// A gmock MediaProvider for the frame's tests, and a device accessor over lists the test
// fills that records the preference calls.
#ifndef SERVICE_MEDIA_TEST_MOCK_MEDIA_PROVIDER_H_
#define SERVICE_MEDIA_TEST_MOCK_MEDIA_PROVIDER_H_

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "service/media/capture/device_impl.h"
#include "service/media/device_accessor.h"
#include "service/media/media_provider.h"

namespace media {
namespace test {

// A call that no expectation or default action covers gets gmock's default answer: false, 0, an
// empty string, or null from GetDeviceAccessor. A test whose code goes through the devices
// therefore has to make GetDeviceAccessor return an accessor, such as a FakeDeviceAccessor that
// outlives its use.
class MockMediaProvider : public MediaProvider {
 public:
  MOCK_METHOD(bool, Initialize, (), (override));
  MOCK_METHOD(void, Uninitialize, (), (override));
  MOCK_METHOD(DeviceAccessor*, GetDeviceAccessor, (), (override));
  MOCK_METHOD(void, SetVolume, (double), (override));
  MOCK_METHOD(double, GetVolume, (), (override));
  MOCK_METHOD(void, SetGain, (double), (override));
  MOCK_METHOD(void, SetEqualizerMode, (int32_t), (override));
  MOCK_METHOD(void, Reserved, (int64_t), (override));
  MOCK_METHOD(void, SetRenderSize, (int32_t, int32_t), (override));
  MOCK_METHOD(void, SetWatermark, (const content::LogoParams*), (override));
  MOCK_METHOD(bool, StartCapture, (const MediaParams&), (override));
  MOCK_METHOD(void, StopCapture, (), (override));
  MOCK_METHOD(bool, ResetAudioCaptureDevice, (std::string), (override));
  MOCK_METHOD(void, EnableFaceSmoothing, (bool), (override));
  MOCK_METHOD(bool, StartLive, (const LiveParams&, bool), (override));
  MOCK_METHOD(void, StopLive, (), (override));
  // The default action returns 0 and leaves both output integers untouched, so a test that reads
  // them must set them in its action.
  MOCK_METHOD(float, GetSendSpeed, (int32_t*, int32_t*), (override));
  MOCK_METHOD(std::string, GetSenderInfo, (), (override));
  MOCK_METHOD(int32_t, GetFrameRate, (), (override));
  MOCK_METHOD(float, GetBitrate, (), (override));
  // A bare const char* expectation compares addresses, here and in the other string-pointer
  // methods; StrEq compares the text.
  MOCK_METHOD(void, Play, (const char*, const char*), (override));
  MOCK_METHOD(void, PlayRtpByAlias, (const PlayRtpParams&), (override));
  MOCK_METHOD(void, StopPlay, (const char*), (override));
  MOCK_METHOD(void, FindPlayer, (const char*, int32_t), (override));
  MOCK_METHOD(void, SetPlayerAudioDevice, (const char*, const char*), (override));
  MOCK_METHOD(void, OpenMixer, (bool), (override));
  MOCK_METHOD(void, SetPlayVolume, (const char*, double), (override));
  MOCK_METHOD(void, EnableInteractive, (bool), (override));
};

// The getters read the public lists at each call, so a test may change them at any time. The
// pointers handed out are borrowed: the entry must stay alive while one is in use.
class FakeDeviceAccessor final : public DeviceAccessor {
 public:
  void SetPreferredDevices(std::string video, std::string audio, std::string speaker) override {
    // The string parameters hide the lists of the same names. Arguments "cam", "" and "spk" are
    // recorded as "SetPreferredDevices cam||spk"; the lists keep their order, so a preference
    // changes no getter's answer.
    calls.push_back("SetPreferredDevices " + video + "|" + audio + "|" + speaker);
  }
  void PreferVirtualCamera() override { calls.push_back("PreferVirtualCamera"); }
  int32_t GetVideoDeviceCount() const override { return static_cast<int32_t>(video.size()); }
  Device* GetVideoDevice(int32_t index) const override { return At(video, index); }
  int32_t GetAudioDeviceCount() const override { return static_cast<int32_t>(audio.size()); }
  Device* GetAudioDevice(int32_t index) const override { return At(audio, index); }
  int32_t GetSpeakerDeviceCount() const override { return static_cast<int32_t>(speakers.size()); }
  Device* GetSpeakerDevice(int32_t index) const override { return At(speakers, index); }
  // The first speaker counts as the default; null when the list is empty.
  Device* GetDefaultSpeakerDevice() const override { return At(speakers, 0); }

  DeviceList video;
  DeviceList audio;
  DeviceList speakers;
  // In call order, one entry per preference call; the getters leave no entry.
  std::vector<std::string> calls;

 private:
  static Device* At(const DeviceList& list, int32_t index) {
    // The negative check must come before the cast to size_t, which would turn -1 into a huge
    // index. With two entries, 0 and 1 give a device and 2 gives null.
    if (index < 0 || index >= static_cast<int32_t>(list.size())) return nullptr;
    return list[static_cast<size_t>(index)].get();
  }
};

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_TEST_MOCK_MEDIA_PROVIDER_H_
