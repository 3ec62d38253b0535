/*
 * Cuts an SDP value into pieces with a position that only moves forward, and reads numbers from
 * text without overflowing. Until does the work for Word and Separated: it skips blanks, then
 * stops on the delimiter without consuming it.
 */
#include "engine/transport/avformat/sdp_text_reader.h"

namespace avformat {
namespace {

constexpr std::string_view kWordEnds = " \t\n\v\f\r";

bool IsNumberSpace(char c) {
  return kWordEnds.find(c) != std::string_view::npos;
}

}  // namespace

std::string SdpTextReader::Word(size_t max_kept) {
  return Until(kWordEnds, max_kept);
}

std::string SdpTextReader::Until(std::string_view stops, size_t max_kept) {
  SkipBlanks();
  size_t start = position_;
  while (position_ < text_.size() && stops.find(text_[position_]) == std::string_view::npos)
    ++position_;
  std::string_view piece = text_.substr(start, position_ - start);
  // The position has already passed the whole piece, so characters cut by the limit don't turn up
  // in the next read.
  return std::string(piece.substr(0, max_kept));
}

std::string SdpTextReader::Separated(std::string_view stops, size_t max_kept) {
  // At most one slash is skipped, and none need be there.
  Skip('/');
  return Until(stops, max_kept);
}

bool SdpTextReader::Consume(std::string_view prefix) {
  if (Rest().substr(0, prefix.size()) != prefix)
    return false;
  position_ += prefix.size();
  return true;
}

void SdpTextReader::Skip(char c) {
  if (position_ < text_.size() && text_[position_] == c)
    ++position_;
}

void SdpTextReader::SkipBlanks() {
  while (position_ < text_.size() && kSdpBlanks.find(text_[position_]) != std::string_view::npos)
    ++position_;
}

int64_t ReadLeadingNumber(std::string_view text) {
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
  size_t i = 0;
  while (i < text.size() && IsNumberSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tests before multiplying: after 922337203685477580 a 7 still fits, while an 8 sets the value
    // to the limit and ends reading.
    if (value > (kLimit - digit) / 10) {
      value = kLimit;
      break;
    }
    value = value * 10 + digit;
  }
  // -kLimit is still representable, so negating never overflows.
  return negative ? -value : value;
}

}  // namespace avformat
