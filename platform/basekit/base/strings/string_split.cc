/*
 * Cuts text at a separator into owned strings and joins such strings again. Trimming comes before
 * the emptiness test, so a blank piece counts as empty.
 */
#include "base/strings/string_split.h"

#include "base/strings/string_util.h"

namespace base {

std::vector<std::string> SplitString(StringPiece input, char separator,
                                     WhitespaceHandling whitespace, SplitResult result) {
  std::vector<std::string> pieces;
  if (input.empty()) return pieces;
  size_t start = 0;
  while (true) {
    size_t end = input.find(separator, start);
    StringPiece piece = input.substr(start, end == StringPiece::npos ? StringPiece::npos
                                                                     : end - start);
    if (whitespace == TRIM_WHITESPACE) piece = TrimWhitespaceASCII(piece, TRIM_ALL);
    if (result == SPLIT_WANT_ALL || !piece.empty()) pieces.emplace_back(piece);
    if (end == StringPiece::npos) break;
    // After a trailing separator start equals the size, where substr is still valid and yields one
    // last empty piece: "," gives two.
    start = end + 1;
  }
  return pieces;
}

std::string JoinString(const std::vector<std::string>& parts, StringPiece separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(separator);
    out += parts[i];
  }
  return out;
}

}  // namespace base
