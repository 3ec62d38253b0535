// One publishing request: which stream, with which credentials, towards which expected server.
// The frame's start-live handlers fill it from the page's JSON; the data sender keeps a copy.
// Texts are UTF-8.
#ifndef SERVICE_MEDIA_BASE_LIVE_PARAMS_H_
#define SERVICE_MEDIA_BASE_LIVE_PARAMS_H_

#include <array>
#include <cstdint>
#include <string>

#include "base/strings/string_piece.h"

namespace media {

struct LiveParams {
  // publish_mode of a start by alias; a start by stream id leaves it 0.
  static constexpr uint64_t kPublishModeByAlias = 2;

  LiveParams();
  LiveParams(const LiveParams& other);
  LiveParams& operator=(const LiveParams& other);
  ~LiveParams();

  // The low 32 bits of the text's leading decimal number (0 when there is none): "123" is 123,
  // "abc" 0 and "4294967297" 1.
  static int32_t NumericStreamIdOf(base::StringPiece text);

  // The page's stream id or alias as a number, or the stream number of the upload-address
  // answer; used in log lines.
  int32_t numeric_stream_id = 0;
  // The binary stream id of the upload-address answer; all zero until one is taken over (a
  // start by stream id never takes one over, so its stream-state request carries zeros).
  std::array<uint8_t, 16> stream_id{};
  uint64_t publish_mode = 0;
  std::string app_id;       // The page's "app_id".
  std::string stream_name;  // The page's "stream_id" or "alias".
  std::string token;        // The page's "up_token".
  std::string expected_ip;  // Set by the private publisher when it starts.
  std::string expected_idc;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_LIVE_PARAMS_H_
