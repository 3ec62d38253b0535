// A page's text as a log line may hold it: the values of its tokens blanked (see
// json_token_blanking.h), and a text longer than kMaxLoggedPageTextBytes cut there with its
// whole length noted. A page may hand over texts of any size; a log line of hundreds of
// kilobytes helps no one and pushes the log's earlier lines out of the trimmed file.
#ifndef SERVICE_CONTENT_LOGGED_PAGE_TEXT_H_
#define SERVICE_CONTENT_LOGGED_PAGE_TEXT_H_

#include <cstddef>
#include <string>

namespace content {

inline constexpr size_t kMaxLoggedPageTextBytes = 4096;

// The cut falls before a UTF-8 sequence, never inside one, and the text goes on with
// "... (<length> bytes)".
std::string LoggedPageText(const std::string& text);

}  // namespace content

#endif  // SERVICE_CONTENT_LOGGED_PAGE_TEXT_H_
