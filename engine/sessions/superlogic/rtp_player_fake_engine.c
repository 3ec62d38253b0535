/* A stand-in for the outside engine library, for the player's loader tests only: every
 * playback name as a function that does nothing. Built twice, once whole and once with
 * LEAVE_OUT_SOME defined, which leaves out cdrtcSetAudioDev and cdrtcGetWebrtcGitVersion so
 * that the library loads but is incomplete. */
#include <stdarg.h>
#include <stdint.h>

/* The loader finds these functions by name at run time, so they must stay in the library's dynamic
   symbol table even if the build hides symbols by default. As this is C, the exported names are
   exactly the strings looked up, with no C++ mangling. */
#define FAKE_EXPORT __attribute__((visibility("default")))

FAKE_EXPORT int cdrtcInit(void) { return 0; }
FAKE_EXPORT int cdrtcUninit(void) { return 0; }
/* Writes through both id pointers, so a caller must pass valid ones. The loader test reads back 0
   for audio and 1 for video, which shows that its table calls into this library. */
FAKE_EXPORT int cdrtcStartPlayer(int mode, int delay, const char* params, int r1, int r2, int r3,
                                 int* audio_id, int* video_id, void* user, uint8_t hardware) {
  (void)mode, (void)delay, (void)params, (void)r1, (void)r2, (void)r3, (void)user,
      (void)hardware;
  *audio_id = 0;
  *video_id = 1;
  return 0;
}
FAKE_EXPORT int cdrtcSetPlayerWindow(void* window, int video_id) {
  (void)window, (void)video_id;
  return 0;
}
FAKE_EXPORT int cdrtcStopPlayer(int audio_id, int video_id) {
  (void)audio_id, (void)video_id;
  return 0;
}
FAKE_EXPORT int cdrtcSetRtpData(const uint8_t* packet, int length, int id) {
  (void)packet, (void)length, (void)id;
  return 0;
}
FAKE_EXPORT int cdrtcSetVideoRtcp(const uint8_t* packet, int length, int id) {
  (void)packet, (void)length, (void)id;
  return 0;
}
FAKE_EXPORT int cdrtcSetAudioRtcp(const uint8_t* packet, int length, int id) {
  (void)packet, (void)length, (void)id;
  return 0;
}
/* Reports zero devices and leaves `names` untouched. */
FAKE_EXPORT int cdrtcGetAudioDev(char (*names)[256], int count) {
  (void)names, (void)count;
  return 0;
}
#ifndef LEAVE_OUT_SOME
/* When this is left out, cdrtcGetWebrtcGitVersion is absent too, yet the loader test expects this
   name as the missing one: it comes earlier in the lookup order. */
FAKE_EXPORT int cdrtcSetAudioDev(const char* name) {
  (void)name;
  return 0;
}
#endif
/* `volume` must point to a float, since the result is delivered there and the return value is just
   a status. */
FAKE_EXPORT int cdrtcGetVolume(int id, float* volume) {
  (void)id;
  *volume = 0.5f;
  return 0;
}
FAKE_EXPORT int cdrtcSetVolume(int id, float volume) {
  (void)id, (void)volume;
  return 0;
}
FAKE_EXPORT int cdrtcSetStretchMode(int id, int mode) {
  (void)id, (void)mode;
  return 0;
}
FAKE_EXPORT void cdrtcRegisterNotifyCb(void (*callback)(void*, int, int, int)) { (void)callback; }
FAKE_EXPORT void cdrtcRegisterVideoRawdataCb(void (*callback)(void*, char**, int, int)) {
  (void)callback;
}
FAKE_EXPORT void cdrtcRegistReportFunc(void (*callback)(void*, const char*, const char*)) {
  (void)callback;
}
FAKE_EXPORT void cdrtcRegisterLogFunc(void (*callback)(int, const char*, int, const char*,
                                                       va_list)) {
  (void)callback;
}
FAKE_EXPORT int cdrtcSaveFrameToJPEG(char** planes, int width, int height, const char* path) {
  (void)planes, (void)width, (void)height, (void)path;
  return 0;
}
FAKE_EXPORT int cdrtcPausePlayerAudio(int audio_id, int video_id) {
  (void)audio_id, (void)video_id;
  return 0;
}
FAKE_EXPORT int cdrtcResumePlayerAudio(int audio_id, int video_id) {
  (void)audio_id, (void)video_id;
  return 0;
}
FAKE_EXPORT void cdrtcSetWebrtcNackMode(uint8_t mode) { (void)mode; }
#ifndef LEAVE_OUT_SOME
/* The string is a literal, so the caller may keep the pointer while the library stays loaded. The
   loader test compares its text after a full load. */
FAKE_EXPORT const char* cdrtcGetWebrtcGitVersion(void) { return "fake-engine"; }
#endif
