// The outside audio/video engine's C interface, as far as this system uses it. The engine
// library links the publish-side functions at load time; the player looks the playback
// functions up by name after loading the library from the program's folder.
//
// Our stand-in, libcindral.so, builds the functions declared here. Channel ids are ints, -1
// meaning none.
#ifndef PLATFORM_CINDRAL_CINDRAL_API_H_
#define PLATFORM_CINDRAL_CINDRAL_API_H_

#include <stdbool.h>
#include <stdint.h>

#define CINDRAL_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// ---- Frame-rate control of a publisher ----

// One controller per publisher; the handle is valid until cdrtcFpsDestroy.
typedef struct CdrtcFpsController* CdrtcFpsHandle;

// A controller pacing video to `video_bitrate` bit/s until the first target update; 0 or less
// means no target is known yet, and nothing is dropped until one is.
CINDRAL_EXPORT CdrtcFpsHandle cdrtcFpsCreate(int video_bitrate);
// Counts one encoded frame of `size` bytes that is being sent.
CINDRAL_EXPORT void cdrtcFpsUpdateEncodedData(CdrtcFpsHandle handle, int size,
                                              uint32_t timestamp_ms, uint8_t key_frame);
// A new send estimate of the network: the rate the video is paced to from now on.
CINDRAL_EXPORT void cdrtcFpsUpdateTargetRates(CdrtcFpsHandle handle, uint32_t estimate_bps,
                                              uint8_t fraction_lost, int64_t rtt_ms);
// Whether the next video frame should be dropped to keep to the target rate.
CINDRAL_EXPORT bool cdrtcFpsDropFrame(CdrtcFpsHandle handle);
// Frames counted by cdrtcFpsUpdateEncodedData during the last second.
CINDRAL_EXPORT int cdrtcFpsSendFrameRate(CdrtcFpsHandle handle);
// A null handle is ignored.
CINDRAL_EXPORT void cdrtcFpsDestroy(CdrtcFpsHandle handle);

// ---- Player settings ----

// Selects the audio output device by name (at most 255 characters kept); 0, or -1 for a null
// or empty name.
CINDRAL_EXPORT int cdrtcSetAudioDev(const char* device_name);
// The NACK mode of the players started after the call.
CINDRAL_EXPORT void cdrtcSetWebrtcNackMode(uint8_t webrtc_nack_mode);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PLATFORM_CINDRAL_CINDRAL_API_H_
