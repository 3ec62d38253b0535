/*
 * Reads SDP text into a session and a list of media, writes that text back, and converts both to
 * and from the engine's session description. Parse cuts the text into lines and ParseLine hands
 * each one to a helper that fills session_ or the last entry of media_, so the meaning of a line
 * depends on the m= lines before it. The fmtp parameters go through a rule picked by payload type,
 * which rebuilds the codec extradata; when writing, H264ParameterSetText and AacConfigText turn
 * that extradata back into text. Generate walks session_ and media_ in order, whether Parse or
 * FromSessionDescription filled them. text_ holds the text last parsed or generated.
 */
#include "engine/transport/avformat/sdp.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/transport/avformat/sdp_base64.h"
#include "engine/transport/avformat/sdp_text_reader.h"
#include "engine/transport/log/log.h"

namespace avformat {
namespace {

constexpr size_t kMaxFmtpName = 255;
// Counted in Base64 characters, per comma-separated part; longer parts are cut before decoding.
constexpr size_t kMaxParameterSetPart = 1023;
constexpr size_t kMaxDecodedParameterSet = 1024;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// Both prefixes open with "; " because GenerateMedia appends the text straight after
// "packetization-mode=1".
constexpr std::string_view kSpropPrefix = "; sprop-parameter-sets=";
constexpr std::string_view kProfileLevelPrefix = "; profile-level-id=";
constexpr char kUpperHex[] = "0123456789ABCDEF";

void AppendHex(const uint8_t* bytes, size_t length, std::string* out) {
  for (size_t i = 0; i < length; ++i) {
    *out += kUpperHex[bytes[i] >> 4];
    *out += kUpperHex[bytes[i] & 15];
  }
}

// ---- fmtp rules ----

// RFC 6184 parameters. Returns -1 when the parameter sets do not fit the extradata.
int ApplyH264Parameter(std::string_view name, std::string_view value, SdpMedia* media) {
  if (name == "packetization-mode") {
    media->packetization_mode = ReadNumber<uint32_t>(value);
    // A mode above 1 is only logged; the value stays stored.
    if (media->packetization_mode > 1)
      OSTREL_LOGW("Interleaved RTP mode is not supported yet.\n");
  } else if (name == "profile-level-id") {
    // Exactly six characters are needed, otherwise the old value stays. "42001F" gives 0x42001F; a
    // character that is no hex digit ends the loop, so "42x01F" gives 0x42.
    if (value.size() == 6) {
      uint32_t profile = 0;
      for (char c : value) {
        int digit = HexDigitValue(c);
        if (digit < 0)
          break;
        profile = profile * 16 + static_cast<uint32_t>(digit);
      }
      media->profile_value = profile;
    }
  } else if (name == "sprop-parameter-sets") {
    // A repeated parameter replaces the earlier sets instead of adding to them.
    media->extradata.clear();
    std::vector<uint8_t> decoded;
    while (true) {
      size_t comma = value.find(',');
      // When no comma is left, find returns npos and the first substr takes the whole remainder.
      // The cut to the maximum length shortens only this part, as the next one is found from the
      // comma.
      std::string_view part = value.substr(0, comma).substr(0, kMaxParameterSetPart);
      // A part that fails to decode or decodes to nothing is skipped, and the parts after it are
      // still read.
      if (Base64Decode(part, kMaxDecodedParameterSet, &decoded) && !decoded.empty()) {
        // The start code counts towards the capacity, so a 10-byte set needs 14 bytes. The check
        // comes before either insert, so on failure the extradata still ends on a complete set.
        size_t new_length = media->extradata.size() + sizeof(kStartCode) + decoded.size();
        if (new_length > SdpMedia::kExtradataCapacity) {
          OSTREL_LOGE("data_size is too large, size: %d", static_cast<int>(new_length));
          return -1;
        }
        // Start code and then payload is the layout that H264ParameterSetText splits apart again.
        media->extradata.insert(media->extradata.end(), std::begin(kStartCode),
                                std::end(kStartCode));
        media->extradata.insert(media->extradata.end(), decoded.begin(), decoded.end());
      }
      if (comma == std::string_view::npos)
        break;
      value.remove_prefix(comma + 1);
    }
  }
  return 0;
}

// RFC 3640 parameters.
int ApplyAacParameter(std::string_view name, std::string_view value, SdpMedia* media) {
  if (name == "config") {
    media->extradata.clear();
    unsigned pending = 1;  // a leading 1 bit marks how many nibbles are waiting
    for (char c : value) {
      if (kSdpBlanks.find(c) != std::string_view::npos)
        continue;
      int digit = HexDigitValue(c);
      if (digit < 0 || media->extradata.size() == SdpMedia::kExtradataCapacity)
        break;
      // For "1190" pending goes from 1 to 0x11 and then 0x111; bit 8 is now set, so the low byte
      // 0x11 is stored and pending returns to 1. The digits 9 and 0 then give 0x190 and store
      // 0x90. A single digit left at the end is dropped.
      pending = (pending << 4) | static_cast<unsigned>(digit);
      if (pending & 0x100) {
        media->extradata.push_back(static_cast<uint8_t>(pending));
        pending = 1;
      }
    }
  } else if (name == "constantDuration") {
    media->constant_duration = ReadNumber<uint16_t>(value);
  }
  return 0;
}

// ---- parameter-set text ----

// Where the start code at or after `from` begins (00 00 01, with one zero byte before it
// counted in), or `length` when there is none.
size_t FindStartCode(const uint8_t* data, size_t from, size_t length) {
  // Writing the bound as i + 2 < length keeps it correct for buffers shorter than three bytes,
  // where length - 2 would wrap around. The zero before a match is counted only if it lies after
  // `from`, so the result is never below `from`.
  for (size_t i = from; i + 2 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
      return (i > from && data[i - 1] == 0) ? i - 1 : i;
  }
  return length;
}

}  // namespace

// The payload type must already be set on the media, since it selects the rule; types that are
// neither H.264 video nor AAC leave the media untouched. Parameters are applied one by one in text
// order, so those ahead of a failing one stay in effect.
void ApplySdpFmtp(std::string_view parameters, SdpMedia* media) {
  int (*rule)(std::string_view, std::string_view, SdpMedia*) = nullptr;
  if (IsVideoPayloadType(media->payload_type))
    rule = ApplyH264Parameter;
  else if (IsAacPayloadType(media->payload_type))
    rule = ApplyAacParameter;
  if (rule == nullptr)
    return;
  SdpTextReader reader(parameters);
  while (true) {
    reader.SkipBlanks();
    if (reader.AtEnd())
      break;
    std::string name = reader.Separated("=", kMaxFmtpName);
    reader.Skip('=');
    // The value runs to ";" and not to the next "=", because Base64 padding puts "=" characters
    // inside sprop-parameter-sets.
    std::string value = reader.Separated(";", std::string::npos);
    reader.Skip(';');
    if (rule(name, value, media) < 0)
      break;
  }
}

// Splits the extradata at its start codes and writes units of type 7 and 8 (sequence and picture
// parameter sets) as Base64, joined by commas. Empty or oversized extradata gives an empty string,
// and GenerateMedia then leaves out the fmtp line.
std::string H264ParameterSetText(const SdpMedia& media) {
  const uint8_t* data = media.extradata.data();
  size_t length = media.extradata.size();
  if (length == 0)
    return std::string();
  if (length > SdpInfo::kMaxWrittenExtradata) {
    OSTREL_LOGW("Too long extradata! payload_type %d extra_len %d addr %s \n",
                media.payload_type, static_cast<int>(length), media.connection_address.c_str());
    return std::string();
  }
  std::string text(kSpropPrefix);
  const uint8_t* first_unit = nullptr;
  size_t first_unit_size = 0;
  bool all_written = true;
  size_t position = FindStartCode(data, 0, length);
  while (position < length) {
    // Position is at the first zero of a start code here. For 00 00 00 01 67 42 00 1F 00 00 00 01
    // 68 it moves from 0 to 3, then past the 01 to 4; the next start code begins at 8, so the
    // first unit is the four bytes 67 42 00 1F.
    while (position < length && data[position] == 0)
      ++position;
    ++position;  // the 01 that ends the start code
    size_t next = FindStartCode(data, position, length);
    // Two start codes in a row, or one at the very end, enclose no bytes; reading unit[0] would
    // then take a byte that belongs to no unit.
    if (position >= next) {
      position = next;
      continue;
    }
    const uint8_t* unit = data + position;
    size_t unit_size = next - position;
    // The low five bits of the first byte are the NAL unit type: 0x67 gives 7, 0x68 gives 8, and
    // 0x65 gives 5, which is passed over.
    int unit_type = unit[0] & 0x1F;
    if (unit_type == 7 || unit_type == 8) {
      size_t separator = first_unit == nullptr ? 0 : 1;
      size_t used = text.size() + separator;
      // The prefix already in text counts against the limit, and so does the comma. The comparison
      // guards the unsigned subtraction, which would otherwise wrap to a huge room.
      size_t room = used < SdpInfo::kMaxParameterSetText ? SdpInfo::kMaxParameterSetText - used : 0;
      if (Base64EncodedLength(unit_size) > room) {
        OSTREL_LOGW("Cannot Base64-encode %d %d!\n", static_cast<int>(room),
                    static_cast<int>(unit_size));
        // Units written so far are kept, but the list is incomplete, so the profile suffix below
        // is left out.
        all_written = false;
        break;
      }
      if (separator)
        text += ',';
      text += Base64Encode(unit, unit_size);
      if (first_unit == nullptr) {
        first_unit = unit;
        first_unit_size = unit_size;
      }
    }
    position = next;
  }
  // The suffix needs the three bytes after the unit's header byte, hence at least four; they
  // become six hex digits, the 6 in the length check. A first unit 67 42 00 1F yields "42001F".
  if (all_written && first_unit != nullptr && first_unit_size >= 4 &&
      text.size() + kProfileLevelPrefix.size() + 6 <= SdpInfo::kMaxParameterSetText) {
    text += kProfileLevelPrefix;
    AppendHex(first_unit + 1, 3, &text);
  }
  return text;
}

// An empty result means failure and makes GenerateMedia, and with it Generate, give up; every
// other path returns at least the "; config=" prefix.
std::string AacConfigText(const SdpMedia& media) {
  if (media.extradata.size() > SdpInfo::kMaxWrittenExtradata) {
    OSTREL_LOGW("Too large extradata!");
    return std::string();
  }
  std::string text = "; config=";
  if (!media.extradata.empty()) {
    AppendHex(media.extradata.data(), media.extradata.size(), &text);
    return text;
  }
  // Without extradata the engine writes its own two bytes: the object type, then channels in
  // the high nibble and the sampling-frequency index in the low one (02 23 for LC, 48 kHz,
  // stereo). This is not an MPEG-4 AudioSpecificConfig (that would be 11 90), but the media
  // servers and players that read our SDP rely on exactly this form, so it must stay.
  static constexpr uint32_t kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                              22050, 16000, 12000, 11025, 8000,  7350};
  uint32_t index = 0;
  // The table falls, so the loop stops at the first rate not above the clock rate: 48000 gives
  // index 3, and 47000 gives 4, the entry for 44100. A rate below 7350 ends at 13, one past the
  // last entry. With two channels and index 3 the second byte is 2 * 16 + 3 = 0x23.
  while (index < std::size(kSampleRates) && kSampleRates[index] > media.clock_rate)
    ++index;
  uint8_t config[2] = {static_cast<uint8_t>(media.profile_value & 0x1F),
                       static_cast<uint8_t>(media.channels * 16 + index)};
  AppendHex(config, sizeof(config), &text);
  return text;
}

// ---- SdpInfo ----

struct SdpInfo::ParseState {
  const MediaFilter* keep = nullptr;
  bool in_media_section = false;
  bool rtpmap_seen = false;
  bool fmtp_deferred = false;
  std::string deferred_fmtp;
};

// The other methods dereference session_ without a check, so it has to exist from construction on.
SdpInfo::SdpInfo() : session_(std::make_unique<SdpSession>()) {}

SdpInfo::~SdpInfo() = default;

// media_ owns the new entry. Each entry is a separate allocation, so the returned pointer survives
// growth of the vector and ends only when that entry is removed.
SdpMedia* SdpInfo::AddMedia() {
  media_.push_back(std::make_unique<SdpMedia>());
  return media_.back().get();
}

std::string SdpInfo::Parse(const char* text, size_t length) {
  return Parse(text, length, nullptr);
}

// The text must end in a NUL, because it is copied into text_ without using length; length only
// decides which lines are parsed. The media of an earlier call are dropped, and the return value
// is the whole copied text, even when the filter removed media or parsing stopped early.
std::string SdpInfo::Parse(const char* text, size_t length, const MediaFilter& keep) {
  if (text == nullptr || length == 0) {
    OSTREL_LOGE("sdp is invalid");
    return std::string();
  }
  text_ = text;
  media_.clear();
  std::string_view all(text_);
  ParseState state;
  if (keep)
    state.keep = &keep;
  size_t position = 0;
  // The next line starts after a line feed, whereas a value already ends at a carriage return or a
  // line feed. With "\r\n" this steps over both characters.
  auto skip_line = [&all](size_t from) {
    size_t line_feed = all.find('\n', from);
    return line_feed == std::string_view::npos ? all.size() : line_feed + 1;
  };
  while (true) {
    position = all.find_first_not_of(kSdpBlanks, position);
    if (position == std::string_view::npos)
      break;
    char letter = all[position++];
    // A line without "=" right after its first letter is skipped as a whole and does not stop the
    // parse.
    if (position >= all.size() || all[position] != '=') {
      position = skip_line(position);
      continue;
    }
    ++position;
    size_t end = all.find_first_of("\r\n", position);
    if (end == std::string_view::npos)
      end = all.size();
    // Measured without the line ending: a line whose value ends exactly at length is still parsed,
    // while one reaching further ends the parse with the media read so far kept.
    if (end > length) {
      OSTREL_LOGD("exceed length of sdp_str, len=%u", static_cast<unsigned>(length));
      break;
    }
    // An overlong value is cut, but `end` still marks the real end of the line, so the cut-off
    // tail is not read as a new line.
    std::string_view value = all.substr(position, std::min(end - position, kMaxLineValue));
    ParseLine(letter, value, &state);
    position = skip_line(end);
  }
  // No m= line follows the last media, so its filter check has to run here.
  EndMediaSection(&state);
  return text_;
}

// The filter runs only once a section is complete, so it sees the values from its rtpmap, fmtp and
// c= lines. It judges media_.back(), so this must come before the next media is added. Clearing
// the flag keeps a second call from removing an earlier media.
void SdpInfo::EndMediaSection(ParseState* state) {
  if (state->in_media_section && state->keep != nullptr && !(*state->keep)(*media_.back()))
    media_.pop_back();
  state->in_media_section = false;
}

void SdpInfo::ParseLine(char letter, std::string_view value, ParseState* state) {
  SdpTextReader reader(value);
  switch (letter) {
    case 'v':
      session_->version = ReadNumber<int>(reader.Word());
      break;
    case 'o':
      ParseOrigin(value);
      break;
    case 's':
      // Parse ends values at a carriage return, so this separator does not occur in them and a
      // name with several words is not split at its spaces.
      session_->session_name = reader.Separated("\r");
      break;
    case 't':
      session_->start_time = ReadNumber<int>(reader.Word());
      session_->stop_time = ReadNumber<int>(reader.Word());
      break;
    case 'c':
      ParseConnection(value);
      break;
    case 'm':
      ParseMediaLine(value, state);
      break;
    case 'a':
      // Consume moves the reader past a matching prefix, so Rest begins at the payload type in
      // both branches. Other attributes are ignored.
      if (reader.Consume("rtpmap:"))
        ParseRtpmap(reader.Rest(), state);
      else if (reader.Consume("fmtp:"))
        ParseFmtp(reader.Rest(), state);
      break;
    default:
      break;
  }
}

// The fields are known by position alone, so each Word call must stay in this order, including the
// one whose result is dropped.
void SdpInfo::ParseOrigin(std::string_view value) {
  SdpTextReader reader(value);
  session_->origin_user_name = reader.Word();
  session_->session_id = ReadNumber<int>(reader.Word());
  session_->session_version = ReadNumber<int>(reader.Word());
  reader.Word();  // the network type
  session_->origin_address_type = reader.Word();
  session_->origin_address = reader.Word();
}

// Anything but IN IP4 is ignored and leaves the stored address as it was. Before the first m= line
// the address belongs to the session, afterwards to the latest media.
void SdpInfo::ParseConnection(std::string_view value) {
  SdpTextReader reader(value);
  if (reader.Word() != "IN" || reader.Word() != "IP4")
    return;
  // The address ends at "/": a multicast TTL after it is not kept.
  std::string address = reader.Separated("/");
  if (media_.empty())
    session_->connection_address = address;
  else
    media_.back()->connection_address = address;
}

void SdpInfo::ParseMediaLine(std::string_view value, ParseState* state) {
  // Closes the previous section while its media is still the last entry; after the push below the
  // filter would judge the wrong one.
  EndMediaSection(state);
  state->rtpmap_seen = false;
  state->fmtp_deferred = false;
  SdpTextReader reader(value);
  auto media = std::make_unique<SdpMedia>();
  reader.Word();  // the media kind follows from the payload type
  media->port = ReadNumber<uint16_t>(reader.Word());
  reader.Word();  // the transport is written from the RTP profile
  // Only the first format is taken: "video 5004 RTP/AVP 96 97" gives port 5004 and payload type
  // 96. A later rtpmap line replaces this number.
  media->payload_type = ReadNumber<uint16_t>(reader.Word());
  media_.push_back(std::move(media));
  state->in_media_section = true;
}

// For "97 MPEG4-GENERIC/48000/2" the fields are payload type 97, the name, clock rate 48000 and,
// for AAC types only, 2 channels. The line is not matched against the m= line, so the last rtpmap
// of a media wins. Lines before any m= line are ignored.
void SdpInfo::ParseRtpmap(std::string_view value, ParseState* state) {
  if (media_.empty())
    return;
  SdpMedia* media = media_.back().get();
  SdpTextReader reader(value);
  uint16_t payload_type = ReadNumber<uint16_t>(reader.Word());
  // What is written follows from the payload type; what is played must be named so as well.
  media->encoding_name = reader.Until("/ ");
  media->payload_type = payload_type;
  media->clock_rate = ReadNumber<uint32_t>(reader.Separated("/"));
  if (IsAacPayloadType(payload_type))
    media->channels = ReadNumber<uint32_t>(reader.Separated("/"));
  state->rtpmap_seen = true;
  // An fmtp line before its rtpmap line waits until the payload type (and so the rules that
  // apply) is known; it stays marked, so a further rtpmap line of this media applies it again.
  if (state->fmtp_deferred) {
    SdpTextReader deferred(state->deferred_fmtp);
    // The stored text still starts with the payload type, which must be passed over before the
    // parameters.
    deferred.Word();
    ApplySdpFmtp(deferred.Rest(), media);
  }
}

void SdpInfo::ParseFmtp(std::string_view value, ParseState* state) {
  SdpTextReader reader(value);
  reader.Word();  // the payload type: the parameters go to the last media whatever it says
  if (state->rtpmap_seen && !media_.empty()) {
    ApplySdpFmtp(reader.Rest(), media_.back().get());
    return;
  }
  // The text is copied because the reader's view covers only the current line. A further fmtp line
  // ahead of the rtpmap replaces this one, and without an rtpmap line in the same media it is
  // never applied.
  state->deferred_fmtp = std::string(value.substr(0, kMaxDeferredFmtp));
  state->fmtp_deferred = true;
}

namespace {

std::string ConnectionLine(const std::string& type, const std::string& address,
                           int time_to_live) {
  std::string line = "c=IN " + type + " " + address;
  // The "/" suffix is the multicast time to live, which SDP defines for IPv4 but not for IPv6;
  // zero or less means none is written.
  if (time_to_live >= 1 && type == "IP4")
    line += "/" + std::to_string(time_to_live);
  return line + "\r\n";
}

const char* MediaKind(int payload_type) {
  if (IsVideoPayloadType(payload_type))
    return "video";
  if (IsAudioPayloadType(payload_type))
    return "audio";
  return "application";
}

}  // namespace

// One media that cannot be written fails the whole description: text_ is cleared and the result is
// empty, so no partial text is left in either place.
std::string SdpInfo::Generate() {
  const SdpSession& session = *session_;
  std::string out = "v=" + std::to_string(session.version) + "\r\n";
  // The origin user name is always written as "-".
  out += "o=- " + std::to_string(session.session_id) + " " +
         std::to_string(session.session_version) + " IN " + session.origin_address_type + " " +
         session.origin_address + "\r\n";
  out += "s=" + session.session_name + "\r\n";
  if (!session.connection_address.empty()) {
    out += ConnectionLine(session.connection_address_type, session.connection_address,
                          session.time_to_live);
  }
  // The stored times are not written: the description is always of a live stream.
  out += "t=0 0\r\na=tool:Dravu Media Server\r\n";
  for (const auto& media : media_) {
    if (!GenerateMedia(*media, &out)) {
      OSTREL_LOGE("generate sdp failed");
      text_.clear();
      return std::string();
    }
  }
  text_ = out;
  return text_;
}

// Appends the media's lines to `out` and may have added some before it returns false, so the
// caller must then discard the text. Media that are neither H.264 nor AAC get just the m= line
// and, if an address is set, the c= line.
bool SdpInfo::GenerateMedia(const SdpMedia& media, std::string* out) const {
  std::string payload_type = std::to_string(media.payload_type);
  *out += std::string("m=") + MediaKind(media.payload_type) + " " + std::to_string(media.port) +
          (media.rtp_profile == ostrel::kRtpProfileAvpf ? " RTP/AVPF " : " RTP/AVP ") +
          payload_type + "\r\n";
  if (!media.connection_address.empty())
    *out += ConnectionLine("IP4", media.connection_address, session_->time_to_live);
  if (IsVideoPayloadType(media.payload_type)) {
    *out += "a=rtpmap:" + payload_type + " H264/90000\r\n";
    std::string parameter_sets = H264ParameterSetText(media);
    if (!parameter_sets.empty())
      *out += "a=fmtp:" + payload_type + " packetization-mode=1" + parameter_sets + "\r\n";
  } else if (IsAacPayloadType(media.payload_type)) {
    std::string config = AacConfigText(media);
    // The config is built before the rtpmap line because an empty one means failure. It brings its
    // own "; " and so can follow indexdeltalength directly.
    if (config.empty()) {
      OSTREL_LOGE("encode aac config error");
      return false;
    }
    *out += "a=rtpmap:" + payload_type + " MPEG4-GENERIC/" + std::to_string(media.clock_rate) +
            "/" + std::to_string(media.channels) + "\r\n";
    *out += "a=fmtp:" + payload_type +
            " profile-level-id=1;mode=AAC-hbr;constantDuration=" +
            std::to_string(media.constant_duration) +
            ";sizelength=13;indexlength=3;indexdeltalength=3" + config + "\r\n";
  }
  return true;
}

// Replaces all earlier content: the session is reset to defaults before the fixed loopback values
// are set, and the media list is rebuilt. A description without a media array leaves a session
// with no media.
void SdpInfo::FromSessionDescription(const ostrel::SessionDescription& description) {
  SdpSession& session = *session_;
  session = SdpSession();
  session.start_time = description.start_time;
  session.stop_time = description.stop_time;
  session.origin_user_name = "-";
  session.origin_address = "127.0.0.1";
  session.origin_address_type = "IP4";
  session.connection_address = "127.0.0.1";
  session.connection_address_type = "IP4";
  session.session_name = "noname";
  media_.clear();
  if (description.media == nullptr)
    return;
  for (uint32_t i = 0; i < description.media_count; ++i) {
    const ostrel::MediaDescription& element = description.media[i];
    SdpMedia* media = AddMedia();
    media->channels = element.channels;
    media->clock_rate = element.clock_rate;
    // SetExtradata reports how many bytes it kept; a shorter count is logged and the media is
    // still added with the cut data.
    uint32_t kept = media->SetExtradata(element.extradata, element.extradata_length);
    if (kept < element.extradata_length) {
      OSTREL_LOGW("extradata of %u bytes cut to %u", element.extradata_length, kept);
    }
    media->port = element.port;
    // Clamping keeps a large number from wrapping into another valid type: 70000 becomes 65535,
    // where a plain cast would give 4464.
    media->payload_type = static_cast<uint16_t>(
        std::min<uint32_t>(element.payload_type, std::numeric_limits<uint16_t>::max()));
    media->rtp_profile = element.rtp_profile;
    media->constant_duration = element.constant_duration;
    media->packetization_mode = element.packetization_mode;
    media->profile_value = element.profile_value;
    // Every media of a description we publish is reached at the session's address; the
    // element's own address text is not used.
    media->connection_address = session.connection_address;
  }
}

// The caller owns the result. Only the times and the per-media fields are carried over; the
// session's name, origin and connection address are not, nor is a media's encoding name.
std::unique_ptr<ostrel::SessionDescription> SdpInfo::ToSessionDescription() const {
  auto description = std::make_unique<ostrel::SessionDescription>();
  description->start_time = session_->start_time;
  description->stop_time = session_->stop_time;
  // The array has to be allocated before the loop, which writes to its elements by index.
  description->AllocateMedia(static_cast<uint32_t>(media_.size()));
  for (size_t i = 0; i < media_.size(); ++i) {
    const SdpMedia& media = *media_[i];
    ostrel::MediaDescription& element = description->media[i];
    element.channels = media.channels;
    element.clock_rate = media.clock_rate;
    element.SetExtradata(media.extradata.data(), static_cast<uint32_t>(media.extradata.size()));
    element.SetConnectionAddress(media.connection_address.c_str());
    element.port = media.port;
    element.payload_type = media.payload_type;
    element.rtp_profile = media.rtp_profile;
    element.constant_duration = media.constant_duration;
    element.packetization_mode = media.packetization_mode;
    element.profile_value = media.profile_value;
  }
  return description;
}

}  // namespace avformat
