#include "service/media/live/private_road/upload_dispatch_answer.h"

#include <array>
#include <memory>

#include "base/json/json_reader.h"
#include "base/json/values.h"
#include "base/strings/string_number_conversions.h"
#include "net/ip_endpoint.h"

namespace media {

namespace {

constexpr int kHttpOk = 200;
constexpr size_t kStreamIdDigits = 32;
constexpr int kMaxTcpPort = 65535;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first 32 characters as 16 hex pairs, pair i giving byte 15 - i; false when one of them
// is no hex digit.
bool ReadStreamId(const std::string& text, std::array<uint8_t, 16>* id) {
  std::array<uint8_t, 16> bytes{};
  for (size_t pair = 0; pair < 16; ++pair) {
    const int high = HexDigit(text[2 * pair]);
    const int low = HexDigit(text[2 * pair + 1]);
    if (high < 0 || low < 0) return false;
    bytes[15 - pair] = static_cast<uint8_t>(high << 4 | low);
  }
  *id = bytes;
  return true;
}

DispatchAnswer Failed(std::vector<DispatchFailure> failures) {
  DispatchAnswer answer;
  answer.failures = std::move(failures);
  return answer;
}

DispatchAnswer Unreadable() {
  return Failed({{kUploadStatusDispatchParseFailed, kDispatchParseFailedText,
                  kReportEventAnswerUnreadable}});
}

}  // namespace

DispatchAnswer ReadUploadDispatchAnswer(int status_code, const std::string& body,
                                        LiveParams* kept) {
  if (status_code != kHttpOk) {
    return Failed({{kUploadStatusDispatchFailed, kDispatchFailedText,
                    kReportEventDispatchFailed}});
  }
  const std::unique_ptr<base::Value> root = base::JSONReader::Read(body);
  if (!root) return Unreadable();
  const base::DictionaryValue* dict = nullptr;
  root->GetAsDictionary(&dict);
  std::string code;
  if (dict && dict->GetStringWithoutPathExpansion("Code", &code) && code != "Success") {
    return Unreadable();
  }
  const base::Value* data_value = nullptr;
  const base::DictionaryValue* data = nullptr;
  if (!dict || !dict->GetWithoutPathExpansion("Data", &data_value) ||
      !data_value->GetAsDictionary(&data)) {
    return Failed({{kUploadStatusDispatchParseFailed, kDispatchDataParseFailedText,
                    kReportEventAnswerWithoutData},
                   {kUploadStatusDispatchParseFailed, kDispatchParseFailedText,
                    kReportEventAnswerUnreadable}});
  }
  std::string stream_id;
  std::string upload_token;
  std::string server_ip;
  int server_port = 0;
  if (!data->GetStringWithoutPathExpansion("StreamId", &stream_id) ||
      !data->GetStringWithoutPathExpansion("UploadToken", &upload_token) ||
      !data->GetStringWithoutPathExpansion("ServerIP", &server_ip) ||
      !data->GetIntegerWithoutPathExpansion("ServerTcpPort", &server_port)) {
    return Unreadable();
  }
  std::array<uint8_t, 16> id = kept->stream_id;
  if (stream_id.size() >= kStreamIdDigits && !ReadStreamId(stream_id, &id)) return Unreadable();
  // Only a dotted IPv4 address names the server; anything else would send the publisher to a
  // made-up address and through its reconnects for nothing.
  net::IPAddressNumber address;
  if (server_ip.find('\0') != std::string::npos ||
      !net::ParseIPLiteralToNumber(server_ip, &address) || address.size() != 4) {
    return Unreadable();
  }
  // A port outside the 16 bits of a TCP port names no server; cut to its low bits it would
  // name another one.
  if (server_port < 0 || server_port > kMaxTcpPort) return Unreadable();
  int stream_number = 0;
  base::StringToInt(stream_id, &stream_number);  // the leading digits, saturated

  DispatchAnswer answer;
  PublishParams& params = answer.params.emplace();
  params.stream_number = stream_number;
  params.addresses.push_back(
      net::IPEndPoint(address, static_cast<uint16_t>(server_port)));
  params.upload_token = upload_token;
  kept->stream_id = id;
  kept->numeric_stream_id = stream_number;
  return answer;
}

}  // namespace media
