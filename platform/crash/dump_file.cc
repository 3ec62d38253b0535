#include "platform/crash/dump_file.h"

#include "platform/crash/system_calls.h"

namespace crash {
namespace {

// Every RVA is a 32-bit offset: a dump cannot grow beyond that.
constexpr std::uint64_t kLargestFile = 0xffffffffu;

// The range the byte after `lead` must lie in: narrower than 80..BF for the leads whose
// sequences could otherwise be overlong, surrogates or beyond U+10FFFF.
void SecondByteRange(unsigned char lead, unsigned char* low, unsigned char* high) {
  *low = 0x80;
  *high = 0xbf;
  if (lead == 0xe0)
    *low = 0xa0;
  else if (lead == 0xed)
    *high = 0x9f;
  else if (lead == 0xf0)
    *low = 0x90;
  else if (lead == 0xf4)
    *high = 0x8f;
}

// The next code point of `text` from `*at`, moving past it. An ill-formed sequence becomes
// one U+FFFD for its longest well-formed beginning (at least one byte), as decoders
// commonly do, so every byte sequence has exactly one reading.
char32_t NextCodePoint(const unsigned char* text, std::size_t length, std::size_t* at) {
  const unsigned char lead = text[(*at)++];
  std::size_t extra;
  char32_t value;
  if (lead < 0x80) {
    return lead;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    extra = 1, value = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    extra = 2, value = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    extra = 3, value = lead & 0x07;
  } else {
    return 0xfffd;
  }
  unsigned char low, high;
  SecondByteRange(lead, &low, &high);
  for (std::size_t i = 0; i < extra; ++i) {
    if (*at >= length || text[*at] < low || text[*at] > high)
      return 0xfffd;  // the bytes taken so far stand for one replacement
    value = (value << 6) | (text[(*at)++] & 0x3f);
    low = 0x80;
    high = 0xbf;
  }
  return value;
}

}  // namespace

std::uint32_t DumpFile::Reserve(std::size_t size) {
  const std::uint64_t start = (size_ + 7) & ~std::uint64_t{7};
  if (!ok_ || start + size > kLargestFile) {
    ok_ = false;
    return 0;
  }
  size_ = start + size;
  return static_cast<std::uint32_t>(start);
}

void DumpFile::WriteAt(std::uint32_t rva, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::uint64_t offset = rva;
  while (ok_ && size > 0) {
    const ssize_t n = sys::PWrite(fd_, bytes, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ok_ = false;
      break;
    }
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
}

minidump::LocationDescriptor DumpFile::Append(const void* data, std::size_t size) {
  const std::uint32_t rva = Reserve(size);
  WriteAt(rva, data, size);
  if (!ok_)
    return {0, 0};
  return {static_cast<std::uint32_t>(size), rva};
}

std::size_t DumpFile::EncodeUtf16(const char* utf8, std::size_t length, std::uint32_t rva,
                                  bool out) {
  const auto* text = reinterpret_cast<const unsigned char*>(utf8);
  char16_t chunk[128];
  std::size_t used = 0;
  std::size_t written = 0;
  const auto flush = [&]() {
    if (out)
      WriteAt(static_cast<std::uint32_t>(rva + written), chunk, used * sizeof(char16_t));
    written += used * sizeof(char16_t);
    used = 0;
  };
  std::size_t at = 0;
  while (at < length) {
    if (used + 2 > sizeof(chunk) / sizeof(chunk[0]))
      flush();
    const char32_t c = NextCodePoint(text, length, &at);
    if (c >= 0x10000) {
      chunk[used++] = static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
      chunk[used++] = static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
    } else {
      chunk[used++] = static_cast<char16_t>(c);
    }
  }
  flush();
  return written;
}

std::uint32_t DumpFile::AppendString(const char* utf8, std::size_t length) {
  const std::size_t bytes = EncodeUtf16(utf8, length, 0, false);
  if (bytes > kLargestFile) {
    ok_ = false;
    return 0;
  }
  const std::uint32_t rva = Reserve(sizeof(std::uint32_t) + bytes + sizeof(char16_t));
  const std::uint32_t byte_count = static_cast<std::uint32_t>(bytes);
  WriteAt(rva, &byte_count, sizeof(byte_count));
  EncodeUtf16(utf8, length, rva + sizeof(std::uint32_t), ok_);
  const char16_t terminator = 0;
  WriteAt(static_cast<std::uint32_t>(rva + sizeof(std::uint32_t) + bytes), &terminator,
          sizeof(terminator));
  return rva;
}

}  // namespace crash
