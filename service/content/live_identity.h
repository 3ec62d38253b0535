// The named shared memory "live_identify", through which other programs of the user learn
// the current user id and room: a NUL-terminated ASCII text "<user id>#<room>" at the start of
// the section; the bytes after its NUL keep what they held. The section is made with 64 bytes
// (rounded up to whole section units), or opened when another program made it first; only
// the first 64 bytes are mapped, and a section smaller than that is not mapped at all.
//
// A named section lives as long as its last handle; the system's name stays until removed, so
// the instance that made the name removes it again when it goes. That instance may not get to
// it (a kill -9, a crash): so the maker holds a lock for its whole life on a small object
// beside the section ("<name>.maker"), and marks there that it made the name. A later
// instance that can take the lock finds no live maker: when the mark says a service made the
// name, the name is a leftover, which it removes and makes anew (the old user and room go with
// it) and then owns; without the mark the section is another program's, opened as it is. An
// instance that finds the lock taken opens the live maker's section without owning it.
// Main thread only.
#ifndef SERVICE_CONTENT_LIVE_IDENTITY_H_
#define SERVICE_CONTENT_LIVE_IDENTITY_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/process/shared_memory.h"

namespace content {

class LiveIdentity {
 public:
  static constexpr char kSectionName[] = "live_identify";
  static constexpr size_t kMappedBytes = 64;

  explicit LiveIdentity(const std::string& section_name = kSectionName);
  ~LiveIdentity();
  LiveIdentity(const LiveIdentity&) = delete;
  LiveIdentity& operator=(const LiveIdentity&) = delete;

  // Makes or opens the section and maps it; a failure is logged and leaves it unmapped.
  bool Create();
  // Writes "<user id>#<room>" with its NUL when the section is mapped; otherwise nothing.
  void WriteIdentify(int64_t user_id, int32_t room);

  bool mapped() const { return section_.memory() != nullptr; }
  // This instance made the name (or took over a leftover) and removes it when it goes.
  bool created_name() const { return created_name_; }

  // The system name of the maker's lock object beside the section.
  static std::string MakerLockName(const std::string& section_name);

 private:
  // Makes the section when this instance holds the maker's lock: a leftover of a maker that
  // is gone is removed first. False when the name was another program's.
  bool CreateAsMaker();
  // Writes (or clears) the maker's mark in the lock object.
  void MarkMade(bool made);

  const std::string section_name_;
  base::SharedMemory section_;
  bool created_name_ = false;
  // The lock object, locked for as long as this instance is the maker; -1 otherwise.
  int maker_lock_ = -1;
};

}  // namespace content

#endif  // SERVICE_CONTENT_LIVE_IDENTITY_H_
