/*
 * Builds the fixed set of devices a process gets when no script file is named.
 */
#include "platform/dshow/device_script/device_script.h"

#include "platform/dshow/dshow_guids.h"

namespace dshow {

DeviceScript DefaultDeviceScript() {
  DeviceScript script;
  CameraScript camera;
  // The description stays unset, so the property bag answers E_INVALIDARG for it.
  camera.name = "Sorvetil USB Camera";
  camera.device_path =
      "\\\\?\\usb#vid_2bd9&pid_0011&mi_00#7&1a2b3c4d&0&0000#"
      "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  // Subtype, width, height, lowest and highest frame rate, video_info2: at 1280x720 YUY2 reaches
  // 10 frames a second, MJPG 30.
  camera.capabilities = {
      {MEDIASUBTYPE_YUY2, 640, 480, 5, 30, false},
      {MEDIASUBTYPE_YUY2, 1280, 720, 5, 10, false},
      {MEDIASUBTYPE_MJPG, 1280, 720, 5, 30, false},
      {MEDIASUBTYPE_MJPG, 640, 480, 5, 30, false},
  };
  script.cameras.push_back(camera);

  MicrophoneScript microphone;
  microphone.name = "Sorvetil Microphone";
  microphone.description = "Sorvetil Microphone";
  // Channels, sample rate, bits.
  microphone.capabilities = {{2, 44100, 16}, {2, 48000, 16}, {1, 48000, 16}};
  script.microphones.push_back(microphone);

  SpeakerScript speaker;
  speaker.id = "{0.0.0.00000000}.{5b6f0a2e-44c1-4c4e-9d0e-3f2a6c1b7d01}";
  speaker.name = "Sorvetil Speakers";
  script.speakers.push_back(speaker);
  script.default_speaker = speaker.id;
  return script;
}

}  // namespace dshow
