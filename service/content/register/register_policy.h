// One plug-in file's installation: where it comes from, where it goes and how it is
// registered with the system and the browsers.
#ifndef SERVICE_CONTENT_REGISTER_REGISTER_POLICY_H_
#define SERVICE_CONTENT_REGISTER_REGISTER_POLICY_H_

#include "base/files/file_path.h"

namespace content {

class RegisterPolicy {
 public:
  virtual ~RegisterPolicy() = default;

  // Empty for a policy that copies nothing.
  virtual base::FilePath GetSourcePath() const { return base::FilePath(); }
  virtual base::FilePath GetTargetPath() const { return base::FilePath(); }
  virtual void Register(const base::FilePath& /*target*/) {}
  virtual void Unregister(const base::FilePath& /*target*/) {}
  virtual void OnCopyFailed(const base::FilePath& /*source*/, const base::FilePath& /*target*/) {}
};

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_REGISTER_POLICY_H_
