#include "service/content/live_identity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/logging.h"

namespace content {

namespace {

// What the maker writes into the lock object while the name is its own.
constexpr char kMadeMark[] = "made";

}  // namespace

LiveIdentity::LiveIdentity(const std::string& section_name) : section_name_(section_name) {}

LiveIdentity::~LiveIdentity() {
  section_.Unmap();
  section_.Close();
  if (created_name_)
    base::SharedMemory::DeleteNamed(section_name_);
  if (maker_lock_ >= 0) {
    // The name goes first, then its mark: a crash in between leaves a mark without a name,
    // which the next maker passes over.
    if (created_name_)
      MarkMade(false);
    ::close(maker_lock_);  // releases the lock
  }
}

// static
std::string LiveIdentity::MakerLockName(const std::string& section_name) {
  return base::SharedMemory::SystemName(section_name + ".maker");
}

void LiveIdentity::MarkMade(bool made) {
  if (::ftruncate(maker_lock_, 0) != 0)
    return;
  if (made) {
    [[maybe_unused]] const ssize_t written =
        ::pwrite(maker_lock_, kMadeMark, sizeof(kMadeMark) - 1, 0);
  }
}

bool LiveIdentity::CreateAsMaker() {
  char mark[sizeof(kMadeMark)] = {};
  const ssize_t got = ::pread(maker_lock_, mark, sizeof(mark) - 1, 0);
  if (got == static_cast<ssize_t>(sizeof(kMadeMark) - 1) &&
      std::memcmp(mark, kMadeMark, sizeof(kMadeMark) - 1) == 0) {
    // The service that made the name ended without removing it (killed, crashed): its user
    // and room go with the old section.
    base::SharedMemory::DeleteNamed(section_name_);
    LOG(INFO) << "The shared memory " << section_name_
              << " of a service that is gone is made anew";
  }
  // Marked before the name is made: a crash between the two leaves a mark without a name,
  // while the other order could leave a name that looked like another program's.
  MarkMade(true);
  if (section_.CreateNamed(section_name_, /*open_existing=*/false, kMappedBytes))
    return true;
  MarkMade(false);
  return false;
}

bool LiveIdentity::Create() {
  const int lock = ::shm_open(MakerLockName(section_name_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                              0600);
  if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
    // No live maker: this instance is the one.
    maker_lock_ = lock;
    if (CreateAsMaker()) {
      created_name_ = true;
    } else if (!section_.CreateNamed(section_name_, /*open_existing=*/true, kMappedBytes)) {
      LOG(ERROR) << "Cannot create the shared memory " << section_name_;
      return false;
    }
  } else {
    if (lock >= 0)
      ::close(lock);
    // A live maker has the section (or no lock can be had): it is opened, never made here,
    // since a name made without the lock would outlive this instance unowned.
    if (!section_.Open(section_name_, /*read_only=*/false)) {
      LOG(ERROR) << "Cannot open the shared memory " << section_name_;
      return false;
    }
  }
  if (!section_.Map(kMappedBytes)) {
    // A section smaller than the view would fault on the first write past its end.
    LOG(ERROR) << "Cannot map " << kMappedBytes << " bytes of the shared memory "
               << section_name_ << " (section of "
               << base::SharedMemory::GetSectionSize(section_.handle()) << " bytes)";
    section_.Close();
    return false;
  }
  return true;
}

void LiveIdentity::WriteIdentify(int64_t user_id, int32_t room) {
  if (!mapped())
    return;
  // At most 20 + 1 + 11 characters and the NUL: always within the view.
  char text[kMappedBytes];
  const int length = std::snprintf(text, sizeof(text), "%" PRId64 "#%" PRId32, user_id, room);
  if (length < 0 || static_cast<size_t>(length) >= sizeof(text))
    return;
  std::memcpy(section_.memory(), text, static_cast<size_t>(length) + 1);
}

}  // namespace content
