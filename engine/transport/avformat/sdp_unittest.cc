/*
 * Exercises SdpInfo in both directions: SDP text is parsed into session and media records, and
 * records are written back as text or converted to and from the engine's SessionDescription. Input
 * text is mostly joined from a list of lines, and binary extradata is compared as lower-case hex.
 * The early tests cover line reading, then fmtp parameters, then text generation, and last the
 * record conversions. Many tests walk a table and build a fresh SdpInfo per row, because values
 * from an earlier parse survive in the same object. The shared video lines and their expected
 * extradata serve all these groups, so changing them moves many expectations at once.
 */
#include "engine/transport/avformat/sdp.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/transport/log/test_log_capture.h"
#include "gtest/gtest.h"

namespace avformat {
namespace {

// Writes the high four bits of a byte first, so 0x67 becomes "67". The digits are lower case,
// which is why expected extradata strings are lower case too, even where the SDP text spells its
// hex in capitals. With a length of 0 the pointer is not read, so null is fine then.
std::string Hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string ExtradataHex(const SdpMedia& media) {
  return Hex(media.extradata.data(), media.extradata.size());
}

// Appends `end` after the last line as well, so the text finishes with a complete line. The
// NoFinalLineEnd case relies on this when it cuts off two characters.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines)
    text += line + end;
  return text;
}

// Positions in this list matter: index 4 is the m= line, 5 the rtpmap and 6 the fmtp, and tests
// swap or insert lines by these numbers. A line added in front would shift them all. The last two
// literals have no comma between them and form one fmtp line.
const std::vector<std::string> kVideoLines = {
    "v=0",
    "o=- 0 0 IN IP4 127.0.0.1",
    "s=noname",
    "t=0 0",
    "m=video 0 RTP/AVP 96",
    "a=rtpmap:96 H264/90000",
    "a=fmtp:96 packetization-mode=1;profile-level-id=42E01F;"
    "sprop-parameter-sets=Z0LgH9kA,aM4G4g==",
};
// 00 00 00 01, the sequence parameter set Z0LgH9kA, 00 00 00 01, the picture parameter set.
constexpr char kVideoExtradata[] = "000000016742e01fd900""0000000168ce06e2";

// ---- Reading ----

struct VideoTextCase {
  // Becomes the last part of the test's name, so it has to be unique in the suite and made of
  // letters and digits.
  const char* name;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VideoTextCase. Without it a failing case would be printed as raw bytes of the struct.
void PrintTo(const VideoTextCase& c, std::ostream* out) {
  *out << c.name;
}

class SdpVideoTextTest : public testing::TestWithParam<VideoTextCase> {};

// Every way of writing the same description gives the same media record.
TEST_P(SdpVideoTextTest, GivesTheH264Media) {
  SdpInfo info;
  const std::string& text = GetParam().text;
  // Parse returns the text it was given unchanged, blank and ignored lines included, and GetText
  // hands out the same text afterwards.
  EXPECT_EQ(info.Parse(text.c_str(), text.size()), text);
  EXPECT_EQ(info.GetText(), text);
  // Has to be an ASSERT: going on with an empty list would index past its end below.
  ASSERT_EQ(info.media().size(), 1u);
  const SdpMedia& media = *info.media()[0];
  EXPECT_EQ(media.payload_type, 96);
  EXPECT_EQ(media.clock_rate, 90000u);
  EXPECT_EQ(media.packetization_mode, 1u);
  // The six hex digits 42E01F are read as one number, not as three separate bytes.
  EXPECT_EQ(media.profile_value, 0x42E01Fu);
  EXPECT_EQ(ExtradataHex(media), kVideoExtradata);
  EXPECT_EQ(media.port, 0);
  EXPECT_EQ(media.channels, 0u);
  EXPECT_EQ(media.rtp_profile, 0u);
  const SdpSession& session = info.session();
  EXPECT_EQ(session.origin_user_name, "-");
  EXPECT_EQ(session.origin_address_type, "IP4");
  EXPECT_EQ(session.origin_address, "127.0.0.1");
  EXPECT_EQ(session.session_name, "noname");
}

// Takes the list by value, so the shared constant stays as it is and the swapped copy is returned.
std::vector<std::string> Swapped(std::vector<std::string> lines, size_t a, size_t b) {
  std::swap(lines[a], lines[b]);
  return lines;
}

// Inserts `extra` in front of the line now at index `at`. With kVideoLines, 4 places the new lines
// before m= and 5 places them inside the video section. `at` may equal the number of lines, which
// appends, but must not exceed it.
std::vector<std::string> With(std::vector<std::string> lines, size_t at,
                              std::vector<std::string> extra) {
  lines.insert(lines.begin() + at, extra.begin(), extra.end());
  return lines;
}

// The lambda names the tests after their case, for example
// Texts/SdpVideoTextTest.GivesTheH264Media/CrLf. In BlankLinesAndIndent the line end itself
// carries an empty line plus blanks, so the lines after the first start indented and the text ends
// in blanks.
INSTANTIATE_TEST_SUITE_P(
    Texts, SdpVideoTextTest,
    testing::Values(
        VideoTextCase{"CrLf", Lines(kVideoLines)},
        VideoTextCase{"FmtpBeforeRtpmap", Lines(Swapped(kVideoLines, 5, 6))},
        VideoTextCase{"LineFeedsOnly", Lines(kVideoLines, "\n")},
        VideoTextCase{"NoFinalLineEnd",
                      Lines(kVideoLines).substr(0, Lines(kVideoLines).size() - 2)},
        VideoTextCase{"BlankLinesAndIndent", Lines(kVideoLines, "\r\n\r\n  \t")},
        // Letters without a rule, lines without "=" and attributes without a rule are skipped.
        VideoTextCase{"IgnoredLines",
                      Lines(With(kVideoLines, 5,
                                 {"x=unknown 96", "b=AS:58", "a=control:streamid=0",
                                  "m video 5 RTP/AVP 97", "a", "q"}))},
        // An fmtp line of an earlier media does not reach this one: m= clears what waits.
        VideoTextCase{"FmtpOfEarlierSectionDropped",
                      Lines(With(kVideoLines, 4, {"a=fmtp:96 packetization-mode=2"}))}),
    [](const testing::TestParamInfo<VideoTextCase>& info) { return info.param.name; });

// Covers the parts after the encoding name: clock rate, then channels. Blanks after a slash are
// skipped, as in "/ 32000/ 6", and a missing third part leaves the channels at 0.
TEST(SdpInfoTest, RtpmapReadsChannelsOnlyForAac) {
  struct Case {
    const char* rtpmap;
    uint16_t payload_type;
    uint32_t clock_rate;
    uint32_t channels;
  } cases[] = {
      {"a=rtpmap:97 MPEG4-GENERIC/48000/2", 97, 48000, 2},
      {"a=rtpmap:115 MPEG4-GENERIC/44100/1", 115, 44100, 1},
      {"a=rtpmap:116 mpeg4-generic/ 32000/ 6", 116, 32000, 6},
      // 14 is audio but not AAC: its third part is not channels.
      {"a=rtpmap:14 MPA/90000/2", 14, 90000, 0},
      {"a=rtpmap:0 PCMU/8000/1", 0, 8000, 0},
      // The rtpmap's payload type replaces the one of the m= line.
      {"a=rtpmap:97 MPEG4-GENERIC/16000", 97, 16000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtpmap);
    SdpInfo info;
    // The m= line announces 14 in all rows, so a result of 97 or 0 shows that the rtpmap's number
    // won. The PCMU row also shows that 0 counts as a real payload type and not as an absent one.
    info.Parse(Lines({"v=0", "m=audio 0 RTP/AVP 14", c.rtpmap}));
    ASSERT_EQ(info.media().size(), 1u);
    EXPECT_EQ(info.media()[0]->payload_type, c.payload_type);
    EXPECT_EQ(info.media()[0]->clock_rate, c.clock_rate);
    EXPECT_EQ(info.media()[0]->channels, c.channels);
  }
}

// The engine plays H.264 on 96 and AAC on 97, 115 and 116; an rtpmap that maps those numbers
// to another encoding makes them something else (the name is compared without case).
TEST(SdpInfoTest, PlayedMediaNeedItsPayloadTypeAndEncodingName) {
  struct Case {
    std::vector<std::string> lines;
    // Expected exactly as spelled in the text: ignoring case affects the comparison, not the
    // stored name.
    const char* encoding_name;
    bool h264;
    bool aac;
  } cases[] = {
      {{"m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/90000"}, "H264", true, false},
      {{"m=video 0 RTP/AVP 96", "a=rtpmap:96 h264/90000"}, "h264", true, false},
      // Without an rtpmap the number stands for itself.
      {{"m=video 0 RTP/AVP 96"}, "", true, false},
      {{"m=video 0 RTP/AVP 96", "a=rtpmap:96 VP8/90000"}, "VP8", false, false},
      {{"m=video 0 RTP/AVP 96", "a=rtpmap:96 H2640/90000"}, "H2640", false, false},
      {{"m=video 0 RTP/AVP 96", "a=rtpmap:96 H26/90000"}, "H26", false, false},
      {{"m=audio 0 RTP/AVP 97", "a=rtpmap:97 MPEG4-GENERIC/48000/2"}, "MPEG4-GENERIC", false,
       true},
      {{"m=audio 0 RTP/AVP 116", "a=rtpmap:116 mpeg4-generic/44100/2"}, "mpeg4-generic", false,
       true},
      {{"m=audio 0 RTP/AVP 115"}, "", false, true},
      {{"m=audio 0 RTP/AVP 97", "a=rtpmap:97 opus/48000/2"}, "opus", false, false},
      {{"m=audio 0 RTP/AVP 14", "a=rtpmap:14 MPEG4-GENERIC/48000/2"}, "MPEG4-GENERIC", false,
       false},
      // The H.264 name on an audio number, and the other way round.
      {{"m=audio 0 RTP/AVP 97", "a=rtpmap:97 H264/90000"}, "H264", false, false},
      {{"m=video 0 RTP/AVP 96", "a=rtpmap:96 MPEG4-GENERIC/90000"}, "MPEG4-GENERIC", false,
       false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"v=0"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const std::string text = Lines(lines);
    SCOPED_TRACE(text);
    SdpInfo info;
    info.Parse(text);
    ASSERT_EQ(info.media().size(), 1u);
    EXPECT_EQ(info.media()[0]->encoding_name, c.encoding_name);
    EXPECT_EQ(IsH264Media(*info.media()[0]), c.h264);
    EXPECT_EQ(IsAacMedia(*info.media()[0]), c.aac);
  }
}

// A filter sees each media record once its section has been read whole (its rtpmap, fmtp and
// c= lines applied, in whichever order they came); a record it refuses is gone, and the next
// section's lines go to the next record.
TEST(SdpInfoTest, FilteredParseKeepsOnlyTheRecordsTheFilterTakes) {
  // Four sections with ports 0, 5000, 0 and 5002. The first two put their fmtp and rtpmap in
  // opposite orders and add a c= line of their own, so the filter's view would differ if it ran
  // before the end of a section.
  const std::string text = Lines({"v=0", "c=IN IP4 10.0.0.1",
                                  "m=video 0 RTP/AVP 96", "a=fmtp:96 packetization-mode=1",
                                  "a=rtpmap:96 VP8/90000", "c=IN IP4 10.0.0.2",
                                  "m=video 5000 RTP/AVP 96", "c=IN IP4 10.0.0.3",
                                  "a=rtpmap:96 H264/90000", "a=fmtp:96 packetization-mode=1",
                                  "m=audio 0 RTP/AVP 97", "a=rtpmap:97 opus/48000/2",
                                  "m=audio 5002 RTP/AVP 97",
                                  "a=rtpmap:97 MPEG4-GENERIC/44100/2", "a=fmtp:97 config=1210"});
  std::vector<std::string> seen;
  SdpInfo info;
  EXPECT_EQ(info.Parse(text.c_str(), text.size(), [&seen](const SdpMedia& media) {
    // The extradata comes last, so a record without any leaves a trailing blank in the expected
    // strings below.
    seen.push_back(media.encoding_name + " " + std::to_string(media.port) + " " +
                   media.connection_address + " " + std::to_string(media.packetization_mode) +
                   " " + Hex(media.extradata.data(), media.extradata.size()));
    // Refuses the two sections with port 0, so the second and fourth records move to index 0 and
    // 1.
    return media.port != 0;
  }), text);
  EXPECT_EQ(seen, (std::vector<std::string>{"VP8 0 10.0.0.2 1 ", "H264 5000 10.0.0.3 1 ",
                                            "opus 0  0 ", "MPEG4-GENERIC 5002  0 1210"}));
  // The kept text still contains the refused sections; the filter affects the records alone.
  EXPECT_EQ(info.GetText(), text);
  // The c= lines inside sections, refused or kept, must not overwrite the session's address.
  EXPECT_EQ(info.session().connection_address, "10.0.0.1");
  ASSERT_EQ(info.media().size(), 2u);
  EXPECT_EQ(info.media()[0]->encoding_name, "H264");
  EXPECT_EQ(info.media()[0]->connection_address, "10.0.0.3");
  EXPECT_EQ(info.media()[1]->encoding_name, "MPEG4-GENERIC");
  EXPECT_EQ(ExtradataHex(*info.media()[1]), "1210");

  // Without a filter every record stays.
  SdpInfo all;
  all.Parse(text);
  EXPECT_EQ(all.media().size(), 4u);
}

// An rtpmap before any m= line has no record to go to, and it must not create one.
TEST(SdpInfoTest, RtpmapWithoutMediaIsIgnored) {
  SdpInfo info;
  info.Parse(Lines({"v=0", "a=rtpmap:97 MPEG4-GENERIC/48000/2"}));
  EXPECT_TRUE(info.media().empty());
}

// The network type and the address type are matched with case, so "in" and "ip4" make the line
// ignored, as does IP6. Runs of blanks between the words are accepted.
TEST(SdpInfoTest, ConnectionLines) {
  struct Case {
    const char* line;
    const char* address;  // "" when the line is ignored
  } cases[] = {
      {"c=IN IP4 10.0.0.1/127", "10.0.0.1"},
      {"c=IN  IP4   10.0.0.3", "10.0.0.3"},
      {"c=IN IP6 ::1", ""},
      {"c=in IP4 10.0.0.4", ""},
      {"c=IN ip4 10.0.0.5", ""},
      {"c=IN", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Before any m= line the address is the session's, after one it is the last media's.
    SdpInfo info;
    // The same line appears before the first m= and after the second, so one parse checks both
    // destinations. The first media has no c= line and must stay empty, without inheriting the
    // session's address.
    info.Parse(Lines({"v=0", c.line, "m=video 0 RTP/AVP 96", "m=audio 0 RTP/AVP 97", c.line}));
    EXPECT_EQ(info.session().connection_address, c.address);
    // The "/127" suffix is cut from the address, and its number is not stored as the time to live.
    EXPECT_EQ(info.session().time_to_live, 0);
    ASSERT_EQ(info.media().size(), 2u);
    EXPECT_EQ(info.media()[0]->connection_address, "");
    EXPECT_EQ(info.media()[1]->connection_address, c.address);
  }
}

TEST(SdpInfoTest, SessionLines) {
  SdpInfo info;
  // In the s= line one slash and the blanks after it are dropped, while the blank at the end
  // belongs to the name and stays. The start time 3034423619 is above INT_MAX (2147483647), so it
  // stops there.
  info.Parse(Lines({"v=2", "o=alice 2890844526 7 IN IP6 ::1", "s=/  A Live Show ",
                    "t=3034423619 17"}));
  const SdpSession& session = info.session();
  EXPECT_EQ(session.version, 2);
  EXPECT_EQ(session.origin_user_name, "alice");
  EXPECT_EQ(session.session_id, INT_MAX);  // 2890844526 does not fit an int
  EXPECT_EQ(session.session_version, 7);
  EXPECT_EQ(session.origin_address_type, "IP6");
  EXPECT_EQ(session.origin_address, "::1");
  EXPECT_EQ(session.session_name, "A Live Show ");
  EXPECT_EQ(session.start_time, INT_MAX);
  EXPECT_EQ(session.stop_time, 17);
}

// Numbers too large for their field stop at its limit instead of wrapping around.
TEST(SdpInfoTest, NumbersSaturate) {
  struct Case {
    const char* line;
    // Returns int64_t so that INT_MIN, -12 and UINT32_MAX can be compared in one table without a
    // sign or width change. The readers that use media()[0] need an m= line in their row.
    std::function<int64_t(const SdpInfo&)> field;
    // The limit follows from the field's type. A port of 70000 would wrap to 4464 in 16 bits but
    // has to give 65535, and -3 gives 0 because the port is unsigned. 65633 is 65536 + 97, chosen
    // because wrapping would turn it into the AAC payload type 97.
    int64_t expected;
  } cases[] = {
      {"o=- 1234567890123456789012345 99 IN IP4 h",
       [](const SdpInfo& i) { return i.session().session_id; }, INT_MAX},
      {"o=- -99999999999999999999999 99 IN IP4 h",
       [](const SdpInfo& i) { return i.session().session_id; }, INT_MIN},
      {"o=- 1 -12 IN IP4 h", [](const SdpInfo& i) { return i.session().session_version; }, -12},
      {"v=99999999999", [](const SdpInfo& i) { return i.session().version; }, INT_MAX},
      {"m=video 70000 RTP/AVP 96", [](const SdpInfo& i) { return i.media()[0]->port; }, 65535},
      {"m=video -3 RTP/AVP 96", [](const SdpInfo& i) { return i.media()[0]->port; }, 0},
      {"m=video 5004 RTP/AVP 65633",
       [](const SdpInfo& i) { return i.media()[0]->payload_type; }, 65535},
      {"m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/99999999999999999999",
       [](const SdpInfo& i) { return i.media()[0]->clock_rate; }, UINT32_MAX},
      // A payload type that wrapped to 97 would read the channels; a saturated one does not.
      {"m=audio 5004 RTP/AVP 97\r\na=rtpmap:65633 X/48000/2",
       [](const SdpInfo& i) { return i.media()[0]->channels; }, 0},
      {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
       "a=fmtp:97 constantDuration=999999",
       [](const SdpInfo& i) { return i.media()[0]->constant_duration; }, 65535},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
       "a=fmtp:96 packetization-mode=123456789012345",
       [](const SdpInfo& i) { return i.media()[0]->packetization_mode; }, UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SdpInfo info;
    info.Parse(std::string(c.line) + "\r\n");
    EXPECT_EQ(c.field(info), c.expected);
  }
}

// A null pointer or a length of 0 is reported and returns "", while the text and records of the
// earlier parse stay available.
TEST(SdpInfoTest, EmptyInputChangesNothing) {
  ostrel::TestLogCapture log;
  SdpInfo info;
  std::string text = Lines(kVideoLines);
  info.Parse(text);
  // The length of 100 must not matter when the pointer is null.
  EXPECT_EQ(info.Parse(nullptr, 100), "");
  EXPECT_EQ(info.Parse(text.c_str(), 0), "");
  EXPECT_TRUE(log.Has(ostrel::kLogErr, "sdp.cc", "sdp is invalid"));
  EXPECT_EQ(info.GetText(), text);
  ASSERT_EQ(info.media().size(), 1u);
  EXPECT_EQ(ExtradataHex(*info.media()[0]), kVideoExtradata);
}

// A new text replaces the media records but keeps session values it does not mention.
TEST(SdpInfoTest, ParseReplacesMediaKeepsUnmentionedSessionValues) {
  SdpInfo info;
  info.Parse(Lines(kVideoLines));
  // This text has no o= line, so the origin from the first parse remains, whereas the video record
  // is replaced by the audio one.
  info.Parse(Lines({"s=second", "m=audio 0 RTP/AVP 97"}));
  EXPECT_EQ(info.session().session_name, "second");
  EXPECT_EQ(info.session().origin_address, "127.0.0.1");
  ASSERT_EQ(info.media().size(), 1u);
  EXPECT_EQ(info.media()[0]->payload_type, 97);
}

TEST(SdpInfoTest, LineRunningPastTheLengthEndsReading) {
  ostrel::TestLogCapture log;
  std::string text = Lines(kVideoLines);
  // The length ends inside the rtpmap line: it and everything after it are not read.
  size_t length = text.find("a=rtpmap") + 5;
  SdpInfo info;
  // The rtpmap line starts at offset 70, so the length is 75 and ends after "a=rtp". The returned
  // text is nevertheless the whole string and not its first 75 characters, so the length limits
  // the reading of lines but not the text that is kept.
  EXPECT_EQ(info.Parse(text.c_str(), length), text);
  ASSERT_EQ(info.media().size(), 1u);
  // 96 comes from the m= line, which was still read in full; the clock rate stays 0 because the
  // cut rtpmap line is not applied in part.
  EXPECT_EQ(info.media()[0]->payload_type, 96);
  EXPECT_EQ(info.media()[0]->clock_rate, 0u);
  EXPECT_EQ(info.media()[0]->extradata.size(), 0u);
  EXPECT_EQ(info.session().session_name, "noname");
  EXPECT_TRUE(log.Has(ostrel::kLogDbg, "sdp.cc",
                      "exceed length of sdp_str, len=" + std::to_string(length)));
}

// ---- fmtp parameters ----

std::string AudioText(const std::string& fmtp) {
  // Puts the rtpmap before the fmtp, so the media is already known as AAC when its parameters are
  // read.
  return Lines({"m=audio 0 RTP/AVP 97", "a=rtpmap:97 MPEG4-GENERIC/48000/2", "a=fmtp:97 " + fmtp});
}
// The H.264 counterpart of AudioText, with the same order of lines.
std::string VideoText(const std::string& fmtp) {
  return Lines({"m=video 0 RTP/AVP 96", "a=rtpmap:96 H264/90000", "a=fmtp:96 " + fmtp});
}

// One row per reading rule, each with the complete expected result, so a parameter that leaks into
// the wrong field fails as well.
TEST(SdpFmtpTest, Parameters) {
  struct Case {
    std::string text;
    std::string extradata;
    uint32_t profile_value;
    // 1024 is the value left in place when the text has no constantDuration, for video as well as
    // audio.
    uint16_t constant_duration;
  } cases[] = {
      {AudioText("config=1190"), "1190", 0, 1024},
      {AudioText("streamtype=5; config= 11 9A;constantDuration=2048"), "119a", 0, 2048},
      // An odd digit at the end is dropped; reading stops at the first other character.
      {AudioText("config=1190f"), "1190", 0, 1024},
      {AudioText("config=ABcdZZ12"), "abcd", 0, 1024},
      {AudioText("/config=/ 12"), "12", 0, 1024},
      // A part that is not clean Base64 is skipped; the others still land.
      {VideoText("sprop-parameter-sets=Z0Lg*H9kA,aM4G4g=="), "0000000168ce06e2", 0, 1024},
      {VideoText("sprop-parameter-sets=Z0LgH9kA,,aM4G4g"), kVideoExtradata, 0, 1024},
      {VideoText("profile-level-id=42e01f"), "", 0x42E01F, 1024},
      // Only a six-digit profile-level-id counts.
      {VideoText("profile-level-id=42E01"), "", 0, 1024},
      {VideoText("profile-level-id=42E01F0"), "", 0, 1024},
      // The AAC rules do not apply to video and the H.264 rules not to audio.
      {VideoText("config=1190"), "", 0, 1024},
      {AudioText("sprop-parameter-sets=Z0LgH9kA"), "", 0, 1024},
      {Lines({"m=audio 0 RTP/AVP 14", "a=rtpmap:14 MPA/90000", "a=fmtp:14 config=1190"}), "", 0,
       1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SdpInfo info;
    info.Parse(c.text);
    ASSERT_EQ(info.media().size(), 1u);
    EXPECT_EQ(ExtradataHex(*info.media()[0]), c.extradata);
    EXPECT_EQ(info.media()[0]->profile_value, c.profile_value);
    EXPECT_EQ(info.media()[0]->constant_duration, c.constant_duration);
  }
}

TEST(SdpFmtpTest, ConfigKeepsAtMostTheExtradataCapacity) {
  SdpInfo info;
  // 5000 digits would make 2500 bytes; those beyond the capacity are dropped and the ones before
  // it stay.
  info.Parse(AudioText("config=" + std::string(5000, 'a')));
  ASSERT_EQ(info.media().size(), 1u);
  EXPECT_EQ(info.media()[0]->extradata.size(), SdpMedia::kExtradataCapacity);
}

TEST(SdpFmtpTest, InterleavedModeWarns) {
  ostrel::TestLogCapture log;
  SdpInfo info;
  info.Parse(VideoText("packetization-mode=2"));
  // The mode is stored even though it is warned about, so code that uses the record has to check
  // the value itself.
  EXPECT_EQ(info.media()[0]->packetization_mode, 2u);
  EXPECT_TRUE(log.Has(ostrel::kLogWrn, "sdp.cc", "Interleaved RTP mode is not supported yet."));
}

// Parameter sets that would overflow the 2048-byte extradata stop the parameter walk: the
// sets before stay, the one that does not fit and every later parameter are dropped.
TEST(SdpFmtpTest, ParameterSetsBeyondTheExtradataStopTheWalk) {
  ostrel::TestLogCapture log;
  // Base64 turns 4 characters into 3 bytes, so 1020 characters give 1020 / 4 * 3 = 765.
  std::string part(1020, 'A');  // 765 zero bytes each
  SdpInfo info;
  info.Parse(VideoText("sprop-parameter-sets=" + part + "," + part + "," + part +
                       ";packetization-mode=1"));
  ASSERT_EQ(info.media().size(), 1u);
  // A set takes 4 bytes of start code plus its 765 bytes, 769 together. Two sets make 1538; a
  // third would make 2307, which is above 2048 and is the size named in the log line.
  EXPECT_EQ(info.media()[0]->extradata.size(), 2u * (4 + 765));
  // Still 0 because packetization-mode stands after the set that stopped the walk. Placed before
  // the sets it would have been read.
  EXPECT_EQ(info.media()[0]->packetization_mode, 0u);
  EXPECT_TRUE(log.Has(ostrel::kLogErr, "sdp.cc", "data_size is too large, size: 2307"));
}

// A part longer than 1023 characters is read only that far.
TEST(SdpFmtpTest, LongParameterSetPartIsCut) {
  SdpInfo info;
  info.Parse(VideoText("sprop-parameter-sets=" + std::string(1500, 'A')));
  // 1023 characters carry 6138 bits, which is 767 whole bytes; with the start code that makes 771.
  // Uncut, the 1500 characters would give 1125 bytes.
  EXPECT_EQ(info.media()[0]->extradata.size(), 4u + 1023 * 6 / 8);
}

// An fmtp line that waits for its rtpmap is applied again by a second rtpmap of the media.
TEST(SdpFmtpTest, DeferredFmtpFollowsEveryRtpmapOfItsMedia) {
  SdpInfo info;
  // The first rtpmap makes the media H.264, where config has no effect; the second makes it AAC.
  // The waiting fmtp line must therefore survive the first rtpmap, or the extradata 1190 would be
  // missing at the end.
  info.Parse(Lines({"m=audio 0 RTP/AVP 96 97", "a=fmtp:97 config=1190;constantDuration=960",
                    "a=rtpmap:96 H264/90000", "a=rtpmap:97 MPEG4-GENERIC/48000/2"}));
  ASSERT_EQ(info.media().size(), 1u);
  EXPECT_EQ(info.media()[0]->payload_type, 97);
  EXPECT_EQ(ExtradataHex(*info.media()[0]), "1190");
  EXPECT_EQ(info.media()[0]->constant_duration, 960);
}

// ---- Writing ----

std::unique_ptr<ostrel::SessionDescription> PublishDescription() {
  auto description = std::make_unique<ostrel::SessionDescription>();
  // Creates both elements of `media`; it has to come before they are indexed.
  description->AllocateMedia(2);
  ostrel::MediaDescription& video = description->media[0];
  video.clock_rate = 90000;
  video.payload_type = 96;
  video.rtp_profile = ostrel::kRtpProfileAvp;
  video.ssrc = 1111;
  ostrel::MediaDescription& audio = description->media[1];
  audio.channels = 2;
  audio.clock_rate = 48000;
  audio.payload_type = 97;
  audio.rtp_profile = ostrel::kRtpProfileAvp;
  // Differs from the usual 1024, so the generated fmtp line and the converted record show that
  // this value was really carried over.
  audio.constant_duration = 2048;
  // For AAC this field holds the audio object type, which becomes the "02" at the start of the
  // generated config.
  audio.profile_value = 2;
  audio.ssrc = 2222;
  // Set so that the tests can show it being passed over: the output carries the loopback address
  // for this media too.
  audio.SetConnectionAddress("192.0.2.9");
  return description;
}

TEST(SdpGenerateTest, PublishDescription) {
  SdpInfo info;
  info.FromSessionDescription(*PublishDescription());
  // Neither media has extradata. The video therefore gets no fmtp line at all, while the audio
  // config is built from object type, channels and clock rate. The SSRCs do not appear in the
  // text.
  const std::string expected =
      "v=0\r\n"
      "o=- 0 0 IN IP4 127.0.0.1\r\n"
      "s=noname\r\n"
      "c=IN IP4 127.0.0.1\r\n"
      "t=0 0\r\n"
      "a=tool:Dravu Media Server\r\n"
      "m=video 0 RTP/AVP 96\r\n"
      "c=IN IP4 127.0.0.1\r\n"
      "a=rtpmap:96 H264/90000\r\n"
      "m=audio 0 RTP/AVP 97\r\n"
      "c=IN IP4 127.0.0.1\r\n"
      "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
      "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;constantDuration=2048;sizelength=13;"
      "indexlength=3;indexdeltalength=3; config=0223\r\n";
  EXPECT_EQ(info.Generate(), expected);
  // Generate also stores its result, so GetText returns the new text afterwards.
  EXPECT_EQ(info.GetText(), expected);
}

TEST(SdpGenerateTest, ParsedVideoWritesItsParameterSets) {
  SdpInfo info;
  info.Parse(Lines(kVideoLines));
  // A non-zero time to live is appended to the session's address as "/16"; in the test before,
  // where it is not set, the address has no suffix. The parsed media has no address of its own, so
  // no c= line follows its m= line.
  info.session().time_to_live = 16;
  info.session().connection_address = "233.252.0.1";
  info.session().connection_address_type = "IP4";
  EXPECT_EQ(info.Generate(),
            "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=noname\r\nc=IN IP4 233.252.0.1/16\r\n"
            "t=0 0\r\na=tool:Dravu Media Server\r\nm=video 0 RTP/AVP 96\r\n"
            "a=rtpmap:96 H264/90000\r\n"
            "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0LgH9kA,aM4G4g==; "
            "profile-level-id=42E01F\r\n");
}

// The payload type selects the media kind: 96 is video, 14 audio, and 0 and 127 fall to
// application. Profile 2 is written as RTP/AVPF, while 1 and 0 both give RTP/AVP.
TEST(SdpGenerateTest, MediaKindsAndProfiles) {
  SdpInfo info;
  struct Case {
    uint16_t payload_type;
    uint32_t rtp_profile;
    const char* line;
  } cases[] = {
      {96, 2, "m=video 9 RTP/AVPF 96\r\na=rtpmap:96 H264/90000\r\n"},
      {14, 1, "m=audio 9 RTP/AVP 14\r\n"},
      {0, 0, "m=application 9 RTP/AVP 0\r\n"},
      {127, 2, "m=application 9 RTP/AVPF 127\r\n"},
  };
  for (const Case& c : cases) {
    // AddMedia returns a record that is already part of `info`, so filling it in place is enough
    // for Generate to see it.
    SdpMedia* media = info.AddMedia();
    media->payload_type = c.payload_type;
    media->rtp_profile = c.rtp_profile;
    media->port = 9;
  }
  std::string text = info.Generate();
  for (const Case& c : cases)
    EXPECT_NE(text.find(c.line), std::string::npos) << c.line;
}

TEST(SdpGenerateTest, AacWithTooMuchExtradataFails) {
  ostrel::TestLogCapture log;
  auto description = PublishDescription();
  // As hex text this would need 3000 characters.
  std::vector<uint8_t> extradata(1500, 0x11);
  description->media[1].SetExtradata(extradata.data(), 1500);
  SdpInfo info;
  info.FromSessionDescription(*description);
  // One media that cannot be written fails the whole description: the video section is not
  // returned either, and the stored text is empty too.
  EXPECT_EQ(info.Generate(), "");
  EXPECT_EQ(info.GetText(), "");
  EXPECT_TRUE(log.Has(ostrel::kLogWrn, "sdp.cc", "Too large extradata!"));
  EXPECT_TRUE(log.Has(ostrel::kLogErr, "sdp.cc", "encode aac config error"));
  EXPECT_TRUE(log.Has(ostrel::kLogErr, "sdp.cc", "generate sdp failed"));
}

// Without extradata the config is the object type in two digits, then one digit for the channels
// and one for the index of the clock rate: 2, 48000 and 2 give 02, 2, 3. A rate between two table
// entries takes the next lower one, so 47999 gets the 4 of 44100, and one below 7350 gets D.
// Object type 34 comes out as 02, the same as 2.
TEST(SdpGenerateTest, AacConfigText) {
  struct Case {
    uint32_t object_type;
    uint32_t clock_rate;
    uint32_t channels;
    const char* text;
  } cases[] = {
      {2, 48000, 2, "; config=0223"}, {2, 44100, 1, "; config=0214"},
      {5, 96000, 2, "; config=0520"}, {2, 100000, 2, "; config=0220"},
      {2, 47999, 2, "; config=0224"}, {2, 7350, 1, "; config=021C"},
      {2, 7349, 1, "; config=021D"}, {34, 8000, 1, "; config=021B"},
  };
  for (const Case& c : cases) {
    SdpMedia media;
    media.payload_type = 97;
    media.profile_value = c.object_type;
    media.clock_rate = c.clock_rate;
    media.channels = c.channels;
    EXPECT_EQ(AacConfigText(media), c.text) << c.clock_rate;
  }
  SdpMedia media;
  // When extradata is present it is written out whole in capital hex, and the other fields of the
  // record are not needed.
  const uint8_t config[] = {0x11, 0x90, 0x56, 0xE5, 0x00};
  media.SetExtradata(config, sizeof(config));
  EXPECT_EQ(AacConfigText(media), "; config=119056E500");
}

// Builds a NAL unit from its header byte and filler. The filler 0xAB has no zero bytes, so no
// start code can arise inside the unit. `size` must be at least 1 because the header is written to
// index 0.
std::vector<uint8_t> Unit(uint8_t header, size_t size) {
  std::vector<uint8_t> unit(size, 0xAB);
  unit[0] = header;
  return unit;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& pieces) {
  std::vector<uint8_t> bytes;
  for (const auto& piece : pieces)
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

TEST(SdpGenerateTest, ParameterSetText) {
  // Named after their lengths. The last one is a four-byte code with one more zero in front.
  const std::vector<uint8_t> sc4 = {0, 0, 0, 1}, sc3 = {0, 0, 1}, sc5 = {0, 0, 0, 0, 1};
  // Ends in a zero byte on purpose: followed by a four-byte code there are four zeros before the
  // 1, and the set has to keep its own, giving Z0LgH9kA with the final 00 intact.
  const std::vector<uint8_t> sps = {0x67, 0x42, 0xE0, 0x1F, 0xD9, 0x00};
  const std::vector<uint8_t> pps = {0x68, 0xCE, 0x06, 0xE2};
  struct Case {
    const char* name;
    std::vector<uint8_t> extradata;
    // The type is in the low five bits of the header: 0x67 and 0x68 are parameter sets, 0x06 and
    // 0x65 are not and are left out. Extradata without any set still gives the bare parameter
    // name, whereas no extradata at all gives "". The profile is the three bytes after the header
    // of the first written set, hence CE06E2 when a picture parameter set comes first.
    std::string text;
  } cases[] = {
      {"FourByteStartCodes", Join({sc4, sps, sc4, pps}),
       "; sprop-parameter-sets=Z0LgH9kA,aM4G4g==; profile-level-id=42E01F"},
      {"ThreeAndFiveByteStartCodes", Join({sc3, sps, sc5, pps}),
       // The extra zero of the five-byte code stays with the unit before it.
       "; sprop-parameter-sets=Z0LgH9kAAA==,aM4G4g==; profile-level-id=42E01F"},
      {"OtherUnitsSkipped", Join({sc4, Unit(0x06, 5), sc4, sps, sc4, Unit(0x65, 9), sc3, pps}),
       "; sprop-parameter-sets=Z0LgH9kA,aM4G4g==; profile-level-id=42E01F"},
      {"NoParameterSets", Join({sc4, Unit(0x65, 9)}), "; sprop-parameter-sets="},
      {"NoStartCode", sps, "; sprop-parameter-sets="},
      {"EmptyUnits", Join({sc3, sc3, sc4, pps}),
       "; sprop-parameter-sets=aM4G4g==; profile-level-id=CE06E2"},
      // The profile is taken from the first written set, only when it has four bytes or more.
      {"ShortFirstSet", Join({sc4, {0x67, 0x42, 0xE0}, sc4, pps}),
       "; sprop-parameter-sets=Z0Lg,aM4G4g=="},
      {"NoExtradata", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdpMedia media;
    media.payload_type = 96;
    media.SetExtradata(c.extradata.data(), c.extradata.size());
    EXPECT_EQ(H264ParameterSetText(media), c.text);
  }
}

// 1022 bytes of units: the second no longer fits into the 1024 characters. What was written
// stays, and without every set written no profile is added.
TEST(SdpGenerateTest, ParameterSetsBeyondTheTextKeepWhatFitted) {
  ostrel::TestLogCapture log;
  SdpMedia media;
  media.payload_type = 96;
  // 4 + 600 + 4 + 414 = 1022 bytes. The first set needs 800 Base64 characters and the second 552,
  // for which there is no room.
  std::vector<uint8_t> bytes = Join({{0, 0, 0, 1}, Unit(0x67, 600), {0, 0, 0, 1}, Unit(0x68, 414)});
  media.SetExtradata(bytes.data(), bytes.size());
  std::string text = H264ParameterSetText(media);
  // 23 is the length of "; sprop-parameter-sets=".
  EXPECT_EQ(text.size(), 23u + 800);
  // The comma written ahead of the second set has to go again when that set does not fit.
  EXPECT_EQ(text.find(','), std::string::npos);
  EXPECT_EQ(text.find("profile-level-id"), std::string::npos);
  // Room left after the first set and its comma: 1024 - 823 - 1.
  EXPECT_TRUE(log.Has(ostrel::kLogWrn, "sdp.cc", "Cannot Base64-encode 200 414!"));
}

TEST(SdpGenerateTest, VideoWithTooMuchExtradataHasNoFmtp) {
  ostrel::TestLogCapture log;
  SdpInfo info;
  SdpMedia* media = info.AddMedia();
  media->payload_type = 96;
  // Given so that the warning can name the media's address.
  media->connection_address = "198.51.100.7";
  // 4 + 1100 = 1104 bytes, the extra_len in the warning. Unlike AAC with too much extradata, this
  // does not fail the description: the media keeps its rtpmap line and loses just the fmtp.
  std::vector<uint8_t> bytes = Join({{0, 0, 0, 1}, Unit(0x67, 1100)});
  media->SetExtradata(bytes.data(), bytes.size());
  std::string text = info.Generate();
  EXPECT_NE(text.find("a=rtpmap:96 H264/90000\r\n"), std::string::npos);
  EXPECT_EQ(text.find("a=fmtp"), std::string::npos);
  EXPECT_TRUE(log.Has(ostrel::kLogWrn, "sdp.cc",
                      "Too long extradata! payload_type 96 extra_len 1104 addr 198.51.100.7"));
}

// ---- Records ----

TEST(SdpRecordTest, FromSessionDescription) {
  auto description = PublishDescription();
  description->start_time = 5;
  description->stop_time = 6;
  std::vector<uint8_t> big(3000, 0x42);
  description->media[0].SetExtradata(big.data(), big.size());
  SdpInfo info;
  // Fills the object first, so the checks below show that old records and session values are
  // replaced. The added c= line comes after m= and therefore belongs to the video record.
  info.Parse(Lines(kVideoLines) + "c=IN IP4 10.1.1.1\r\n");
  info.FromSessionDescription(*description);
  const SdpSession& session = info.session();
  EXPECT_EQ(session.start_time, 5);
  EXPECT_EQ(session.stop_time, 6);
  EXPECT_EQ(session.origin_user_name, "-");
  EXPECT_EQ(session.origin_address, "127.0.0.1");
  EXPECT_EQ(session.connection_address, "127.0.0.1");
  EXPECT_EQ(session.connection_address_type, "IP4");
  EXPECT_EQ(session.session_name, "noname");
  ASSERT_EQ(info.media().size(), 2u);
  const SdpMedia& video = *info.media()[0];
  // The 3000 bytes are cut to the capacity and the conversion goes on.
  EXPECT_EQ(video.extradata.size(), SdpMedia::kExtradataCapacity);
  EXPECT_EQ(video.rtp_profile, 1u);
  EXPECT_EQ(video.connection_address, "127.0.0.1");
  const SdpMedia& audio = *info.media()[1];
  EXPECT_EQ(audio.payload_type, 97);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.constant_duration, 2048);
  EXPECT_EQ(audio.profile_value, 2u);
  EXPECT_EQ(audio.connection_address, "127.0.0.1");  // not the element's 192.0.2.9
}

TEST(SdpRecordTest, ToSessionDescriptionOfParsedText) {
  SdpInfo info;
  // The second list continues the same text, so its m= line opens a second section after the video
  // one.
  info.Parse(Lines(kVideoLines) +
             Lines({"m=audio 7000 RTP/AVP 97", "c=IN IP4 10.2.2.2",
                    "a=rtpmap:97 MPEG4-GENERIC/44100/2", "a=fmtp:97 constantDuration=960"}));
  auto description = info.ToSessionDescription();
  ASSERT_EQ(description->media_count, 2u);
  for (uint32_t i = 0; i < description->media_count; ++i) {
    // The reader never sets an RTP profile, and SSRCs are not part of SDP here.
    EXPECT_EQ(description->media[i].rtp_profile, 0u);
    EXPECT_EQ(description->media[i].ssrc, 0u);
  }
  const ostrel::MediaDescription& video = description->media[0];
  EXPECT_EQ(video.clock_rate, 90000u);
  EXPECT_EQ(video.packetization_mode, 1u);
  EXPECT_EQ(video.profile_value, 0x42E01Fu);
  EXPECT_EQ(Hex(video.extradata, video.extradata_length), kVideoExtradata);
  // An empty address becomes a null pointer in the description, not an empty string, so readers
  // have to check before using it.
  EXPECT_EQ(video.connection_address, nullptr);
  const ostrel::MediaDescription& audio = description->media[1];
  EXPECT_EQ(audio.port, 7000);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.constant_duration, 960);
  // Empty extradata is likewise null, together with a length of 0.
  EXPECT_EQ(audio.extradata, nullptr);
  EXPECT_EQ(audio.extradata_length, 0u);
  EXPECT_STREQ(audio.connection_address, "10.2.2.2");
}

// A record made from parsed text and read back describes the same streams.
TEST(SdpRecordTest, RoundTripThroughTheRecord) {
  SdpInfo parsed;
  parsed.Parse(Lines(kVideoLines));
  SdpInfo rebuilt;
  // The temporary description is gone after this statement, so the Generate call below can use
  // just what `rebuilt` has taken over.
  rebuilt.FromSessionDescription(*parsed.ToSessionDescription());
  SdpInfo reread;
  reread.Parse(rebuilt.Generate());
  ASSERT_EQ(reread.media().size(), 1u);
  // The bytes went from start-code form to Base64 and back. They match exactly because the
  // original start codes are four bytes long, the form the reader puts before a set.
  EXPECT_EQ(ExtradataHex(*reread.media()[0]), kVideoExtradata);
  EXPECT_EQ(reread.media()[0]->profile_value, 0x42E01Fu);
  EXPECT_EQ(reread.media()[0]->packetization_mode, 1u);
}

}  // namespace
}  // namespace avformat
