/*
 * Turns libcurl debug callbacks into log lines: the switch picks a prefix and decides whether URL
 * tokens need blanking, then the level check, the copy and the logging follow in that order.
 */
#include "engine/transport/network/http_debug_trace.h"

#include <string>

#include "engine/transport/log/log.h"
#include "engine/transport/util/url_utils.h"

namespace ostrel {

namespace {

// The lines belong to the HTTP client, whose tag they carry.
constexpr char kSourcePath[] = "http_client.cc";

}  // namespace

int HttpDebugTrace(CURL* /*handle*/, curl_infotype type, char* data, size_t size,
                   void* /*user*/) {
  const char* format = nullptr;
  bool may_quote_url = false;
  switch (type) {
    case CURLINFO_TEXT:
      format = "[TEXT]%s\n";
      may_quote_url = true;
      break;
    case CURLINFO_HEADER_IN:
      format = "[HEADER_IN]%s\n";
      may_quote_url = true;
      break;
    case CURLINFO_HEADER_OUT:
      format = "[HEADER_OUT]%s\n";
      may_quote_url = true;
      break;
    case CURLINFO_DATA_IN:
      format = "[DATA_IN]%s\n";
      break;
    case CURLINFO_DATA_OUT:
      format = "[DATA_OUT]%s\n";
      break;
    default:
      return 0;
  }
  // A threshold above debug ends the call here, before the bytes are copied or searched for
  // tokens.
  if (static_cast<int>(LogGetLevel()) > static_cast<int>(kLogDbg)) return 0;
  // libcurl does not zero-terminate the data, so the size bounds the copy; null becomes an empty
  // string.
  std::string text(data != nullptr ? data : "", data != nullptr ? size : 0);
  if (may_quote_url) text = BlankTokensInUrl(text);
  LogPrintf(kLogDbg, kSourcePath, __LINE__, format, text.c_str());
  return 0;
}

}  // namespace ostrel
