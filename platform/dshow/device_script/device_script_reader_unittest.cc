/*
 * Feeds JSON device scripts to the parser and compares the resulting structs, or the error text,
 * with fixed expectations. One long script sets keys throughout the format, and small ones each
 * break a single rule. Most tests parse from memory; one goes through a temporary file to see what
 * the file reader logs when it is faulty or gone. Parsing reports through its return value and an
 * error string, while the file reader returns a script without devices and writes the reason to
 * the log. The built-in default script is checked last and also serves as the non-empty starting
 * value of the fault table.
 */
#include "platform/dshow/device_script/device_script_reader.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/dshow/dshow_guids.h"

namespace dshow {
namespace {

constexpr char kFullScript[] = R"({
  "cameras": [{
    "name": "Front", "description": "Front camera", "device_path": "\\\\?\\usb#vid_046d&pid_1",
    "capabilities": [
      {"subtype": "MJPG", "width": 1280, "height": 720, "min_fps": 5, "max_fps": 30,
       "connect_fails": true},
      {"subtype": "{12345678-9ABC-DEF0-1234-56789ABCDEF0}", "width": 3, "height": 5,
       "max_fps": 7, "video_info2": true}
    ],
    "caps_false_at": 1, "set_format_fails": true, "category": "wrong_size",
    "preview_pin_first": true, "interlaced": true,
    "face": {"x": 0.25, "y": 0.1, "width": 0.5, "height": 0.6},
    "unplug_after_frames": 40, "empty_sample_every": 3, "pointerless_sample_every": 5,
    "bind_fails": true, "frame_times": "/tmp/front.times"
  }, {"capabilities": []}],
  "microphones": [{
    "name": "Mic", "capabilities": [{"channels": 8, "sample_rate": 192000, "bits": 24}],
    "tone_hz": 440, "input_mixer": "failing", "mix_level": 0.25, "buffer_negotiation": false,
    "lost_sound": "/tmp/mic.lost"
  }],
  "speakers": [
    {"id": "spk-1", "name": "Speakers", "channels": 6, "sample_rate": 44100,
     "format": "pcm16", "extensible": false},
    {}
  ],
  "default_speaker": "spk-1",
  "effect_filter": true
})";

// Values differ from what absent keys would give wherever a default is known here, such as 6
// channels against the default 2, so a key that is silently ignored shows up as a wrong value.
TEST(DeviceScriptReaderTest, ReadsEveryKey) {
  DeviceScript script;
  std::string error;
  ASSERT_TRUE(ParseDeviceScript(kFullScript, &script, &error)) << error;
  ASSERT_EQ(script.cameras.size(), 2u);
  const CameraScript& camera = script.cameras[0];
  EXPECT_EQ(camera.name, "Front");
  EXPECT_EQ(camera.device_path, "\\\\?\\usb#vid_046d&pid_1");
  ASSERT_EQ(camera.capabilities.size(), 2u);
  EXPECT_EQ(camera.capabilities[0].subtype, MEDIASUBTYPE_MJPG);
  EXPECT_EQ(camera.capabilities[0].min_fps, 5);
  EXPECT_TRUE(camera.capabilities[0].connect_fails);
  EXPECT_FALSE(camera.capabilities[1].connect_fails);
  // A subtype may be a name or a GUID in braces. This one was given as a GUID, and turning it back
  // into text checks all of its fields and their byte order at once.
  EXPECT_EQ(com::GuidToString(camera.capabilities[1].subtype),
            "{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
  EXPECT_EQ(camera.capabilities[1].min_fps, 7);  // min_fps defaults to max_fps
  EXPECT_TRUE(camera.capabilities[1].video_info2);
  EXPECT_EQ(camera.caps_false_at, 1);
  EXPECT_TRUE(camera.set_format_fails);
  EXPECT_EQ(camera.category, PinCategoryAnswer::kWrongSize);
  EXPECT_TRUE(camera.preview_pin_first && camera.interlaced && camera.bind_fails);
  ASSERT_TRUE(camera.face.has_value());
  EXPECT_DOUBLE_EQ(camera.face->height, 0.6);
  EXPECT_EQ(camera.unplug_after_frames, 40);
  EXPECT_EQ(camera.empty_sample_every, 3);
  EXPECT_EQ(camera.pointerless_sample_every, 5);
  EXPECT_EQ(camera.frame_times, "/tmp/front.times");
  // The name is optional: a camera without the key keeps "no name", which differs from an empty
  // one.
  EXPECT_FALSE(script.cameras[1].name.has_value());

  // at() throws on an empty list, so a missing entry fails this test instead of reading past the
  // end.
  const MicrophoneScript& microphone = script.microphones.at(0);
  EXPECT_EQ(microphone.capabilities.at(0).channels, 8);
  EXPECT_EQ(microphone.capabilities.at(0).bits, 24);
  EXPECT_EQ(microphone.tone_hz, 440);
  EXPECT_EQ(microphone.input_mixer, InputMixerScript::kFailing);
  EXPECT_DOUBLE_EQ(microphone.mix_level, 0.25);
  EXPECT_FALSE(microphone.buffer_negotiation);
  EXPECT_EQ(microphone.lost_sound, "/tmp/mic.lost");

  ASSERT_EQ(script.speakers.size(), 2u);
  EXPECT_EQ(script.speakers[0].format, SampleFormatScript::kPcm16);
  EXPECT_FALSE(script.speakers[0].extensible);
  // The speaker at index 1 gave no id, so it got a generated one that ends in its position counted
  // from one, here 2.
  EXPECT_EQ(script.speakers[1].id, "{0.0.0.00000000}.{00000000-0000-0000-0000-000000000002}");
  EXPECT_EQ(script.speakers[1].channels, 2);
  EXPECT_EQ(script.default_speaker, "spk-1");
  EXPECT_TRUE(script.effect_filter);
}

// An absent key and an explicit null mean different things: absent picks the first speaker in the
// list, null leaves the default empty although a speaker exists. The same script object is parsed
// into three times, which also shows that a parse replaces the earlier content.
TEST(DeviceScriptReaderTest, DefaultSpeakerIsTheFirstUnlessNullSaysNone) {
  DeviceScript script;
  std::string error;
  ASSERT_TRUE(ParseDeviceScript(R"({"speakers": [{"id": "a"}, {"id": "b"}]})", &script, &error));
  EXPECT_EQ(script.default_speaker, "a");
  ASSERT_TRUE(ParseDeviceScript(R"({"speakers": [{"id": "a"}], "default_speaker": null})", &script,
                                &error));
  EXPECT_EQ(script.default_speaker, "");
  // The previous parse left speaker "a" in the object, so the empty lists below prove it was
  // dropped.
  ASSERT_TRUE(ParseDeviceScript("{}", &script, &error));
  EXPECT_TRUE(script.cameras.empty() && script.speakers.empty());
}

// Each row holds one faulty script and the start of the message it must produce. A message begins
// with the path to the key, with list positions counted from zero, as in
// cameras[0].capabilities[0].width.
TEST(DeviceScriptReaderTest, EveryFaultNamesItsKeyAndGivesNoDevice) {
  struct Case {
    const char* script;
    const char* error;
  };
  // Limits are tried from just outside: 0 and 4097 for sizes allowed from 1 to 4096, 7999 and
  // 192001 for sample rates from 8000 to 192000. In the row with min_fps 9 and max_fps 8 both
  // numbers are in range by themselves, so it reaches the check that compares the two. A repeated
  // key and text after the closing brace count as syntax errors.
  const Case cases[] = {
      {"{\"cameras\": [", "(syntax): "},
      {"", "(syntax): "},
      {"[]", "(top level): expected an object"},
      {R"({"cameras": [], "camera": []})", "camera: unknown key"},
      {R"({"cameras": {}})", "cameras: expected a list"},
      {R"({"cameras": [3]})", "cameras[0]: expected an object"},
      {R"({"cameras": [{"name": 5, "capabilities": []}]})", "cameras[0].name: expected a text"},
      {R"({"cameras": [{"frame_times": true, "capabilities": []}]})",
       "cameras[0].frame_times: expected a text"},
      {R"({"microphones": [{"lost_sound": 1, "capabilities": []}]})",
       "microphones[0].lost_sound: expected a text"},
      {R"({"cameras": [{}]})", "cameras[0].capabilities: missing"},
      {R"({"cameras": [{"capabilities": [{"subtype": "NV12", "width": 1, "height": 1,
           "max_fps": 1}]}]})",
       "cameras[0].capabilities[0].subtype: expected I420"},
      {R"({"cameras": [{"capabilities": [{"subtype": "I420", "width": 0, "height": 1,
           "max_fps": 1}]}]})",
       "cameras[0].capabilities[0].width: 0 is outside 1..4096"},
      {R"({"cameras": [{"capabilities": [{"subtype": "I420", "width": 1, "height": 4097,
           "max_fps": 1}]}]})",
       "cameras[0].capabilities[0].height: 4097 is outside 1..4096"},
      {R"({"cameras": [{"capabilities": [{"subtype": "I420", "width": 1.5, "height": 1,
           "max_fps": 1}]}]})",
       "cameras[0].capabilities[0].width: expected an integer"},
      {R"({"cameras": [{"capabilities": [{"subtype": "I420", "width": 1, "height": 1,
           "max_fps": 121}]}]})",
       "cameras[0].capabilities[0].max_fps: 121 is outside 1..120"},
      {R"({"cameras": [{"capabilities": [{"subtype": "I420", "width": 1, "height": 1,
           "min_fps": 0, "max_fps": 1}]}]})",
       "cameras[0].capabilities[0].min_fps: 0 is outside 1..120"},
      {R"({"cameras": [{"capabilities": [{"subtype": "I420", "width": 1, "height": 1,
           "min_fps": 9, "max_fps": 8}]}]})",
       "cameras[0].capabilities[0].min_fps: is above max_fps"},
      {R"({"cameras": [{"capabilities": [], "category": "side"}]})",
       "cameras[0].category: expected one of capture, missing, preview, wrong_size"},
      {R"({"cameras": [{"capabilities": [], "face": {"x": 2, "y": 0, "width": 1, "height": 1}}]})",
       "cameras[0].face.x: is outside 0..1"},
      {R"({"cameras": [{"capabilities": [], "interlaced": 1}]})",
       "cameras[0].interlaced: expected true or false"},
      {R"({"microphones": [{"capabilities": [{"channels": 9, "sample_rate": 8000, "bits": 16}]}]})",
       "microphones[0].capabilities[0].channels: 9 is outside 1..8"},
      {R"({"microphones": [{"capabilities": [{"channels": 0, "sample_rate": 8000, "bits": 16}]}]})",
       "microphones[0].capabilities[0].channels: 0 is outside 1..8"},
      {R"({"microphones": [{"capabilities": [{"channels": 1, "sample_rate": 7999, "bits": 16}]}]})",
       "microphones[0].capabilities[0].sample_rate: 7999 is outside 8000..192000"},
      {R"({"microphones": [{"capabilities": [{"channels": 1, "sample_rate": 192001,
           "bits": 16}]}]})",
       "microphones[0].capabilities[0].sample_rate: 192001 is outside 8000..192000"},
      {R"({"microphones": [{"capabilities": [{"channels": 1, "sample_rate": 8000, "bits": 12}]}]})",
       "microphones[0].capabilities[0].bits: expected 8, 16, 24 or 32"},
      {R"({"speakers": [{"channels": 9}]})", "speakers[0].channels: 9 is outside 1..8"},
      {R"({"speakers": [{"sample_rate": "48000"}]})",
       "speakers[0].sample_rate: expected an integer"},
      {R"({"speakers": [{"id": "a"}, {"id": "a"}]})", "speakers[1].id: is not unique"},
      {R"({"speakers": [{"id": "a"}], "default_speaker": "b"})",
       "default_speaker: expected null or the id of a speaker"},
      {R"({"cameras": [], "cameras": []})", "(syntax): "},
      {R"({"effect_filter": true} trailing)", "(syntax): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Starts from a script that has devices; with an empty one, the last check of the loop could
    // not tell a cleared result from an untouched one.
    DeviceScript script = DefaultDeviceScript();
    std::string error;
    EXPECT_FALSE(ParseDeviceScript(c.script, &script, &error));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It leaves the detail after "(syntax): " free.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    // The file reader puts this text into a single log line, so it must not contain a line break.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(script.cameras.empty() && script.microphones.empty() && script.speakers.empty());
  }
}

// Covers input that could exhaust the parser's stack or memory instead of breaking a rule about
// keys.
TEST(DeviceScriptReaderTest, DeepAndHugeInputsAreRefused) {
  DeviceScript script;
  std::string error;
  // The brackets balance and take 200000 bytes, below the size limit, so size is not what refuses
  // them. The parser has to return false here without overflowing the stack.
  EXPECT_FALSE(ParseDeviceScript(std::string(100000, '[') + std::string(100000, ']'), &script,
                                 &error));
  // Spaces inside a list are legal JSON, so nothing but the size is wrong. The padding alone
  // equals the limit and the 15 characters around it push the text over.
  std::string huge = "{\"cameras\": [" + std::string(kMaxDeviceScriptBytes, ' ') + "]}";
  EXPECT_FALSE(ParseDeviceScript(huge, &script, &error));
  EXPECT_EQ(error, "(file): larger than 1048576 bytes");
}

TEST(DeviceScriptReaderTest, AFaultyFileLogsOneLineWithFileAndKey) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const std::string path = folder.GetPath().value() + "/devices.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path) << R"({"cameras": [{"capabilities": [{"subtype": "YUY2", "width": 640,
      "height": 480, "max_fps": 500}]}]})";
  base::ScopedLogCapture log;
  const DeviceScript script = ReadDeviceScriptFile(path);
  EXPECT_TRUE(script.cameras.empty());
  // Exactly one line: a fault must not be reported a second time at another level.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].severity, logging::LOG_ERROR);
  EXPECT_EQ(log.lines()[0].text, "Device script " + path +
                                     ": cameras[0].capabilities[0].max_fps: 500 is outside "
                                     "1..120");
  // Nothing was written beside it.
  EXPECT_EQ(std::remove(path.c_str()), 0);
  // rmdir succeeds only on an empty folder, so this is the actual proof that reading left no other
  // file behind.
  EXPECT_EQ(rmdir(folder.GetPath().value().c_str()), 0);

  // The file was removed above, so the same path now exercises the unreadable case. A fresh
  // capture keeps its count apart from the first message.
  base::ScopedLogCapture missing_log;
  EXPECT_TRUE(ReadDeviceScriptFile(path).speakers.empty());
  EXPECT_EQ(missing_log.Count("Device script " + path + ": (file): cannot be read"), 1u);
}

// Pins down the devices a process gets without a script of its own. The default speaker must name
// an entry of the list, the same rule the parser enforces.
TEST(DeviceScriptReaderTest, DefaultsAreOneCameraMicrophoneAndSpeaker) {
  const DeviceScript script = DefaultDeviceScript();
  ASSERT_EQ(script.cameras.size(), 1u);
  ASSERT_EQ(script.microphones.size(), 1u);
  ASSERT_EQ(script.speakers.size(), 1u);
  EXPECT_EQ(script.default_speaker, script.speakers[0].id);
  EXPECT_FALSE(script.effect_filter);
  // The dereference relies on the default camera having a device path; the path must carry a USB
  // vendor part.
  EXPECT_NE(script.cameras[0].device_path->find("vid_"), std::string::npos);
}

}  // namespace
}  // namespace dshow
