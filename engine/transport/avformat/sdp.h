// The engine's model of one SDP description (RFC 4566) of an H.264 video and AAC audio stream:
// the session record, the media records in m= order and the text last parsed or generated.
// The H.264 attributes follow RFC 6184, the AAC attributes RFC 3640 (mode AAC-hbr).
//
// An SdpInfo has no lock: one thread at a time uses it (the SDP fetch or upload worker, or the
// session thread that builds a media cache). Where it is shared, it is held by std::shared_ptr.
#ifndef ENGINE_TRANSPORT_AVFORMAT_SDP_H_
#define ENGINE_TRANSPORT_AVFORMAT_SDP_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transport/avformat/sdp_media.h"
#include "engine/transport/avformat/sdp_session.h"
#include "engine/transport/avformat/session_description.h"

namespace avformat {

class SdpInfo {
 public:
  // Most characters of one line's value that are read.
  static constexpr size_t kMaxLineValue = 16383;
  // Most characters of an fmtp line kept while it waits for its rtpmap line.
  static constexpr size_t kMaxDeferredFmtp = 2047;
  // Longest parameter-set text and most extradata bytes written into an fmtp line.
  static constexpr size_t kMaxParameterSetText = 1024;
  static constexpr size_t kMaxWrittenExtradata = 1024;

  SdpInfo();
  ~SdpInfo();
  SdpInfo(const SdpInfo&) = delete;
  SdpInfo& operator=(const SdpInfo&) = delete;

  // Reads `text`, a NUL-terminated string of which lines ending within the first `length`
  // bytes are read; reading never goes past the NUL. With no text or a length of 0 nothing
  // changes and the result is empty. Otherwise the text becomes the model's text, the media
  // records are replaced by those of the text, session values the text does not mention keep
  // theirs, and the model's text is returned.
  std::string Parse(const char* text, size_t length);
  std::string Parse(const std::string& text) { return Parse(text.c_str(), text.size()); }
  // Whether a media record, read whole, stays in the model.
  using MediaFilter = std::function<bool(const SdpMedia&)>;
  // Parse, where each media record is handed to `keep` once its m= section has been read and
  // is dropped at once when refused: the model never holds more records than are kept, however
  // many the text describes.
  std::string Parse(const char* text, size_t length, const MediaFilter& keep);

  const std::string& GetText() const { return text_; }

  // Writes the SDP text of the model, which becomes the model's text. Empty (and the model's
  // text emptied) when an AAC media cannot be described.
  std::string Generate();

  // Replaces the session record by the publish defaults ("-", "127.0.0.1", "IP4", "noname")
  // with the record's times, and the media records by one per element.
  void FromSessionDescription(const ostrel::SessionDescription& description);
  // A new record of the model; the caller owns it.
  std::unique_ptr<ostrel::SessionDescription> ToSessionDescription() const;

  SdpSession& session() { return *session_; }
  const SdpSession& session() const { return *session_; }
  const std::vector<std::unique_ptr<SdpMedia>>& media() const { return media_; }
  // Appends an empty media record and returns it.
  SdpMedia* AddMedia();

 private:
  struct ParseState;

  void ParseLine(char letter, std::string_view value, ParseState* state);
  void EndMediaSection(ParseState* state);
  void ParseOrigin(std::string_view value);
  void ParseConnection(std::string_view value);
  void ParseMediaLine(std::string_view value, ParseState* state);
  void ParseRtpmap(std::string_view value, ParseState* state);
  void ParseFmtp(std::string_view value, ParseState* state);

  bool GenerateMedia(const SdpMedia& media, std::string* out) const;

  std::unique_ptr<SdpSession> session_;
  std::vector<std::unique_ptr<SdpMedia>> media_;
  std::string text_;
};

// The fmtp parameters of `parameters` applied to `media` by its payload type (H.264 rules for
// 96, AAC rules for 97, 115 and 116, nothing for others). Stops at the first parameter that
// fails (parameter sets that do not fit the extradata).
void ApplySdpFmtp(std::string_view parameters, SdpMedia* media);

// "; sprop-parameter-sets=..." of the H.264 extradata, with "; profile-level-id=..." when every
// set fitted; empty without extradata or with more than kMaxWrittenExtradata bytes.
std::string H264ParameterSetText(const SdpMedia& media);
// "; config=..." of the AAC extradata or, without extradata, of the engine's two-byte form;
// empty with more than kMaxWrittenExtradata bytes.
std::string AacConfigText(const SdpMedia& media);

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_SDP_H_
