/*
 * Runs MediaProfile over files written into a temporary folder and checks the sets it stores and
 * the copies it hands out. A test writes its XML or PNG files, calls Start to build and initialise
 * a profile, calls Reload with page settings as JSON, then reads the sets directly or through
 * Select. The local profile is kept apart from the media profile, so switches such as portrait
 * outlive a second Start unless a test resets it. Several tests are tables of cases; the one for
 * profile.xml compares every named field with a landscape baseline, so unintended changes show as
 * well.
 */
#include "service/content/media_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/test/fifo_readers.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/content/profile_xml_document.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/base/test/report_calls.h"
#include "testing/media_tools/outside_tool.h"

namespace content {
namespace {

// One program folder with its profile files and a local profile of its own (its settings file
// is absent unless a test writes one), so that tests never share the process-wide switches.
class MediaProfileTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
  void SetUp() override { ASSERT_TRUE(dir_.CreateUniqueTempDir()); }

  base::FilePath Folder() const { return dir_.GetPath(); }

  // The assertion returns from this helper alone: a failed write marks the test as failed, but the
  // test's next line still runs.
  void Write(const std::string& name, const std::string& contents) {
    ASSERT_TRUE(base::WriteFile(Folder().Append(name), contents));
  }
  void Remove(const std::string& name) { ASSERT_TRUE(base::DeleteFile(Folder().Append(name), false)); }

  // A new profile over the folder, initialised as at the plug-in's first message.
  MediaProfile& Start(int processors = 8) {
    // An existing local profile is kept, so a test can prepare its switches before Start, and a
    // second Start sees what the first one left.
    if (!local_profile_)
      local_profile_ = std::make_unique<media::LocalProfileImpl>(Folder().Append("settings.ini"));
    // The previous profile is destroyed here, and references returned by an earlier Start end with
    // it.
    profile_ = std::make_unique<MediaProfile>(Folder(), local_profile_.get(), processors);
    profile_->Initialize("{\"command\":1}");
    return *profile_;
  }

  // Needs a Start before it, since profile_ is null until then.
  media::MediaParams Select(const std::string& device) {
    media::MediaParams out;
    profile_->SelectHdMode(&out, device);
    return out;
  }

  // An opaque red PNG made by ffmpeg (a missing ffmpeg fails the test).
  void MakePng(const std::string& name, const std::string& size) {
    // Starts at a failing value, so a run that leaves the status unset does not pass the check
    // below.
    int status = -1;
    // The geq filter paints every pixel with red 255 and alpha 255, which lets a test check single
    // bytes of the decoded picture. One frame is written, in RGBA, and -y replaces a file of the
    // same name.
    sorvetil::media_tools::RunCapture(
        "ffmpeg -v error -y -f lavfi -i \"color=size=" + size +
            ":d=1,format=rgba,geq=r=255:g=0:b=0:a=255\" -frames:v 1 -pix_fmt rgba '" +
            Folder().Append(name).value() + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << "ffmpeg";
  }

  // Members are destroyed in reverse order: the profile goes first, while the local profile it
  // points to still exists, and the folder goes last.
  base::ScopedTempDir dir_;
  std::unique_ptr<media::LocalProfileImpl> local_profile_;
  std::unique_ptr<MediaProfile> profile_;
};

// Named fields of the profile, so that the table below can say which values a file changes.
double Field(const MediaProfile& p, const std::string& name) {
  // Built at the first call and kept for later ones. A name is a prefix, a dot and a field: g for
  // the general set, h for the HD set, a for the shared audio settings. The bare "face" is the
  // profile's own flag, which Reload copies from the general set. Booleans come out as 0 or 1.
  static const std::map<std::string, std::function<double(const MediaProfile&)>> kFields = [] {
    std::map<std::string, std::function<double(const MediaProfile&)>> f;
    for (const char* set : {"g", "h"}) {
      const bool hd = set[0] == 'h';
      // Captures hd by value because the stored functions outlive the loop. The written return
      // type matters too: without it the lambda would return a copy of the whole set at each call.
      auto params = [hd](const MediaProfile& m) -> const media::MediaParams& {
        return hd ? m.hd_params() : m.general_params();
      };
      const std::string s = set;
      f[s + ".width"] = [params](const MediaProfile& m) { return params(m).width; };
      f[s + ".height"] = [params](const MediaProfile& m) { return params(m).height; };
      f[s + ".limit"] = [params](const MediaProfile& m) { return params(m).limit_width; };
      f[s + ".fps"] = [params](const MediaProfile& m) { return params(m).frame_rate; };
      f[s + ".bitrate"] = [params](const MediaProfile& m) { return params(m).video_encode.bit_rate; };
      f[s + ".maxrate"] = [params](const MediaProfile& m) {
        return params(m).video_encode.max_bit_rate;
      };
      f[s + ".vbv"] = [params](const MediaProfile& m) { return params(m).video_encode.vbv_buffer_size; };
      f[s + ".qpmax"] = [params](const MediaProfile& m) { return params(m).video_encode.max_quantizer; };
      f[s + ".mode"] = [params](const MediaProfile& m) { return params(m).video_encode.encode_mode; };
      f[s + ".threads"] = [params](const MediaProfile& m) { return params(m).video_encode.threads; };
      f[s + ".preset"] = [params](const MediaProfile& m) { return params(m).video_encode.engine_preset; };
      f[s + ".x264"] = [params](const MediaProfile& m) { return params(m).video_encode.x264_preset; };
      f[s + ".deint"] = [params](const MediaProfile& m) { return params(m).deinterlace; };
      f[s + ".hddev"] = [params](const MediaProfile& m) { return params(m).hd_device; };
      f[s + ".face"] = [params](const MediaProfile& m) { return params(m).face_smoothing; };
      f[s + ".snd"] = [params](const MediaProfile& m) { return params(m).send_buffer_kib; };
      f[s + ".rcv"] = [params](const MediaProfile& m) { return params(m).receive_buffer_kib; };
      f[s + ".ip"] = [params](const MediaProfile& m) { return params(m).expected_ip.size(); };
      f[s + ".idc"] = [params](const MediaProfile& m) { return params(m).expected_idc.size(); };
    }
    f["a.gain"] = [](const MediaProfile& m) { return m.audio_settings().gain; };
    f["a.mixing"] = [](const MediaProfile& m) { return m.audio_settings().channel_mixing; };
    f["a.delay"] = [](const MediaProfile& m) { return m.audio_settings().audio_delay; };
    f["a.open"] = [](const MediaProfile& m) { return m.audio_settings().process_open; };
    f["a.again"] = [](const MediaProfile& m) { return m.audio_settings().audio_gain; };
    f["a.eq"] = [](const MediaProfile& m) { return m.audio_settings().equalizer_mode; };
    f["a.rate"] = [](const MediaProfile& m) { return m.audio_settings().audio_bit_rate; };
    f["a.norm"] = [](const MediaProfile& m) { return m.audio_settings().normalize; };
    f["a.regain"] = [](const MediaProfile& m) { return m.audio_settings().normalize_regain_volume; };
    f["face"] = [](const MediaProfile& m) { return m.face_smoothing(); };
    return f;
  }();
  auto found = kFields.find(name);
  // Fatal assertions cannot be used in a function that returns a value. An unknown name therefore
  // fails here without stopping, and the return below avoids dereferencing end().
  EXPECT_NE(found, kFields.end()) << name;
  return found == kFields.end() ? -12345 : found->second(p);
}

// What every landscape reload without profile.xml gives; a case lists only what differs.
const std::map<std::string, double> kLandscapeBase = {
    {"g.width", 1280}, {"g.height", 720}, {"g.limit", 1280}, {"g.fps", 30},     {"g.bitrate", 2000},
    {"g.maxrate", 2000}, {"g.vbv", 2000}, {"g.qpmax", 35},   {"g.mode", 1},     {"g.threads", 2},
    {"g.preset", 5},     {"g.x264", 4},   {"g.deint", 0},    {"g.hddev", 0},    {"g.face", 1},
    {"g.snd", 8},        {"g.rcv", 8},    {"g.ip", 0},       {"g.idc", 0},      {"h.width", 1280},
    {"h.height", 720},   {"h.limit", 1280}, {"h.fps", 30},   {"h.bitrate", 2000}, {"h.maxrate", 2000},
    {"h.vbv", 2000},     {"h.qpmax", 35}, {"h.mode", 1},     {"h.threads", 2},  {"h.preset", 5},
    {"h.x264", 4},       {"h.deint", 0},  {"h.hddev", 0},    {"h.face", 1},     {"h.snd", 8},
    {"h.rcv", 8},        {"h.ip", 0},     {"h.idc", 0},      {"a.gain", 1},     {"a.mixing", 0},
    {"a.delay", 0},      {"a.open", 0},   {"a.again", 1},    {"a.eq", 1},       {"a.rate", 128},
    {"a.norm", 1},       {"a.regain", 1}, {"face", 1},
};

struct ProfileCase {
  const char* name;
  // Left empty, no file is written at all, which is not the same case as an empty root element.
  std::string profile_xml;
  // Maps a field name to its expected value. The names must occur in kLandscapeBase.
  std::map<std::string, double> changed;
};

// Each value differs from the landscape baseline, so a key that was not taken shows up. The one
// video_bitrate of 900 is expected in both the bit rate and the maximum bit rate.
const char kVideoKeys[] =
    "<video_width>800</video_width><video_height>600</video_height>"
    "<limit_video_width>700</limit_video_width><video_frame_rate>12</video_frame_rate>"
    "<video_bitrate>900</video_bitrate><vbv_buffer_size>450</vbv_buffer_size>"
    "<qp_max>40</qp_max>";

// These are the keys that the cases give before the optional audio_quantity and normalize keys.
// 1.5 and 2.25 have exact binary forms, so the comparison as doubles holds even for a float field.
const char kAudioKeys[] =
    "<gain>1.5</gain><channel_mixing>true</channel_mixing><audio_delay>-40</audio_delay>"
    "<audio_process_open>1</audio_process_open><audio_gain>2.25</audio_gain>"
    "<audio_equalizer_mode>3</audio_equalizer_mode>";

std::string Root(const std::string& inside) { return "<?xml version=\"1.0\"?>\n<root>" + inside + "</root>"; }

// Within a section, reading ends at the first missing or bad key and keeps what came before:
// "12fps" leaves the size and limit taken but the bit rate at 2000. Width, height and limit are
// taken together or not at all. 4294967295 wraps to -1 in 32 bits and becomes size 0, as -5 does,
// while 4294967296 is refused. A second section of the same name is applied over the first. Text
// that is malformed, too large or nested too deeply changes nothing, not even through its valid
// sections.
const ProfileCase kProfileCases[] = {
    {"no_file", "", {}},
    {"general_whole",
     Root(std::string("<general>") + kVideoKeys + "</general>"),
     {{"g.width", 800}, {"g.height", 600}, {"g.limit", 700}, {"g.fps", 12}, {"g.bitrate", 900},
      {"g.maxrate", 900}, {"g.vbv", 450}, {"g.qpmax", 40}}},
    {"hd_whole", Root(std::string("<hd>") + kVideoKeys + "</hd>"),
     {{"h.width", 800}, {"h.height", 600}, {"h.limit", 700}, {"h.fps", 12}, {"h.bitrate", 900},
      {"h.maxrate", 900}, {"h.vbv", 450}, {"h.qpmax", 40}}},
    // Without the width limit the size is not taken either, nor anything after it.
    {"general_without_limit",
     Root("<general><video_width>800</video_width><video_height>600</video_height>"
          "<video_frame_rate>12</video_frame_rate></general>"),
     {}},
    {"general_bad_rate",
     Root("<general><video_width>800</video_width><video_height>600</video_height>"
          "<limit_video_width>700</limit_video_width><video_frame_rate>12fps</video_frame_rate>"
          "<video_bitrate>900</video_bitrate></general>"),
     {{"g.width", 800}, {"g.height", 600}, {"g.limit", 700}}},
    {"negative_sizes_become_zero",
     Root("<general><video_width>-5</video_width><video_height>4294967295</video_height>"
          "<limit_video_width>-1</limit_video_width></general>"),
     {{"g.width", 0}, {"g.height", 0}, {"g.limit", -1}}},
    {"size_beyond_32_bits",
     Root("<general><video_width>4294967296</video_width><video_height>600</video_height>"
          "<limit_video_width>700</limit_video_width></general>"),
     {}},
    {"two_general_sections",
     Root(std::string("<general>") + kVideoKeys +
          "</general><general><video_width>1024</video_width><video_height>576</video_height>"
          "<limit_video_width>1024</limit_video_width><video_frame_rate>20</video_frame_rate>"
          "</general>"),
     {{"g.width", 1024}, {"g.height", 576}, {"g.limit", 1024}, {"g.fps", 20}, {"g.bitrate", 900},
      {"g.maxrate", 900}, {"g.vbv", 450}, {"g.qpmax", 40}}},
    {"audio_whole",
     Root(std::string("<audio>") + kAudioKeys +
          "<audio_quantity>96</audio_quantity><normalize>0</normalize>"
          "<normalize_regainvolume>4</normalize_regainvolume></audio>"),
     {{"a.gain", 1.5}, {"a.mixing", 1}, {"a.delay", -40}, {"a.open", 1}, {"a.again", 2.25},
      {"a.eq", 3}, {"a.rate", 96}, {"a.norm", 0}, {"a.regain", 4}}},
    {"audio_without_quantity",
     Root(std::string("<audio>") + kAudioKeys + "<normalize>0</normalize></audio>"),
     {{"a.gain", 1.5}, {"a.mixing", 1}, {"a.delay", -40}, {"a.open", 1}, {"a.again", 2.25},
      {"a.eq", 3}}},
    {"audio_bad_bool",
     Root("<audio><gain>2</gain><channel_mixing>yes</channel_mixing><audio_delay>5</audio_delay>"
          "</audio>"),
     {{"a.gain", 2}}},
    {"audio_bad_optional",
     Root(std::string("<audio>") + kAudioKeys +
          "<audio_quantity>64</audio_quantity><normalize>x</normalize>"
          "<normalize_regainvolume>4</normalize_regainvolume></audio>"),
     {{"a.gain", 1.5}, {"a.mixing", 1}, {"a.delay", -40}, {"a.open", 1}, {"a.again", 2.25},
      {"a.eq", 3}, {"a.rate", 64}}},
    {"extern_all",
     Root("<extern><encode_mode>2</encode_mode><deinterlace>1</deinterlace><psnr>0</psnr>"
          "<threads>6</threads><report>true</report><hddevice>0</hddevice><preset>9</preset>"
          "<openface>0</openface></extern>"),
     {{"g.mode", 2}, {"h.mode", 2}, {"g.deint", 1}, {"h.deint", 1}, {"g.threads", 6},
      {"h.threads", 6}, {"g.preset", 9}, {"h.preset", 9}, {"g.face", 0}, {"h.face", 0},
      {"face", 0}}},
    {"extern_bad_psnr",
     Root("<extern><encode_mode>0</encode_mode><deinterlace>1</deinterlace><psnr>maybe</psnr>"
          "<threads>6</threads></extern>"),
     {{"g.mode", 0}, {"h.mode", 0}, {"g.deint", 1}, {"h.deint", 1}}},
    {"extern_bad_report",
     Root("<extern><encode_mode>0</encode_mode><threads>6</threads><report>2</report>"
          "<preset>9</preset></extern>"),
     {{"g.mode", 0}, {"h.mode", 0}, {"g.threads", 6}, {"h.threads", 6}}},
    {"extern_without_encode_mode", Root("<extern><threads>6</threads></extern>"), {}},
    {"socket_and_receiver",
     Root("<socket><sndbuf>64</sndbuf><rcvbuf>32</rcvbuf></socket>"
          "<receiver><expectidc>idc-7</expectidc><expectip>10.0.0.12</expectip></receiver>"),
     {{"g.snd", 64}, {"h.snd", 64}, {"g.rcv", 32}, {"h.rcv", 32}, {"g.idc", 5}, {"h.idc", 5},
      {"g.ip", 9}, {"h.ip", 9}}},
    {"socket_bad_send_buffer", Root("<socket><sndbuf>big</sndbuf><rcvbuf>32</rcvbuf></socket>"), {}},
    {"unknown_sections_ignored",
     Root("<video><video_width>1</video_width></video><!-- general --><Live/>"
          "<socket><rcvbuf>16</rcvbuf></socket>"),
     {{"g.rcv", 16}, {"h.rcv", 16}}},
    {"malformed", "<root><general>" + std::string(kVideoKeys) + "</root>", {}},
    {"truncated", Root(std::string("<general>") + kVideoKeys + "</general>").substr(0, 120), {}},
    {"no_root", "<profile><socket><rcvbuf>16</rcvbuf></socket></profile>", {}},
    {"run_of_open_brackets",
     Root(std::string("<socket><rcvbuf>16</rcvbuf></socket>") + std::string(10000, '<')), {}},
    {"nested_deeper_than_allowed",
     Root("<socket><rcvbuf>16</rcvbuf></socket>" + [] {
       // Two hundred levels exceed the nesting limit, so the valid socket section in front of them
       // is not applied either and the receive buffer stays at 8.
       std::string s;
       for (int i = 0; i < 200; ++i) s += "<a>";
       for (int i = 0; i < 200; ++i) s += "</a>";
       return s;
     }()),
     {}},
    {"nested_within_limit",
     Root("<socket><rcvbuf>16</rcvbuf></socket>" + [] {
       // Sixty levels are accepted. The quoted '>' in each attribute must not be taken for the end
       // of the tag.
       std::string s;
       for (int i = 0; i < 60; ++i) s += "<a x='>'>";
       for (int i = 0; i < 60; ++i) s += "</a>";
       return s;
     }()),
     {{"g.rcv", 16}, {"h.rcv", 16}}},
    {"markup_inside_comments_and_cdata_does_not_nest",
     Root("<socket><rcvbuf>16</rcvbuf></socket><!--" + std::string(300, '<') + "a>--><x><![CDATA[" +
          [] {
            // These hundred tags are character data and the brackets before them sit in a comment,
            // so neither may count as depth. The expected 16 shows that the file was accepted.
            std::string s;
            for (int i = 0; i < 100; ++i) s += "<b>";
            return s;
          }() + "]]></x><empty/><empty/>"),
     {{"g.rcv", 16}, {"h.rcv", 16}}},
    {"larger_than_allowed",
     Root("<socket><rcvbuf>16</rcvbuf></socket><pad>" + std::string(kMaxProfileFileBytes, 'x') +
          "</pad>"),
     {}},
    {"not_utf8_bytes", Root("<receiver><expectip>\xff\xfe\x80</expectip></receiver>"),
     {{"g.ip", 3}, {"h.ip", 3}}},
};

// Each case gets a fixture object of its own, hence a new folder and new switches, so no case sees
// another's file.
class ProfileXmlTest : public MediaProfileTest,
                       public testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileXmlTest, Table) {
  const ProfileCase& c = GetParam();
  if (!c.profile_xml.empty())
    Write("profile.xml", c.profile_xml);
  MediaProfile& profile = Start();
  // An empty JSON object is not effective and does not ask for portrait, so the landscape defaults
  // apply before profile.xml is read.
  profile.Reload("{}");
  // Starts from the whole baseline and overrides the listed fields. Checking all of them, and not
  // just the changed ones, catches a key that reaches the wrong set.
  std::map<std::string, double> expected = kLandscapeBase;
  for (const auto& [name, value] : c.changed) {
    // Stops at a misspelt name before the assignment below could add it to the map as a new field.
    ASSERT_TRUE(expected.count(name)) << name;
    expected[name] = value;
  }
  for (const auto& [name, value] : expected)
    EXPECT_DOUBLE_EQ(Field(profile, name), value) << name;
}

INSTANTIATE_TEST_SUITE_P(Files, ProfileXmlTest, testing::ValuesIn(kProfileCases),
                         [](const testing::TestParamInfo<ProfileCase>& info) {
                           // Gtest accepts letters, digits and underscores in these names and
                           // needs them to be unique, so a new case must follow that.
                           return std::string(info.param.name);
                         });

// A file that cannot be read keeps what earlier readings set; the sizes the reload sets
// itself come back as always.
TEST_F(MediaProfileTest, MalformedProfileKeepsEarlierReadings) {
  Write("profile.xml", Root(std::string("<general>") + kVideoKeys + "</general>" +
                            "<socket><sndbuf>64</sndbuf></socket>"));
  MediaProfile& profile = Start();
  profile.Reload("{}");
  EXPECT_EQ(profile.general_params().video_encode.max_quantizer, 40);
  // The elements are left open, so the text is malformed and its 20 must not replace the 40 read
  // before.
  Write("profile.xml", "<root><general><qp_max>20</qp_max>");
  profile.Reload("{}");
  EXPECT_EQ(profile.general_params().video_encode.max_quantizer, 40);
  EXPECT_EQ(profile.general_params().send_buffer_kib, 64);
  // The 800 of the first file is gone: the landscape defaults write 1280 before profile.xml is
  // read, and the broken file puts nothing over it. The quantizer and the send buffer are not
  // among those defaults and stay.
  EXPECT_EQ(profile.general_params().width, 1280);
  Remove("profile.xml");
  profile.Reload("{}");
  EXPECT_EQ(profile.general_params().video_encode.max_quantizer, 40);
}

TEST_F(MediaProfileTest, InitializeBuildsTheDefaultSets) {
  // Made here and not by Start, so that the protocol is already 1 when Initialize has to bring it
  // back to 0.
  local_profile_ = std::make_unique<media::LocalProfileImpl>(Folder().Append("settings.ini"));
  local_profile_->SetProtocol(1);
  MediaProfile& profile = Start(/*processors=*/3);
  EXPECT_EQ(local_profile_->GetProtocol(), 0);
  EXPECT_EQ(profile.command(), "{\"command\":1}");
  EXPECT_TRUE(profile.face_smoothing());
  EXPECT_EQ(profile.general_params().width, 640);
  EXPECT_EQ(profile.hd_params().width, 1920);
  // With three processors both sets are expected in mode 0 with three threads. The eight
  // processors used below leave mode 1 and two threads.
  for (const media::MediaParams* set : {&profile.general_params(), &profile.hd_params()}) {
    EXPECT_EQ(set->video_encode.encode_mode, 0);
    EXPECT_EQ(set->video_encode.threads, 3);
  }

  // In portrait both sets start at 360x640.
  local_profile_->SetVertical(true);
  // Start keeps the local profile, so the portrait switch reaches Initialize. It also destroys the
  // object behind `profile`, which must not be used from here on.
  MediaProfile& portrait = Start(/*processors=*/8);
  for (const media::MediaParams* set : {&portrait.general_params(), &portrait.hd_params()}) {
    EXPECT_EQ(set->width, 360);
    EXPECT_EQ(set->height, 640);
    EXPECT_EQ(set->limit_width, 360);
    EXPECT_EQ(set->video_encode.encode_mode, 1);
    EXPECT_EQ(set->video_encode.threads, 2);
  }
}

// Besides the arguments, the equalizer is fixed at 2, the gain at 1.75, the protocol at 1 and the
// logo on. The tests below expect these values, so they change together.
std::string PageSettings(int resolution, int rate, bool vertical, bool effective = true) {
  return "{\"effective\":" + std::string(effective ? "true" : "false") +
         ",\"resolution\":" + std::to_string(resolution) + ",\"equalizer\":2,\"rate\":" +
         std::to_string(rate) + ",\"logo\":true,\"gain\":1.75,\"protocol\":1,\"isVertical\":" +
         (vertical ? "true" : "false") + "}";
}

struct RateCase {
  int resolution;
  int rate;
  // Expected for the bit rate and the maximum bit rate alike, since both are set from the same
  // number.
  int bit_rate;
  int vbv_buffer;  // 1000 where the resolution leaves the VBV buffer as it was.
  int audio_bit_rate;
};

// In portrait the orientation defaults keep the rates, so the clamps show as they are.
TEST_F(MediaProfileTest, EffectiveResolutionsClampTheRateInPortrait) {
  // Each resolution is tried at both ends of its range, one step outside one end, and at 200, 1200
  // and 5000. The same 1200 is kept by resolutions 3 and 2 but lies above the limit of 1000 for
  // resolution 1, which falls back to 500.
  const RateCase kRates[] = {
      {3, 200, 1800, 1000, 192},  {3, 1200, 1200, 1000, 192}, {3, 5000, 1800, 1000, 192},
      {3, 1000, 1000, 1000, 192}, {3, 3000, 3000, 1000, 192}, {3, 3001, 1800, 1000, 192},
      {2, 200, 1000, 1000, 128},  {2, 1200, 1200, 1200, 128}, {2, 5000, 1000, 1000, 128},
      {2, 500, 500, 500, 128},    {2, 1500, 1500, 1500, 128}, {2, 499, 1000, 1000, 128},
      {1, 200, 500, 500, 128},    {1, 1200, 500, 500, 128},   {1, 5000, 500, 500, 128},
      {1, 300, 300, 300, 128},    {1, 1000, 1000, 1000, 128}, {1, 299, 500, 500, 128},
  };
  for (const RateCase& c : kRates) {
    SCOPED_TRACE("resolution " + std::to_string(c.resolution) + " rate " + std::to_string(c.rate));
    // Portrait from the round before would otherwise already be on when Initialize picks the
    // default sets. The old profile_ must not be used between here and Start, because its local
    // profile is gone.
    local_profile_.reset();
    MediaProfile& profile = Start();
    // Initialize ran in landscape, and this call switches to portrait before the orientation step.
    // The HD rates thus keep what the page's settings gave them.
    profile.Reload(PageSettings(c.resolution, c.rate, /*vertical=*/true));
    ASSERT_TRUE(local_profile_->IsVertical());
    const media::MediaParams& hd = profile.hd_params();
    EXPECT_EQ(hd.video_encode.bit_rate, c.bit_rate);
    EXPECT_EQ(hd.video_encode.max_bit_rate, c.bit_rate);
    // Resolution 3 does not write the buffer, so the 1000 expected there is the value the default
    // HD set already held.
    EXPECT_EQ(hd.video_encode.vbv_buffer_size, c.vbv_buffer);
    // 1920x1080 is not 9:16, so portrait makes it 360x640.
    EXPECT_EQ(hd.width, 360);
    EXPECT_EQ(hd.height, 640);
    EXPECT_EQ(hd.limit_width, 360);
    EXPECT_EQ(hd.video_encode.x264_preset, 6);
    const media::MediaParams chosen = Select("USB Camera");
    EXPECT_EQ(chosen.width, 360);
    EXPECT_FALSE(chosen.auto_reduce);  // Effective forces the HD set.
    // SelectHdMode replaces the set's audio block with the shared one, so this also shows that the
    // page's audio values were written to the shared block.
    EXPECT_EQ(chosen.audio_process.audio_bit_rate, c.audio_bit_rate);
    EXPECT_EQ(chosen.audio_process.equalizer_mode, 2);
    EXPECT_TRUE(chosen.audio_process.process_open);
    EXPECT_FLOAT_EQ(chosen.audio_process.audio_gain, 1.75f);
    // The general set is not touched by the resolution.
    EXPECT_EQ(profile.general_params().video_encode.bit_rate, 1000);
  }
}

// In landscape the orientation defaults set 2000 after the page's rate, as the example of an
// effective resolution 3 at rate 5000 shows; the audio rate stays.
TEST_F(MediaProfileTest, LandscapeOrientationDefaultsFollowThePageRate) {
  MediaProfile& profile = Start();
  // Rate 5000 is above 3000, so the page's step first gives 1920x1080 at 1800. The landscape
  // defaults then make it 1280x720 at 2000. The audio rate of 192 is not among those defaults and
  // survives.
  profile.Reload(PageSettings(3, 5000, /*vertical=*/false));
  const media::MediaParams chosen = Select("USB Camera");
  EXPECT_EQ(chosen.width, 1280);
  EXPECT_EQ(chosen.height, 720);
  EXPECT_EQ(chosen.video_encode.bit_rate, 2000);
  EXPECT_EQ(chosen.audio_process.audio_bit_rate, 192);
  EXPECT_FALSE(chosen.auto_reduce);

  // profile.xml's audio section replaces the page's audio rate.
  Write("profile.xml", Root(std::string("<audio>") + kAudioKeys +
                            "<audio_quantity>96</audio_quantity></audio>"));
  // The page sets the audio rate to 192 again, and the file, read later in the same reload, puts
  // 96 over it.
  profile.Reload(PageSettings(3, 5000, /*vertical=*/false));
  EXPECT_EQ(Select("USB Camera").audio_process.audio_bit_rate, 96);
}

TEST_F(MediaProfileTest, PortraitKeepsNineBySixteenSizes) {
  Write("profile.xml",
        Root("<general><video_width>720</video_width><video_height>1280</video_height>"
             "<limit_video_width>720</limit_video_width></general>"
             "<hd><video_width>1080</video_width><video_height>1920</video_height>"
             "<limit_video_width>1080</limit_video_width></hd>"));
  MediaProfile& profile = Start();
  // This first reload turns portrait on. The sizes in the file are put in place after the
  // orientation step has already run.
  profile.Reload(PageSettings(0, 0, /*vertical=*/true, /*effective=*/false));
  // profile.xml is read after the orientation defaults: this reload shows its sizes...
  EXPECT_EQ(profile.general_params().width, 720);
  // ...and the next one keeps them, being 9:16, while preset 6 applies to both sets.
  Write("profile.xml", Root(""));
  // The sizes pass the ratio test: 720 x 16 and 1280 x 9 are both 11520, and 1080 x 16 and 1920 x
  // 9 are both 17280. Passing false for vertical does not undo the portrait of the first reload.
  profile.Reload(PageSettings(0, 0, /*vertical=*/false, /*effective=*/false));
  EXPECT_EQ(profile.general_params().width, 720);
  EXPECT_EQ(profile.general_params().height, 1280);
  EXPECT_EQ(profile.hd_params().width, 1080);
  EXPECT_EQ(profile.hd_params().height, 1920);
  EXPECT_EQ(profile.general_params().video_encode.x264_preset, 6);
  EXPECT_EQ(profile.hd_params().video_encode.x264_preset, 6);

  // A size far from 9:16, and one whose products would overflow 32 bits, become 360x640.
  Write("profile.xml",
        Root("<general><video_width>2147483647</video_width><video_height>2147483647</video_height>"
             "<limit_video_width>1</limit_video_width></general>"));
  // The orientation step still sees 720x1280 here, and the file's huge size goes in afterwards. It
  // therefore shows unchanged until the next reload.
  profile.Reload("{}");
  EXPECT_EQ(profile.general_params().width, 2147483647);
  Write("profile.xml", Root(""));
  // Now the huge square is tested: its products, 34359738352 and 19327352823, both need more than
  // 32 bits. They differ, so the size becomes 360x640.
  profile.Reload("{}");
  EXPECT_EQ(profile.general_params().width, 360);
  EXPECT_EQ(profile.general_params().limit_width, 360);
}

TEST_F(MediaProfileTest, PageSwitchesReachTheLocalProfile) {
  // Written before Start, because Start creates the local profile that reads this file.
  Write("settings.ini", "[App]\nenable_logo=0\n");
  MediaProfile& profile = Start();
  EXPECT_FALSE(local_profile_->IsLogoEnabled());
  // A device setting without "logo" turns the logo on again.
  profile.Reload(R"({"effective":false})");
  EXPECT_TRUE(local_profile_->IsLogoEnabled());
  profile.Reload(PageSettings(1, 0, /*vertical=*/true));
  EXPECT_TRUE(local_profile_->IsVertical());
  EXPECT_EQ(local_profile_->GetProtocol(), 1);
  // Portrait lasts for the life of the service.
  profile.Reload(PageSettings(1, 0, /*vertical=*/false));
  EXPECT_TRUE(local_profile_->IsVertical());
  // Text that is not JSON gives the default settings, so the protocol returns to 0 and the logo is
  // on. Portrait stays, because ReportSettings does nothing to the orientation unless the page
  // asks for portrait.
  profile.Reload("not json at all");
  EXPECT_TRUE(local_profile_->IsVertical());
  EXPECT_EQ(local_profile_->GetProtocol(), 0);
  EXPECT_TRUE(local_profile_->IsLogoEnabled());
}

TEST_F(MediaProfileTest, EverySettingSendsOneSettingsReport) {
  // Text that is not JSON and JSON that is not an object both count as default settings and report
  // "flv". Protocol numbers outside the named ones, 7 and -1, still send a report, with the name
  // "unknown".
  const struct {
    std::string json;
    const char* protocol_name;
  } kSettings[] = {
      {"not json", "flv"},
      {R"([1,2])", "flv"},
      {R"({"effective":false,"resolution":1,"equalizer":1,"rate":0,"logo":true,"gain":1.0,"protocol":1})",
       "rtp"},
      {R"({"effective":false,"resolution":1,"equalizer":1,"rate":0,"logo":true,"gain":1.0,"protocol":2})",
       "rtmp"},
      {R"({"effective":false,"resolution":1,"equalizer":1,"rate":0,"logo":true,"gain":1.0,"protocol":7})",
       "unknown"},
      {R"({"effective":false,"resolution":1,"equalizer":1,"rate":0,"logo":true,"gain":1.0,"protocol":-1})",
       "unknown"},
  };
  MediaProfile& profile = Start();
  media::test::ScopedReportCalls reports;
  // A single profile takes all the settings in turn, so the report at index i belongs to the case
  // at index i.
  for (const auto& s : kSettings)
    profile.Reload(s.json);
  const auto calls = reports.Calls("DVReport::Report");
  // Fatal because the loop below uses the index of a report to look up its case.
  ASSERT_EQ(calls.size(), std::size(kSettings));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(kSettings[i].json);
    ASSERT_TRUE(calls[i]);
    // The start values of type, text and flag differ from the expected ones, so a getter that
    // wrote nothing would show.
    int type = 0;
    std::string text = "unset";
    bool flag = false;
    const base::ListValue* texts = nullptr;
    EXPECT_TRUE(calls[i]->GetInteger("type", &type));
    EXPECT_EQ(type, 7);
    EXPECT_TRUE(calls[i]->GetString("text", &text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(calls[i]->GetBoolean("flag", &flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(calls[i]->GetList("texts", &texts));
    ASSERT_EQ(texts->GetSize(), 5u);
    // Two of the five text slots are filled, the version first and then the protocol's name. The
    // other three must stay empty.
    const std::string expected[5] = {"6.0.0.1", kSettings[i].protocol_name, "", "", ""};
    for (size_t j = 0; j < 5; ++j) {
      std::string value;
      EXPECT_TRUE(texts->GetString(j, &value));
      EXPECT_EQ(value, expected[j]) << j;
    }
  }
}

// The list starts with "decklink" and grows by hds.xml at every reading.
TEST_F(MediaProfileTest, HdsXmlIsAppendedAtEveryReload) {
  // The name of the element around an entry does not matter: both device and card are read as HD
  // devices.
  Write("hds.xml", Root("<device><name>AVerMedia</name><deinterlace><enabled>1</enabled>"
                        "<parity>1</parity></deinterlace></device>"
                        "<card><name>Magewell</name><deinterlace><enabled>false</enabled>"
                        "<parity>0</parity></deinterlace></card>"));
  MediaProfile& profile = Start();
  // Initialize does not read hds.xml, so the list holds just the built-in entry until the first
  // Reload.
  ASSERT_EQ(profile.hd_devices().size(), 1u);
  EXPECT_EQ(profile.hd_devices()[0].name, u"decklink");
  EXPECT_TRUE(profile.hd_devices()[0].deinterlace);
  profile.Reload("{}");
  const media::MediaParams once = Select("AVerMedia C985");
  profile.Reload("{}");
  const auto& devices = profile.hd_devices();
  // One built-in entry plus two from the file at each of the two reloads makes five.
  ASSERT_EQ(devices.size(), 5u);
  // Indices 1 and 3 hold the two copies of the first device in the file, and each is followed by a
  // copy of the second.
  for (size_t i : {1u, 3u}) {
    EXPECT_EQ(devices[i].name, u"AVerMedia");
    EXPECT_TRUE(devices[i].deinterlace);
    EXPECT_EQ(devices[i].parity, 1);
    EXPECT_EQ(devices[i + 1].name, u"Magewell");
    EXPECT_FALSE(devices[i + 1].deinterlace);
  }
  // The search ends at the first match, so the repeated entries must not alter what a camera gets.
  const media::MediaParams twice = Select("AVerMedia C985");
  EXPECT_EQ(once.deinterlace_parity, twice.deinterlace_parity);
  EXPECT_EQ(once.width, twice.width);
}

TEST_F(MediaProfileTest, HdsXmlStopsAtTheFirstBadEntry) {
  const struct {
    const char* name;
    std::string hds;
    // Counts the entries taken from the file, without the built-in one. In "bad_parity" the first
    // device is kept, the parity of 70000 ends the reading, and the valid third device is not
    // reached, which gives 1.
    size_t appended;
  } kCases[] = {
      {"bad_parity",
       Root("<a><name>One</name><deinterlace><enabled>1</enabled><parity>1</parity></deinterlace></a>"
            "<b><name>Two</name><deinterlace><enabled>1</enabled><parity>70000</parity></deinterlace></b>"
            "<c><name>Three</name><deinterlace><enabled>1</enabled><parity>0</parity></deinterlace></c>"),
       1},
      {"missing_name",
       Root("<a><deinterlace><enabled>1</enabled><parity>1</parity></deinterlace></a>"), 0},
      {"missing_deinterlace", Root("<a><name>One</name></a>"), 0},
      {"attributes_and_comments_are_no_devices",
       "<root version=\"2\"><!-- cards --><a><name>One</name><deinterlace><enabled>0</enabled>"
       "<parity>2</parity></deinterlace></a></root>",
       1},
      {"malformed", "<root><a><name>One</name>", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("hds.xml", c.hds);
    // A new profile for each case starts again from the single built-in entry. Reusing one would
    // add up the devices of earlier cases.
    MediaProfile& profile = Start();
    profile.Reload("{}");
    EXPECT_EQ(profile.hd_devices().size(), 1 + c.appended);
  }
}

struct SelectCase {
  const char* name;
  std::string profile_xml;
  std::string page;
  std::string device;
  // Tells which set the result must be copied from. The log counts below follow from this and the
  // deinterlace flag.
  bool hd;
  bool deinterlace;
  uint16_t parity;
  size_t hd_log_lines;
  size_t deinterlace_log_lines;
};

TEST_F(MediaProfileTest, SelectHdModeTable) {
  // The second device has deinterlacing off but a parity of 1, and the third has a name outside
  // ASCII, which is matched without case folding.
  Write("hds.xml", Root("<d><name>AVerMedia</name><deinterlace><enabled>1</enabled>"
                        "<parity>1</parity></deinterlace></d>"
                        "<d><name>Magewell</name><deinterlace><enabled>0</enabled>"
                        "<parity>1</parity></deinterlace></d>"
                        "<d><name>直播卡</name><deinterlace><enabled>1</enabled>"
                        "<parity>2</parity></deinterlace></d>"));
  // Both files give encode_mode because the extern section is not applied without it, as the case
  // "extern_without_encode_mode" above shows.
  const std::string force_hd = Root("<extern><encode_mode>1</encode_mode><hddevice>1</hddevice></extern>");
  const std::string deinterlace_all =
      Root("<extern><encode_mode>1</encode_mode><deinterlace>1</deinterlace></extern>");
  // A match by name supplies the parity even when its deinterlacing is off, hence false with
  // parity 1 for "MAGEWELL Pro". With HD forced, the list is not searched, so the same kind of
  // camera name gives no deinterlacing and parity 0. Deinterlacing set by profile.xml stays on in
  // the general set without any match.
  const SelectCase kCases[] = {
      {"usb_camera", "", "{}", "USB Camera", false, false, 0, 0, 0},
      {"decklink_mixed_case", "", "{}", "Blackmagic DeckLink Mini Recorder", true, true, 0, 1, 1},
      {"decklink_upper_case", "", "{}", "DECKLINK 4K", true, true, 0, 1, 1},
      {"hds_entry_with_parity", "", "{}", "avermedia Live Gamer", true, true, 1, 1, 1},
      {"hds_entry_without_deinterlace", "", "{}", "MAGEWELL Pro", true, false, 1, 1, 0},
      {"hds_entry_wide_name", "", "{}", "我的直播卡 2", true, true, 2, 1, 1},
      {"hddevice_forces_hd", force_hd, "{}", "AVerMedia", true, false, 0, 1, 0},
      {"effective_forces_hd", "", PageSettings(0, 0, false), "USB Camera", true, false, 0, 1, 0},
      {"set_deinterlace_wins", deinterlace_all, "{}", "USB Camera", false, true, 0, 0, 1},
      {"empty_device_name", "", "{}", "", false, false, 0, 0, 0},
  };
  for (const SelectCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // An empty root is written here instead of leaving the file out, since the folder is shared by
    // the cases and would still hold the file of an earlier one.
    if (c.profile_xml.empty())
      Write("profile.xml", Root(""));
    else
      Write("profile.xml", c.profile_xml);
    MediaProfile& profile = Start();
    profile.Reload(c.page);
    // Starts after Reload, so the counts cover what the one call to Select logs.
    base::ScopedLogCapture log;
    const media::MediaParams out = Select(c.device);
    const media::MediaParams& set = c.hd ? profile.hd_params() : profile.general_params();
    EXPECT_EQ(out.width, set.width);
    // The landscape defaults give both sets the same width, so the width cannot tell them apart.
    // The keyframe interval is not touched by them and still shows which set was copied.
    EXPECT_EQ(out.video_encode.keyframe_interval, c.hd ? 50 : 22);
    EXPECT_EQ(out.auto_reduce, !c.hd);
    EXPECT_EQ(out.deinterlace, c.deinterlace);
    EXPECT_EQ(out.deinterlace_parity, c.parity);
    EXPECT_EQ(out.deinterlace_mode, 0);
    EXPECT_EQ(out.max_sendbuffer_length, 10000);
    EXPECT_EQ(log.Count("use hd mode."), c.hd_log_lines);
    EXPECT_EQ(log.Count("use deinterlace."), c.deinterlace_log_lines);
  }
}

TEST_F(MediaProfileTest, AutoReduceComesFromTheLiveSection) {
  // The flag starts as true, so false comes first here: it proves that the value was read from the
  // file.
  Write("profile.xml", Root("<live><auto_reduce>false</auto_reduce></live>"));
  MediaProfile& profile = Start();
  profile.Reload("{}");
  EXPECT_FALSE(Select("USB Camera").auto_reduce);
  Write("profile.xml", Root("<live><auto_reduce>1</auto_reduce></live>"));
  profile.Reload("{}");
  EXPECT_TRUE(Select("USB Camera").auto_reduce);
  // A word that is not a boolean leaves the value of the last good reading, which is true at this
  // point.
  Write("profile.xml", Root("<live><auto_reduce>perhaps</auto_reduce></live>"));
  profile.Reload("{}");
  EXPECT_TRUE(Select("USB Camera").auto_reduce);
}

TEST_F(MediaProfileTest, LogosAreIndexedPerMapInFileOrder) {
  // The pictures' real sizes differ from the logo_width and logo_height given below, so the test
  // can tell the PNG's size from the size in the file.
  MakePng("a.png", "8x4");
  MakePng("b.png", "3x5");
  Write("logo.xml",
        Root("<property><logo_width>80</logo_width><logo_height>40</logo_height>"
             "<logo_name>a.png</logo_name><logo_position>2</logo_position><x_edge>-3</x_edge>"
             "<y_edge>7</y_edge></property>"
             "<propertyhd><logo_width>-1</logo_width><logo_height>50</logo_height>"
             "<logo_name>b.png</logo_name><logo_position>4294967295</logo_position>"
             "<x_edge>1</x_edge><y_edge>2</y_edge></propertyhd>"
             "<other/>"
             "<property><logo_width>1</logo_width><logo_height>2</logo_height>"
             "<logo_name>b.png</logo_name><logo_position>3</logo_position><x_edge>4</x_edge>"
             "<y_edge>5</y_edge></property>"));
  // No Reload is needed, because Initialize already reads logo.xml and decodes the pictures.
  MediaProfile& profile = Start();
  const LogoParams* logos = profile.logo_params();
  ASSERT_TRUE(logos);
  ASSERT_EQ(logos->normal().size(), 2u);
  ASSERT_EQ(logos->hd().size(), 1u);
  // Indices start at 1 and run separately for each map: the second property is number 2 although a
  // propertyhd and an unknown element stand between the two.
  const LogoEntry& first = *logos->normal().at(1);
  EXPECT_EQ(first.file_name, "a.png");
  EXPECT_EQ(first.width, 80);
  EXPECT_EQ(first.height, 40);
  EXPECT_EQ(first.position, 2);
  // The file says -3, and negative edges become 0. The width of -1 in the HD entry is treated the
  // same way.
  EXPECT_EQ(first.x_edge, 0);
  EXPECT_EQ(first.y_edge, 7);
  EXPECT_EQ(first.picture_width, 8);
  EXPECT_EQ(first.picture_height, 4);
  ASSERT_TRUE(first.pixels);
  // A pixel is four bytes with red first and alpha last, so bytes 0 and 3 are both 255 in an
  // opaque red picture.
  EXPECT_EQ(first.pixels[0], 0xff);  // Red, opaque.
  EXPECT_EQ(first.pixels[3], 0xff);
  EXPECT_EQ(logos->normal().at(2)->position, 3);
  EXPECT_EQ(logos->normal().at(2)->picture_width, 3);
  const LogoEntry& hd = *logos->hd().at(1);
  EXPECT_EQ(hd.width, 0);
  // The position is kept as a signed 32-bit number without raising it to 0, so 4294967295 comes
  // out as -1.
  EXPECT_EQ(hd.position, -1);
  EXPECT_EQ(hd.picture_height, 5);

  // Every reload reads them again.
  Remove("logo.xml");
  // This destroys the LogoParams read before, so `logos`, `first` and `hd` must not be used after
  // it.
  profile.Reload("{}");
  // Without the file the object still exists and its maps are empty; null is left for a profile
  // that has not been initialised.
  ASSERT_TRUE(profile.logo_params());
  EXPECT_TRUE(profile.logo_params()->normal().empty());
}

TEST_F(MediaProfileTest, BadLogoEntriesAndPictures) {
  MakePng("good.png", "4x4");
  // The first eight bytes are the PNG signature, and what follows is not a valid chunk. The file
  // thus exists and looks like a PNG at its start, but cannot be decoded.
  ASSERT_TRUE(base::WriteFile(Folder().Append("corrupt.png"), "\x89PNG\r\n\x1a\n-- cut --"));
  // Each entry below has its own logo_width, from 1 to 5, so the widths left in the map tell which
  // entries survived.
  const std::string good =
      "<property><logo_width>1</logo_width><logo_height>1</logo_height><logo_name>good.png"
      "</logo_name><logo_position>1</logo_position><x_edge>1</x_edge><y_edge>1</y_edge></property>";
  const std::string missing_picture =
      "<property><logo_width>2</logo_width><logo_height>1</logo_height><logo_name>gone.png"
      "</logo_name><logo_position>1</logo_position><x_edge>1</x_edge><y_edge>1</y_edge></property>";
  const std::string corrupt_picture =
      "<propertyhd><logo_width>3</logo_width><logo_height>1</logo_height><logo_name>corrupt.png"
      "</logo_name><logo_position>1</logo_position><x_edge>1</x_edge><y_edge>1</y_edge></propertyhd>";
  const std::string bad_key =
      "<property><logo_width>4</logo_width><logo_height>tall</logo_height><logo_name>good.png"
      "</logo_name><logo_position>1</logo_position><x_edge>1</x_edge><y_edge>1</y_edge></property>";
  // Leaves out y_edge. A missing key ends the reading just as a bad one does, so even a good entry
  // after it is not added.
  const std::string missing_key =
      "<property><logo_width>5</logo_width><logo_height>1</logo_height><logo_name>good.png"
      "</logo_name><logo_position>1</logo_position><x_edge>1</x_edge></property>";

  const struct {
    const char* name;
    std::string logo_xml;
    std::vector<int> normal_widths;  // In index order.
    // Removing an entry does not renumber the rest: when the second of three pictures is missing,
    // indices 1 and 3 remain.
    std::vector<int> normal_indices;
    size_t hd_count;
    // A missing picture is dropped without a line, while a corrupt one logs a single failure.
    size_t failure_lines;
  } kCases[] = {
      {"missing_picture_removed_silently", Root(good + missing_picture + good), {1, 1}, {1, 3}, 0,
       0},
      {"corrupt_picture_logged_once", Root(good + corrupt_picture), {1}, {1}, 0, 1},
      {"bad_key_ends_the_reading", Root(good + bad_key + good), {1}, {1}, 0, 0},
      {"missing_key_ends_the_reading", Root(missing_key + good), {}, {}, 0, 0},
      {"malformed_file", Root(good).substr(0, 40), {}, {}, 0, 0},
      {"no_file", "", {}, {}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so the logo.xml of the case before has to be deleted to test a
    // missing file.
    if (c.logo_xml.empty())
      base::DeleteFile(Folder().Append("logo.xml"), false);
    else
      Write("logo.xml", c.logo_xml);
    // Has to begin before Start, because the pictures are decoded inside Initialize. No Reload
    // follows, as it would decode them again and double the count.
    base::ScopedLogCapture log;
    MediaProfile& profile = Start();
    const LogoParams* logos = profile.logo_params();
    ASSERT_TRUE(logos);
    std::vector<int> widths, indices;
    for (const auto& [index, entry] : logos->normal()) {
      indices.push_back(index);
      widths.push_back(entry->width);
      EXPECT_TRUE(entry->pixels);
    }
    EXPECT_EQ(widths, c.normal_widths);
    EXPECT_EQ(indices, c.normal_indices);
    EXPECT_EQ(logos->hd().size(), c.hd_count);
    EXPECT_EQ(log.Count("Failed to decode the png image."), c.failure_lines);
  }
}

// FIFOs that no one writes where the program's files belong, as a hostile local program could
// leave them: profile.xml, hds.xml and logo.xml in one round, a logo picture in the next. Each
// is read as a missing file, with a log line naming it, and nothing waits: the profile is
// built on a thread of its own, set free should it wait.
TEST_F(MediaProfileTest, FifosInPlaceOfTheFilesReadAsMissingFiles) {
  const std::string logo = "<property><logo_width>1</logo_width><logo_height>1</logo_height>"
                           "<logo_name>fifo.png</logo_name><logo_position>1</logo_position>"
                           "<x_edge>1</x_edge><y_edge>1</y_edge></property>";
  // Reads an empty folder to learn the values that missing files give. It also creates the local
  // profile that the threads below use.
  Start().Reload("{}");
  const double default_width = Field(*profile_, "g.width");
  const size_t default_hd_devices = profile_->hd_devices().size();

  const struct {
    const char* what;
    std::vector<std::string> fifos;
    std::string logo_xml;  // Written as a regular file when not empty.
  } kRounds[] = {
      {"xml files", {"profile.xml", "hds.xml", "logo.xml"}, ""},
      {"logo picture", {"fifo.png"}, Root(logo)},
  };
  for (const auto& round : kRounds) {
    SCOPED_TRACE(round.what);
    // Clears what the round before left. A FIFO or file already at a path would make mkfifo fail
    // with an error.
    for (const char* name : {"profile.xml", "hds.xml", "logo.xml", "fifo.png"})
      base::DeleteFile(Folder().Append(name), false);
    for (const std::string& name : round.fifos)
      ASSERT_EQ(::mkfifo(Folder().Append(name).value().c_str(), 0600), 0) << name;
    if (!round.logo_xml.empty())
      Write("logo.xml", round.logo_xml);

    // Starts before the thread does, so the lines logged while the files are read are counted.
    base::ScopedLogCapture log;
    // The async policy forces a separate thread. The default policy may defer the work until
    // get(), and then a waiting read would block the test itself. The profile is returned as the
    // result, so profile_ is not touched from the other thread.
    auto build = std::async(std::launch::async, [this] {
      auto profile = std::make_unique<MediaProfile>(Folder(), local_profile_.get(), 8);
      profile->Initialize("{}");
      profile->Reload("{}");
      return profile;
    });
    std::vector<std::string> fifo_paths;
    for (const std::string& name : round.fifos) fifo_paths.push_back(Folder().Append(name).value());
    // Comes before get(), which blocks until the thread has finished. The check is not fatal, so
    // the result is still collected if it fails.
    EXPECT_TRUE(base::DoneWithoutWaitingOnFifos(build, fifo_paths));
    const std::unique_ptr<MediaProfile> profile = build.get();
    EXPECT_EQ(Field(*profile, "g.width"), default_width);
    EXPECT_EQ(profile->hd_devices().size(), default_hd_devices);
    ASSERT_TRUE(profile->logo_params());
    // Empty in both rounds for different reasons: in the first logo.xml itself cannot be read, in
    // the second its entry is read but removed because the picture could not be decoded.
    EXPECT_TRUE(profile->logo_params()->normal().empty());
    for (const std::string& name : round.fifos) {
      const std::string path = Folder().Append(name).value();
      // Asks for at least one line because logo.xml and its pictures are read twice, by Initialize
      // and again by Reload.
      EXPECT_GE(log.Count(path + " is not a regular file"), 1u) << name;
    }
  }
}

}  // namespace
}  // namespace content
