/*
 * Trims, compares, folds and replaces text with fixed ASCII rules. Case folding and the
 * case-insensitive comparison rest on two character helpers, prefix and suffix tests go through
 * EqualsWithCase, and the two public replace functions differ in one flag to Replace. The trimming
 * functions that fill a string also report which ends changed; the one returning a view does not.
 */
#include "base/strings/string_util.h"

namespace base {

// A namespace-level const would be private to this file without the extern declaration in the
// header, so the include must stay.
const char kWhitespaceASCII[] = " \t\n\v\f\r";

namespace {

// Bytes outside A to Z, including those from 0x80 up, pass through unchanged, so UTF-8 sequences
// survive folding.
char ToLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ToUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualsWithCase(StringPiece a, StringPiece b, CompareCase compare) {
  if (compare == CompareCase::SENSITIVE) return a == b;
  return EqualsCaseInsensitiveASCII(a, b);
}

void Replace(std::string* text, size_t start_offset, StringPiece find, StringPiece replace_with,
             bool all) {
  if (find.empty()) return;
  size_t pos = text->find(find, start_offset);
  while (pos != std::string::npos) {
    text->replace(pos, find.size(), replace_with);
    if (!all) return;
    // Continues behind the inserted text; searching from pos again would loop for ever when the
    // replacement contains the searched text.
    pos = text->find(find, pos + replace_with.size());
  }
}

}  // namespace

bool IsStringASCII(StringPiece text) {
  for (char c : text) {
    // Where char is signed, byte 0xC3 is negative and would pass as ASCII without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsStringASCII(StringPiece16 text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The result points into the caller's characters, so it is valid just as long as they are.
StringPiece TrimWhitespaceASCII(StringPiece input, TrimPositions positions) {
  size_t begin = 0;
  size_t end = input.size();
  if (positions & TRIM_LEADING) {
    begin = input.find_first_not_of(kWhitespaceASCII);
    if (begin == StringPiece::npos) return StringPiece();
  }
  if (positions & TRIM_TRAILING) {
    size_t last = input.find_last_not_of(kWhitespaceASCII);
    if (last == StringPiece::npos) return StringPiece();
    end = last + 1;
  }
  if (begin >= end) return StringPiece();
  return input.substr(begin, end - begin);
}

TrimPositions TrimString(StringPiece input, StringPiece trim_chars, TrimPositions positions,
                         std::string* output) {
  size_t begin = (positions & TRIM_LEADING) ? input.find_first_not_of(trim_chars) : 0;
  size_t last = (positions & TRIM_TRAILING) ? input.find_last_not_of(trim_chars)
                                            : (input.empty() ? StringPiece::npos
                                                             : input.size() - 1);
  // Text made up of trimmed characters has no end to keep, so the output is emptied and the
  // requested positions are reported as changed: "   " with TRIM_ALL returns TRIM_ALL, while ""
  // returns TRIM_NONE.
  if (input.empty() || begin == StringPiece::npos || last == StringPiece::npos) {
    bool changed = !input.empty();
    output->clear();
    return changed ? positions : TRIM_NONE;
  }
  int trimmed = TRIM_NONE;
  if (begin > 0) trimmed |= TRIM_LEADING;
  if (last + 1 < input.size()) trimmed |= TRIM_TRAILING;
  output->assign(input.substr(begin, last + 1 - begin));
  return static_cast<TrimPositions>(trimmed);
}

TrimPositions TrimWhitespaceASCII(StringPiece input, TrimPositions positions,
                                  std::string* output) {
  return TrimString(input, kWhitespaceASCII, positions, output);
}

std::string ToLowerASCII(StringPiece text) {
  std::string out(text);
  for (char& c : out) c = ToLowerChar(c);
  return out;
}

std::string ToUpperASCII(StringPiece text) {
  std::string out(text);
  for (char& c : out) c = ToUpperChar(c);
  return out;
}

bool EqualsCaseInsensitiveASCII(StringPiece a, StringPiece b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerChar(a[i]) != ToLowerChar(b[i])) return false;
  }
  return true;
}

bool StartsWith(StringPiece text, StringPiece prefix, CompareCase compare) {
  return text.size() >= prefix.size() &&
         EqualsWithCase(text.substr(0, prefix.size()), prefix, compare);
}

bool EndsWith(StringPiece text, StringPiece suffix, CompareCase compare) {
  // The size test must come first, because the subtraction would wrap for a suffix longer than the
  // text.
  return text.size() >= suffix.size() &&
         EqualsWithCase(text.substr(text.size() - suffix.size()), suffix, compare);
}

void ReplaceSubstringsAfterOffset(std::string* text, size_t start_offset, StringPiece find,
                                  StringPiece replace_with) {
  Replace(text, start_offset, find, replace_with, true);
}

void ReplaceFirstSubstringAfterOffset(std::string* text, size_t start_offset,
                                      StringPiece find, StringPiece replace_with) {
  Replace(text, start_offset, find, replace_with, false);
}

}  // namespace base
