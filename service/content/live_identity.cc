#include "service/content/live_identity.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/logging.h"

namespace content {

LiveIdentity::LiveIdentity(const std::string& section_name) : section_name_(section_name) {}

LiveIdentity::~LiveIdentity() {
  section_.Unmap();
  section_.Close();
  if (created_name_)
    base::SharedMemory::DeleteNamed(section_name_);
}

bool LiveIdentity::Create() {
  // Made here first, so that this instance knows the name is its own to remove; a section
  // another program made is opened as it is.
  if (section_.CreateNamed(section_name_, /*open_existing=*/false, kMappedBytes)) {
    created_name_ = true;
  } else if (!section_.CreateNamed(section_name_, /*open_existing=*/true, kMappedBytes)) {
    LOG(ERROR) << "Cannot create the shared memory " << section_name_;
    return false;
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
