// Walks an FLV byte stream that arrives in pieces of any size: the 9-byte file header with
// PreviousTagSize0, then tags of an 11-byte header, the data and a u32 previous tag size that
// must equal 11 + the data size. Each complete tag goes to a callback; one tag at most is held
// (the format's 24-bit size bounds it). The first fault stops the walk for good.
#ifndef TESTING_PRIVATE_SERVER_FLV_TAG_WALKER_H_
#define TESTING_PRIVATE_SERVER_FLV_TAG_WALKER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvetil::private_server {

struct FlvTag {
  uint8_t type = 0;  // 8 audio, 9 video, 18 script data
  uint32_t timestamp = 0;  // milliseconds, the extension byte as bits 24-31
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

class FlvTagWalker {
 public:
  using TagCallback = std::function<void(const FlvTag& tag)>;

  explicit FlvTagWalker(TagCallback on_tag) : on_tag_(std::move(on_tag)) {}

  // False once the stream is broken; error() says why and nothing more is taken.
  bool Feed(const uint8_t* data, size_t size);

  const std::string& error() const { return error_; }
  // The stream stopped between two tags (or before the file header began).
  bool at_boundary() const { return held_.empty(); }
  uint64_t tags() const { return tags_; }

 private:
  enum class Stage { kFileHeader, kTagHeader, kTagBody };
  // The bytes the current stage waits for in all.
  size_t Wanted() const;
  // Called when held_ holds Wanted() bytes; false with error_ set on a fault.
  bool Complete();

  TagCallback on_tag_;
  Stage stage_ = Stage::kFileHeader;
  uint32_t data_size_ = 0;  // Of the tag whose body is being read.
  std::vector<uint8_t> held_;
  uint64_t tags_ = 0;
  std::string error_;
};

}  // namespace sorvetil::private_server

#endif  // TESTING_PRIVATE_SERVER_FLV_TAG_WALKER_H_
