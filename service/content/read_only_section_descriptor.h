// A descriptor of a shared section that can only read it: the section reopened through its
// /proc/self/fd entry with O_RDONLY, so the holder can map it read-only and never writable
// (the seals of a sealed section stay, as they belong to the section). Close-on-exec.
#ifndef SERVICE_CONTENT_READ_ONLY_SECTION_DESCRIPTOR_H_
#define SERVICE_CONTENT_READ_ONLY_SECTION_DESCRIPTOR_H_

namespace content {

// A new descriptor owned by the caller, or -1 (for -1 too).
int OpenReadOnlySectionDescriptor(int section_fd);

}  // namespace content

#endif  // SERVICE_CONTENT_READ_ONLY_SECTION_DESCRIPTOR_H_
