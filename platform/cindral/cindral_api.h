// The outside audio/video engine's C interface, as far as this system uses it. The engine
// library links the publish-side functions at load time; the player looks the playback
// functions up by name after loading the library from the program's folder, and the service's
// RTP-road encoders do the same with the encoder functions and the frame-rate controller.
//
// Our stand-in, libcindral.so, builds the functions declared here. Channel ids are ints, -1
// meaning none.
#ifndef PLATFORM_CINDRAL_CINDRAL_API_H_
#define PLATFORM_CINDRAL_CINDRAL_API_H_

#include <stdarg.h>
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
// Counts one encoded frame of `size` bytes that is being sent, captured at `timestamp_ms` (ms,
// may wrap): the capture times set the pace at which the controller's bucket drains.
CINDRAL_EXPORT void cdrtcFpsUpdateEncodedData(CdrtcFpsHandle handle, int size,
                                              uint32_t timestamp_ms, uint8_t key_frame);
// A new send estimate of the network: the rate the video is paced to from now on.
CINDRAL_EXPORT void cdrtcFpsUpdateTargetRates(CdrtcFpsHandle handle, uint32_t estimate_bps,
                                              uint8_t fraction_lost, int64_t rtt_ms);
// Whether the next video frame should be dropped to keep to the target rate.
CINDRAL_EXPORT bool cdrtcFpsDropFrame(CdrtcFpsHandle handle);
// Frames counted by cdrtcFpsUpdateEncodedData during the last second of capture time.
CINDRAL_EXPORT int cdrtcFpsSendFrameRate(CdrtcFpsHandle handle);
// The bits per second counted by cdrtcFpsUpdateEncodedData over the same second.
CINDRAL_EXPORT int cdrtcFpsSendBitRate(CdrtcFpsHandle handle);
// A null handle is ignored.
CINDRAL_EXPORT void cdrtcFpsDestroy(CdrtcFpsHandle handle);

// ---- Encoders of a publisher ----
//
// A codec is made from a JSON text {"codecParams": {...}} whose members are decimal numbers
// written as strings. Video reads "width", "height" (even, 16 to 4096), "frame_rate" (1 to 120),
// "gop_size" (1 to 1000 pictures between key pictures), "video_bits_rate", "max_bits_rate"
// (bit/s), "video_codec_id" ("28", H.264 in the older numbering of the codec ids) and "preset"
// (an x264 preset name). Audio reads "audio_codec_id" ("86018", AAC), "in_sample_rate" (equal
// to "out_sample_rate"), "in_channel_count" (1 to 8), "audio_bits_rate" (bit/s) and
// "frame_size" ("2048" samples per channel). Other members are taken and not used. A codec is
// used from one thread at a time.
typedef struct CdrtcCodec* CdrtcCodecHandle;

enum {
  CDRTC_CODEC_ENCODE = 1,  // the only direction this engine offers
  CDRTC_MEDIA_VIDEO = 0,
  CDRTC_MEDIA_AUDIO = 1,
};

// Frame types that cdrtcFFCodecProcess writes.
enum {
  CDRTC_FRAME_NONE = 0,   // nothing came out
  CDRTC_FRAME_AUDIO = 1,  // one raw AAC-LC frame
  CDRTC_FRAME_KEY = 6,    // an IDR picture, with its SPS and PPS in front
  CDRTC_FRAME_DELTA = 7,  // a picture predicted from earlier ones
};

// Null when the direction or medium is not one of the above or the text cannot be parsed into
// a codec this engine can make. The reserved values are taken and not used.
CINDRAL_EXPORT CdrtcCodecHandle cdrtcFFCreateCodec(int direction, int media_type, int reserved1,
                                                   const char* codec_params, int reserved2,
                                                   int reserved3);
// A null handle is ignored.
CINDRAL_EXPORT void cdrtcFFDeleteCodec(CdrtcCodecHandle codec);
// Encodes one input and writes the result to *output, never more than `capacity` bytes.
//   video: `input` is an array of the three plane pointers of a tightly packed I420 picture of
//          the codec's size, `input_size` width x height x 3 / 2; the result is one picture in
//          Annex B form (start codes), SPS and PPS in front of every IDR picture.
//   audio: `input` points to 2048 interleaved sample frames of little-endian signed 16-, 24- or
//          32-bit PCM at the codec's rate and channel count (the sample size follows from
//          `input_size`); the result is exactly one raw AAC-LC frame, mono at half the rate.
//          AAC delays the sound by the length of two frames.
// Returns the bytes written, 0 when nothing came out, -1 for bad arguments, an input that does
// not fit the codec, a result larger than `capacity` or an encoder failure.
CINDRAL_EXPORT int cdrtcFFCodecProcess(CdrtcCodecHandle codec, const void* input, int input_size,
                                       uint8_t** output, int capacity, int* frame_type);

// ---- Player settings ----

// Selects the audio output device by name (at most 255 characters kept); 0, or -1 for a null
// or empty name.
CINDRAL_EXPORT int cdrtcSetAudioDev(const char* device_name);
// The NACK mode of the players started after the call.
CINDRAL_EXPORT void cdrtcSetWebrtcNackMode(uint8_t webrtc_nack_mode);

// ---- Playback ----
//
// A player is one audio and one video decode channel. The host feeds each channel the RTP
// packets of its medium (H.264 with payload type 96, raw AAC frames with 97, both behind the
// engine's header extension); the channels put them back in order, decode them on threads of
// their own and call the registered callbacks from those threads, with the user value given
// to cdrtcStartPlayer. No callback of a channel runs after cdrtcStopPlayer returned for it.
//
// Sound goes to the output chosen by the environment variable SORVETIL_CINDRAL_AUDIO_SINK:
// "null" or unset throws it away, any other value is the path of a WAV file that every
// starting audio channel writes anew.

// Notifications (type, a, b), from the channels' threads:
//   1200 a picture was shown          1201 a frame was lost (a: 1 for a key frame)
//   1202 the decoder failed           1203 picture size (a: width, b: height)
//   1204 play-delay sample (a: the sender's wall clock in ms modulo 100,000,000 carried by
//        the shown frame, b: ms between that packet's arrival and the picture)
//   1205 key-frame size (a: bytes)    1206 first audio frame
//   1208 first picture shown while a window is set
//   1209 video packets too late for the reorder buffer (a: count, b: their lateness in ms)
//   1210 audio stutter (a: ms of silence, b: packets held | sequence interval << 16)
//   1211 audio packets dropped (a: count)
typedef void (*CdrtcNotifyCallback)(void* user, int type, int a, int b);
// Tightly packed I420: planes[0] width x height, planes[1] and planes[2] each
// ((width + 1) / 2) x ((height + 1) / 2). Valid only during the call.
typedef void (*CdrtcRawVideoCallback)(void* user, char** planes, int width, int height);
typedef void (*CdrtcReportCallback)(void* user, const char* category, const char* json);
// Takes the host's log levels (6 information, 7 warning, 8 error).
typedef void (*CdrtcLogCallback)(int level, const char* source_path, int line, const char* format,
                                 va_list args);

CINDRAL_EXPORT int cdrtcInit(void);
// Closes every channel still open.
CINDRAL_EXPORT int cdrtcUninit(void);

// Opens a player. `playout_delay_ms` bounds how long packets behind a gap wait for the missing
// ones. `mode`, `params`, the three reserved values and `decoder_hardware` are taken and not
// used: decoding is always done in software. Returns 0 with both ids written, or -1 with both
// ids -1.
CINDRAL_EXPORT int cdrtcStartPlayer(int mode, int playout_delay_ms, const char* params,
                                    int reserved1, int reserved2, int reserved3, int* audio_id,
                                    int* video_id, void* user, uint8_t decoder_hardware);
// Closes both channels (either id may be -1) and returns once their threads ended.
CINDRAL_EXPORT int cdrtcStopPlayer(int audio_id, int video_id);
// There is no window system: the window is kept only to tell when a picture is rendered into
// one (notification 1208). 0, or -1 for an unknown channel.
CINDRAL_EXPORT int cdrtcSetPlayerWindow(void* window, int video_id);
// The packet is copied before the call returns. 0, or -1 when refused (unknown channel, empty
// or oversized packet, channel queue full).
CINDRAL_EXPORT int cdrtcSetRtpData(const uint8_t* packet, int length, int channel_id);
// Checked and counted; 0, or -1 for an unknown channel or a malformed compound.
CINDRAL_EXPORT int cdrtcSetAudioRtcp(const uint8_t* packet, int length, int audio_id);
CINDRAL_EXPORT int cdrtcSetVideoRtcp(const uint8_t* packet, int length, int video_id);

CINDRAL_EXPORT void cdrtcRegisterNotifyCb(CdrtcNotifyCallback callback);
CINDRAL_EXPORT void cdrtcRegisterVideoRawdataCb(CdrtcRawVideoCallback callback);
// Kept; this engine has no statistics of its own to send.
CINDRAL_EXPORT void cdrtcRegistReportFunc(CdrtcReportCallback callback);
CINDRAL_EXPORT void cdrtcRegisterLogFunc(CdrtcLogCallback callback);

CINDRAL_EXPORT const char* cdrtcGetWebrtcGitVersion(void);
// Planes as the raw-video callback gives them. 0, or negative: -1 bad arguments, -2 the
// picture could not be compressed, -3 the file could not be written.
CINDRAL_EXPORT int cdrtcSaveFrameToJPEG(char** planes, int width, int height, const char* path);

// Writes up to `count` output names ("null", then the configured WAV path) and returns how many
// were written; -1 for bad arguments.
CINDRAL_EXPORT int cdrtcGetAudioDev(char (*names)[256], int count);
// The volume of an audio channel, 0.0 to 1.0 (1.0 at start). -1 for an unknown channel or,
// when setting, a value out of range.
CINDRAL_EXPORT int cdrtcGetVolume(int audio_id, float* volume);
CINDRAL_EXPORT int cdrtcSetVolume(int audio_id, float volume);
// Sound that arrives while paused is decoded and thrown away; the video goes on. -1 for an unknown
// audio channel.
CINDRAL_EXPORT int cdrtcPausePlayerAudio(int audio_id, int video_id);
CINDRAL_EXPORT int cdrtcResumePlayerAudio(int audio_id, int video_id);
// Pictures are handed out at their own size: nothing to stretch. Returns 0.
CINDRAL_EXPORT int cdrtcSetStretchMode(int video_id, int mode);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PLATFORM_CINDRAL_CINDRAL_API_H_
