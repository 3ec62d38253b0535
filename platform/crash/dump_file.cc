#include "platform/crash/dump_file.h"

#include "platform/crash/system_calls.h"

namespace crash {
namespace {

// Every RVA is a 32-bit offset: a dump cannot grow beyond that.
constexpr std::uint64_t kLargestFile = 0xffffffffu;

// The next code point of `text` from `*at` (moving past it), or U+FFFD for a byte that does
// not begin a well-formed sequence (that byte alone is taken).
char32_t NextCodePoint(const unsigned char* text, std::size_t length, std::size_t* at) {
  const unsigned char lead = text[(*at)++];
  if (lead < 0x80)
    return lead;
  std::size_t extra;
  char32_t value;
  char32_t smallest;
  if ((lead & 0xe0) == 0xc0) {
    extra = 1, value = lead & 0x1f, smallest = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    extra = 2, value = lead & 0x0f, smallest = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    extra = 3, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0xfffd;
  }
  if (length - *at < extra)
    return 0xfffd;
  for (std::size_t i = 0; i < extra; ++i) {
    if ((text[*at + i] & 0xc0) != 0x80)
      return 0xfffd;
    value = (value << 6) | (text[*at + i] & 0x3f);
  }
  if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
    return 0xfffd;
  *at += extra;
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
