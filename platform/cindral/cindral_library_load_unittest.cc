// The player loads the built library by path and looks its functions up by name, so every
// one of them must be exported with C linkage.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CindralLibraryLoadTest, EveryFunctionThePlayerLooksUpIsExported) {
  void* library = dlopen(CINDRAL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const char* const names[] = {
      "cdrtcInit", "cdrtcUninit", "cdrtcStartPlayer", "cdrtcSetPlayerWindow", "cdrtcStopPlayer",
      "cdrtcSetRtpData", "cdrtcSetVideoRtcp", "cdrtcSetAudioRtcp", "cdrtcGetAudioDev",
      "cdrtcSetAudioDev", "cdrtcGetVolume", "cdrtcSetVolume", "cdrtcSetStretchMode",
      "cdrtcRegisterNotifyCb", "cdrtcRegisterVideoRawdataCb", "cdrtcRegistReportFunc",
      "cdrtcRegisterLogFunc", "cdrtcSaveFrameToJPEG", "cdrtcPausePlayerAudio",
      "cdrtcResumePlayerAudio", "cdrtcSetWebrtcNackMode", "cdrtcGetWebrtcGitVersion",
      // and the frame-rate controller the engine links at load time
      "cdrtcFpsCreate", "cdrtcFpsUpdateEncodedData", "cdrtcFpsUpdateTargetRates",
      "cdrtcFpsDropFrame", "cdrtcFpsSendFrameRate", "cdrtcFpsDestroy",
      // and what the service's engine-side encoders look up
      "cdrtcFFCreateCodec", "cdrtcFFDeleteCodec", "cdrtcFFCodecProcess", "cdrtcFpsSendBitRate"};
  for (const char* name : names)
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // Nothing of the workings leaks out beside them.
  EXPECT_EQ(dlsym(library, "_ZN7cindral14PlayerRegistry3GetEv"), nullptr);

  using VersionFunction = const char* (*)();
  auto version = reinterpret_cast<VersionFunction>(dlsym(library, "cdrtcGetWebrtcGitVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_FALSE(std::string(version()).empty());
  using StartFunction = int (*)(int, int, const char*, int, int, int, int*, int*, void*, uint8_t);
  using StopFunction = int (*)(int, int);
  auto start = reinterpret_cast<StartFunction>(dlsym(library, "cdrtcStartPlayer"));
  auto stop = reinterpret_cast<StopFunction>(dlsym(library, "cdrtcStopPlayer"));
  int audio = -1;
  int video = -1;
  ASSERT_EQ(start(0, 500, "", 0, 0, 0, &audio, &video, nullptr, 1), 0);
  EXPECT_GE(audio, 0);
  EXPECT_GE(video, 0);
  EXPECT_NE(audio, video);
  EXPECT_EQ(stop(audio, video), 0);
  dlclose(library);
}

}  // namespace
