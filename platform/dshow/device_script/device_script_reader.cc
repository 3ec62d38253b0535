/*
 * Turns JSON text into a DeviceScript, or into an empty script and one error line.
 * ProcessDeviceScript reads the file once, ParseDeviceScript bounds and parses the text, and
 * ReadScript walks the tree with one ObjectReader per JSON object. The nested readers share a
 * single Fault: the first check that fails fills it, and false then travels up through the callers
 * to ParseDeviceScript, which clears the half-filled script. Members absent from the JSON keep the
 * defaults of the script structs.
 */
#include "platform/dshow/device_script/device_script_reader.h"

#include <cstdio>
#include <exception>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "base/logging.h"
#include "json/json.h"
#include "platform/dshow/dshow_guids.h"

namespace dshow {

namespace {

// The first fault found, with the key it was found at.
struct Fault {
  std::string key;
  std::string what;
};

// Reads one JSON object's members, checking each against what the script allows. Every
// reading function answers false after recording a fault; the caller stops there.
class ObjectReader {
 public:
  // Keeps a reference to the object, so the JSON tree must outlive the reader. An empty path marks
  // the top level; nested readers get the same fault pointer.
  ObjectReader(const Json::Value& object, std::string path, Fault* fault)
      : object_(object), path_(std::move(path)), fault_(fault) {}

  // Fails on a member that is not in `known`.
  bool OnlyKnownKeys(std::initializer_list<const char*> known) {
    const std::set<std::string> allowed(known.begin(), known.end());
    for (const std::string& name : object_.getMemberNames())
      if (!allowed.count(name)) return Fail(KeyOf(name), "unknown key");
    return true;
  }

  // A member whose value is null counts as present, so the typed readers refuse it instead of
  // falling back to the default.
  bool Has(const char* name) const { return object_.isMember(name); }

  // An absent member succeeds and leaves *out alone, so the caller sets the default beforehand.
  // Both bounds are inclusive.
  bool Integer(const char* name, int min, int max, int* out) {
    if (!Has(name)) return true;
    const Json::Value& value = object_[name];
    // jsoncpp also takes a real with a whole value here: 640.0 passes, 640.5 and 3000000000 do
    // not.
    if (!value.isInt()) return Fail(KeyOf(name), "expected an integer");
    const int number = value.asInt();
    if (number < min || number > max)
      return Fail(KeyOf(name), std::to_string(number) + " is outside " + std::to_string(min) +
                                   ".." + std::to_string(max));
    *out = number;
    return true;
  }

  bool RequiredInteger(const char* name, int min, int max, int* out) {
    if (!Has(name)) return Fail(KeyOf(name), "missing");
    return Integer(name, min, max, out);
  }

  // Unlike Boolean and Text, this one demands the member; callers with an optional fraction ask
  // Has first.
  bool Fraction(const char* name, double* out) {
    if (!Has(name)) return Fail(KeyOf(name), "missing");
    const Json::Value& value = object_[name];
    if (!value.isNumeric()) return Fail(KeyOf(name), "expected a number");
    const double number = value.asDouble();
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(number >= 0.0 && number <= 1.0)) return Fail(KeyOf(name), "is outside 0..1");
    *out = number;
    return true;
  }

  bool Boolean(const char* name, bool* out) {
    if (!Has(name)) return true;
    const Json::Value& value = object_[name];
    if (!value.isBool()) return Fail(KeyOf(name), "expected true or false");
    *out = value.asBool();
    return true;
  }

  bool Text(const char* name, std::optional<std::string>* out) {
    if (!Has(name)) return true;
    const Json::Value& value = object_[name];
    if (!value.isString()) return Fail(KeyOf(name), "expected a text");
    *out = value.asString();
    return true;
  }

  // One of the names of `choices`, as its value.
  template <class T>
  bool Choice(const char* name, const std::map<std::string, T>& choices, T* out) {
    if (!Has(name)) return true;
    const Json::Value& value = object_[name];
    // A value that is not a string takes the same path as an unknown name. The lookup is
    // case-sensitive.
    auto found = value.isString() ? choices.find(value.asString()) : choices.end();
    if (found == choices.end()) {
      std::string names;
      // The map's order makes the list alphabetical, for example "capture, missing, preview,
      // wrong_size".
      for (const auto& choice : choices) names += (names.empty() ? "" : ", ") + choice.first;
      return Fail(KeyOf(name), "expected one of " + names);
    }
    *out = found->second;
    return true;
  }

  // Calls `read` with a reader for every object of the array member.
  bool Array(const char* name, bool required,
             const std::function<bool(ObjectReader&)>& read) {
    // `required` concerns only the member's presence: an empty list passes either way, with `read`
    // never called.
    if (!Has(name)) return required ? Fail(KeyOf(name), "missing") : true;
    const Json::Value& value = object_[name];
    if (!value.isArray()) return Fail(KeyOf(name), "expected a list");
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      // The element's path becomes the prefix for its members: the second camera is "cameras[1]",
      // its width key in the first capability "cameras[1].capabilities[0].width".
      const std::string key = KeyOf(name) + "[" + std::to_string(i) + "]";
      if (!value[i].isObject()) return Fail(key, "expected an object");
      ObjectReader element(value[i], key, fault_);
      // The callback has already recorded its fault, so nothing is added here.
      if (!read(element)) return false;
    }
    return true;
  }

  bool Object(const char* name, const std::function<bool(ObjectReader&)>& read) {
    // For an absent member jsoncpp's const lookup yields a null value, which then fails as
    // "expected an object". An optional object therefore needs a Has check before the call.
    const Json::Value& value = object_[name];
    if (!value.isObject()) return Fail(KeyOf(name), "expected an object");
    ObjectReader member(value, KeyOf(name), fault_);
    return read(member);
  }

  const Json::Value& value(const char* name) const { return object_[name]; }
  std::string KeyOf(const std::string& name) const {
    return path_.empty() ? name : path_ + "." + name;
  }
  // Returns false so that a check can record its fault and leave in one statement. It overwrites
  // what is there, so callers must stop after the first failure.
  bool Fail(const std::string& key, const std::string& what) {
    *fault_ = {key, what};
    return false;
  }

 private:
  const Json::Value& object_;
  const std::string path_;
  Fault* fault_;
};

// Reads the registry form in braces. Its 38 characters are 32 hex digits, 4 hyphens and 2 braces.
// *guid is written only on success.
bool ParseGuid(const std::string& text, GUID* guid) {
  unsigned data1, data2, data3, b[8];
  char tail;
  // Eleven conversions are the eleven number fields. A twelfth, into `tail`, would mean that text
  // follows the closing brace.
  if (text.size() != 38 ||
      std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &data1, &data2,
                  &data3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail) != 11)
    return false;
  guid->Data1 = data1;
  guid->Data2 = static_cast<WORD>(data2);
  guid->Data3 = static_cast<WORD>(data3);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<BYTE>(b[i]);
  return true;
}

// Tries the short names first and the GUID form second, so a subtype without a name here can still
// be scripted.
bool ReadSubtype(ObjectReader& reader, GUID* subtype) {
  static const std::map<std::string, GUID> kNamed = {
      {"I420", MEDIASUBTYPE_I420}, {"IYUV", MEDIASUBTYPE_IYUV},   {"YUY2", MEDIASUBTYPE_YUY2},
      {"UYVY", MEDIASUBTYPE_UYVY}, {"HDYC", MEDIASUBTYPE_HDYC},   {"RGB24", MEDIASUBTYPE_RGB24},
      {"ARGB32", MEDIASUBTYPE_ARGB32}, {"MJPG", MEDIASUBTYPE_MJPG}, {"H264", MEDIASUBTYPE_H264},
  };
  if (!reader.Has("subtype")) return reader.Fail(reader.KeyOf("subtype"), "missing");
  const Json::Value& value = reader.value("subtype");
  if (value.isString()) {
    auto found = kNamed.find(value.asString());
    if (found != kNamed.end()) {
      *subtype = found->second;
      return true;
    }
    if (ParseGuid(value.asString(), subtype)) return true;
  }
  return reader.Fail(reader.KeyOf("subtype"),
                     "expected I420, IYUV, YUY2, UYVY, HDYC, RGB24, ARGB32, MJPG, H264 or a "
                     "GUID in braces");
}

// The header states these limits and the fuzzer aborts when an accepted script exceeds them, so
// all three places must change together.
constexpr int kMaxSize = 4096;
constexpr int kMaxFps = 120;

// Shared by cameras and microphones. The map is built on the first call.
const std::map<std::string, PinCategoryAnswer>& CategoryChoices() {
  static const std::map<std::string, PinCategoryAnswer> choices = {
      {"capture", PinCategoryAnswer::kCapture},
      {"preview", PinCategoryAnswer::kPreview},
      {"missing", PinCategoryAnswer::kMissing},
      {"wrong_size", PinCategoryAnswer::kWrongSize},
  };
  return choices;
}

// Fills *camera in place and stops at the first fault, leaving it partly filled; ParseDeviceScript
// discards the whole script then. A new key needs both an entry in the known list and a read
// below.
bool ReadCamera(ObjectReader& reader, CameraScript* camera) {
  if (!reader.OnlyKnownKeys({"name", "description", "device_path", "capabilities",
                             "caps_false_at", "set_format_fails", "category",
                             "preview_pin_first", "interlaced", "face", "unplug_after_frames",
                             "empty_sample_every", "pointerless_sample_every", "bind_fails",
                             "frame_times"}))
    return false;
  if (!reader.Text("name", &camera->name) || !reader.Text("description", &camera->description) ||
      !reader.Text("device_path", &camera->device_path) ||
      !reader.Text("frame_times", &camera->frame_times))
    return false;
  if (!reader.Array("capabilities", true, [camera](ObjectReader& element) {
        VideoCapabilityScript capability;
        if (!element.OnlyKnownKeys(
                {"subtype", "width", "height", "min_fps", "max_fps", "video_info2",
                 "connect_fails"}) ||
            !ReadSubtype(element, &capability.subtype) ||
            !element.RequiredInteger("width", 1, kMaxSize, &capability.width) ||
            !element.RequiredInteger("height", 1, kMaxSize, &capability.height) ||
            !element.RequiredInteger("max_fps", 1, kMaxFps, &capability.max_fps))
          return false;
        // Set before the optional read, so max_fps 30 alone means 30..30, while an added min_fps
        // of 5 gives 5..30.
        capability.min_fps = capability.max_fps;
        if (!element.Integer("min_fps", 1, kMaxFps, &capability.min_fps) ||
            !element.Boolean("video_info2", &capability.video_info2) ||
            !element.Boolean("connect_fails", &capability.connect_fails))
          return false;
        // The separate range checks allow min_fps 60 with max_fps 30; only this comparison refuses
        // the pair.
        if (capability.min_fps > capability.max_fps)
          return element.Fail(element.KeyOf("min_fps"), "is above max_fps");
        camera->capabilities.push_back(capability);
        return true;
      }))
    return false;
  // The lower bounds shut out the defaults: caps_false_at is -1 and the three frame counts are 0
  // only when their keys are left out.
  if (!reader.Integer("caps_false_at", 0, 1 << 20, &camera->caps_false_at) ||
      !reader.Boolean("set_format_fails", &camera->set_format_fails) ||
      !reader.Choice("category", CategoryChoices(), &camera->category) ||
      !reader.Boolean("preview_pin_first", &camera->preview_pin_first) ||
      !reader.Boolean("interlaced", &camera->interlaced) ||
      !reader.Integer("unplug_after_frames", 1, 1 << 30, &camera->unplug_after_frames) ||
      !reader.Integer("empty_sample_every", 1, 1 << 30, &camera->empty_sample_every) ||
      !reader.Integer("pointerless_sample_every", 1, 1 << 30, &camera->pointerless_sample_every) ||
      !reader.Boolean("bind_fails", &camera->bind_fails))
    return false;
  // Read into a local and stored only when complete, so camera->face either stays empty or has all
  // four fractions.
  if (reader.Has("face")) {
    RegionScript face;
    if (!reader.Object("face", [&face](ObjectReader& region) {
          return region.OnlyKnownKeys({"x", "y", "width", "height"}) &&
                 region.Fraction("x", &face.x) && region.Fraction("y", &face.y) &&
                 region.Fraction("width", &face.width) && region.Fraction("height", &face.height);
        }))
      return false;
    camera->face = face;
  }
  return true;
}

// Follows the same pattern as ReadCamera: known keys, texts, the required list of capabilities,
// then the optional settings.
bool ReadMicrophone(ObjectReader& reader, MicrophoneScript* microphone) {
  static const std::map<std::string, InputMixerScript> kMixers = {
      {"present", InputMixerScript::kPresent},
      {"absent", InputMixerScript::kAbsent},
      {"failing", InputMixerScript::kFailing},
  };
  if (!reader.OnlyKnownKeys({"name", "description", "device_path", "capabilities",
                             "caps_false_at", "set_format_fails", "category", "tone_hz",
                             "input_mixer", "mix_level", "buffer_negotiation", "bind_fails",
                             "lost_sound"}))
    return false;
  if (!reader.Text("name", &microphone->name) ||
      !reader.Text("description", &microphone->description) ||
      !reader.Text("device_path", &microphone->device_path) ||
      !reader.Text("lost_sound", &microphone->lost_sound))
    return false;
  if (!reader.Array("capabilities", true, [microphone](ObjectReader& element) {
        AudioCapabilityScript capability;
        if (!element.OnlyKnownKeys({"channels", "sample_rate", "bits"}) ||
            !element.RequiredInteger("channels", 1, 8, &capability.channels) ||
            !element.RequiredInteger("sample_rate", 8000, 192000, &capability.sample_rate) ||
            !element.RequiredInteger("bits", 8, 32, &capability.bits))
          return false;
        // The range 8..32 still lets 12 or 20 through; the remainder leaves whole bytes only.
        if (capability.bits % 8 != 0)
          return element.Fail(element.KeyOf("bits"), "expected 8, 16, 24 or 32");
        microphone->capabilities.push_back(capability);
        return true;
      }))
    return false;
  // Fraction would report an absent key as missing; the Has check keeps the default of 0.8
  // instead.
  if (reader.Has("mix_level") && !reader.Fraction("mix_level", &microphone->mix_level))
    return false;
  return reader.Integer("caps_false_at", 0, 1 << 20, &microphone->caps_false_at) &&
         reader.Boolean("set_format_fails", &microphone->set_format_fails) &&
         reader.Choice("category", CategoryChoices(), &microphone->category) &&
         reader.Integer("tone_hz", 1, 20000, &microphone->tone_hz) &&
         reader.Choice("input_mixer", kMixers, &microphone->input_mixer) &&
         reader.Boolean("buffer_negotiation", &microphone->buffer_negotiation) &&
         reader.Boolean("bind_fails", &microphone->bind_fails);
}

// `index` is the speaker's place in the list and serves only to make up an id when the script
// gives none.
bool ReadSpeaker(ObjectReader& reader, size_t index, SpeakerScript* speaker) {
  static const std::map<std::string, SampleFormatScript> kFormats = {
      {"float", SampleFormatScript::kFloat},
      {"pcm16", SampleFormatScript::kPcm16},
  };
  if (!reader.OnlyKnownKeys({"id", "name", "channels", "sample_rate", "format", "extensible"}))
    return false;
  std::optional<std::string> id;
  if (!reader.Text("id", &id) || !reader.Text("name", &speaker->name)) return false;
  char generated[64];
  // Counts from 1 in hexadecimal: index 0 ends in 000000000001, index 15 in 000000000010. The id
  // depends on the position, so moving a speaker in the list changes it.
  std::snprintf(generated, sizeof(generated),
                "{0.0.0.00000000}.{00000000-0000-0000-0000-%012zx}", index + 1);
  speaker->id = id ? *id : generated;
  // Only an id written as "" gets here. An empty default_speaker means there is none, so such a
  // speaker could not be told from no default.
  if (speaker->id.empty()) return reader.Fail(reader.KeyOf("id"), "is empty");
  return reader.Integer("channels", 1, 8, &speaker->channels) &&
         reader.Integer("sample_rate", 8000, 192000, &speaker->sample_rate) &&
         reader.Choice("format", kFormats, &speaker->format) &&
         reader.Boolean("extensible", &speaker->extensible);
}

// Reads the three lists first, because default_speaker can be checked only against the finished
// set of speaker ids.
bool ReadScript(const Json::Value& root, DeviceScript* script, Fault* fault) {
  if (!root.isObject()) {
    *fault = {"(top level)", "expected an object"};
    return false;
  }
  ObjectReader reader(root, "", fault);
  if (!reader.OnlyKnownKeys(
          {"cameras", "microphones", "speakers", "default_speaker", "effect_filter"}))
    return false;
  if (!reader.Array("cameras", false, [script](ObjectReader& element) {
        // The element is added before it is read, so the pointer to back() stays valid: nothing
        // else is appended to this list during the read.
        script->cameras.emplace_back();
        return ReadCamera(element, &script->cameras.back());
      }) ||
      !reader.Array("microphones", false, [script](ObjectReader& element) {
        script->microphones.emplace_back();
        return ReadMicrophone(element, &script->microphones.back());
      }) ||
      !reader.Array("speakers", false, [script](ObjectReader& element) {
        script->speakers.emplace_back();
        return ReadSpeaker(element, script->speakers.size() - 1, &script->speakers.back());
      }) ||
      !reader.Boolean("effect_filter", &script->effect_filter))
    return false;
  // Generated ids take part as well, so a written id equal to a generated one is refused. The
  // fault names the later of the two speakers.
  std::set<std::string> ids;
  for (size_t i = 0; i < script->speakers.size(); ++i) {
    if (!ids.insert(script->speakers[i].id).second)
      return reader.Fail("speakers[" + std::to_string(i) + "].id", "is not unique");
  }
  // Without the key the first speaker is the default; null says there is none.
  if (!reader.Has("default_speaker")) {
    if (!script->speakers.empty()) script->default_speaker = script->speakers.front().id;
    return true;
  }
  const Json::Value& chosen = reader.value("default_speaker");
  if (chosen.isNull()) return true;
  // An empty text is refused too, since ReadSpeaker lets no empty id into the set.
  if (!chosen.isString() || !ids.count(chosen.asString()))
    return reader.Fail("default_speaker", "expected null or the id of a speaker");
  script->default_speaker = chosen.asString();
  return true;
}

// jsoncpp's messages run over several lines; this keeps the error to a single log line and drops
// the blanks left at the end.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

bool ParseDeviceScript(std::string_view json, DeviceScript* script, std::string* error) {
  *script = DeviceScript();
  // Checked before parsing, so the size of the input bounds the parser's work.
  if (json.size() > kMaxDeviceScriptBytes) {
    *error = "(file): larger than " + std::to_string(kMaxDeviceScriptBytes) + " bytes";
    return false;
  }
  Json::CharReaderBuilder builder;
  // strictMode writes a stack limit of its own, so the lower one must be set after it. Strict mode
  // also refuses comments, duplicate keys and text after the top-level value.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder.settings_["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string syntax;
  bool parsed = false;
  try {
    // Takes both ends of the text, so the view needs no terminating zero.
    parsed = reader->parse(json.data(), json.data() + json.size(), &root, &syntax);
  } catch (const std::exception& too_deep) {
    // jsoncpp throws when the nesting passes its stack limit.
    syntax = too_deep.what();
  }
  if (!parsed) {
    *error = "(syntax): " + OneLine(syntax);
    return false;
  }
  Fault fault;
  if (!ReadScript(root, script, &fault)) {
    *script = DeviceScript();
    *error = fault.key + ": " + fault.what;
    return false;
  }
  return true;
}

DeviceScript ReadDeviceScriptFile(const std::string& path) {
  DeviceScript script;
  std::string error;
  std::ifstream file(path, std::ios::binary);
  std::string text;
  if (!file) {
    error = "(file): cannot be read";
  } else {
    // One byte more than allowed: a larger file fills all 1048577 bytes and fails the size check
    // in ParseDeviceScript, instead of being cut to a length that passes.
    text.resize(kMaxDeviceScriptBytes + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early, which is the normal case; gcount tells how much arrived.
    text.resize(static_cast<size_t>(file.gcount()));
    if (ParseDeviceScript(text, &script, &error)) return script;
  }
  LOG(ERROR) << "Device script " << path << ": " << error;
  // A named but faulty script gives no devices rather than the default ones.
  return DeviceScript();
}

const DeviceScript& ProcessDeviceScript() {
  // Initialised once even when several threads make the first call; later changes to the variable
  // have no effect. The script is never deleted, so the reference holds until the process ends.
  static const DeviceScript* script = [] {
    const char* path = std::getenv(kDeviceScriptVariable);
    if (!path || !*path) return new DeviceScript(DefaultDeviceScript());
    return new DeviceScript(ReadDeviceScriptFile(path));
  }();
  return *script;
}

}  // namespace dshow
