/*
 * Keeps private new[] copies of caller data in the media records, so callers may free theirs; the
 * setters and AllocateMedia drop the old storage first, and the destructors release what remains.
 */
#include "engine/transport/avformat/session_description.h"

#include <cstring>

namespace ostrel {

MediaDescription::MediaDescription() = default;

MediaDescription::~MediaDescription() {
  delete[] extradata;
  delete[] connection_address;
}

void MediaDescription::SetExtradata(const uint8_t* bytes, uint32_t length) {
  delete[] extradata;
  // Cleared before the early return, so empty input leaves null and length 0 instead of a stale
  // pointer that the destructor would delete a second time.
  extradata = nullptr;
  extradata_length = 0;
  if (bytes == nullptr || length == 0)
    return;
  extradata = new uint8_t[length];
  std::memcpy(extradata, bytes, length);
  extradata_length = length;
}

void MediaDescription::SetConnectionAddress(const char* text) {
  delete[] connection_address;
  connection_address = nullptr;
  if (text == nullptr || text[0] == '\0')
    return;
  size_t length = std::strlen(text);
  connection_address = new char[length + 1];
  std::memcpy(connection_address, text, length + 1);
}

SessionDescription::~SessionDescription() {
  delete[] media;
}

void SessionDescription::AllocateMedia(uint32_t count) {
  delete[] media;
  media = count > 0 ? new MediaDescription[count] : nullptr;
  media_count = count;
}

}  // namespace ostrel
