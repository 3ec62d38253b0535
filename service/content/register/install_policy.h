// Applying one registration policy in either direction.
#ifndef SERVICE_CONTENT_REGISTER_INSTALL_POLICY_H_
#define SERVICE_CONTENT_REGISTER_INSTALL_POLICY_H_

#include "service/content/register/register_policy.h"

namespace content {

// Copies the file into place and registers it; a failed copy registers nothing. A policy
// without a file (source and target equal) only registers.
void InstallPolicy(RegisterPolicy* policy);
// Unregisters, then removes the installed file.
void UninstallPolicy(RegisterPolicy* policy);

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_INSTALL_POLICY_H_
