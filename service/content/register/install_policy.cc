/*
 * Drives a policy through copy and registration, or through the reverse, asking it for each path
 * once so that all steps see the same one.
 */
#include "service/content/register/install_policy.h"

#include "service/content/register/register_files.h"

namespace content {

void InstallPolicy(RegisterPolicy* policy) {
  const base::FilePath source = policy->GetSourcePath();
  const base::FilePath target = policy->GetTargetPath();
  // Equal paths must not reach CopyFileReplacing, which would remove the source as its target.
  if (source == target) {
    policy->Register(target);
    return;
  }
  if (CopyFileReplacing(source, target))
    policy->Register(target);
  else
    policy->OnCopyFailed(source, target);
}

void UninstallPolicy(RegisterPolicy* policy) {
  const base::FilePath target = policy->GetTargetPath();
  policy->Unregister(target);
  RemoveFile(target);
}

}  // namespace content
