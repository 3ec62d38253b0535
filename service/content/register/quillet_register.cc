/*
 * Hands the installed module to RegisterComServer and logs when that reports failure, which means
 * a missing file or a program that did not start.
 */
#include "service/content/register/quillet_register.h"

#include <utility>

#include "base/logging.h"
#include "platform/winstub/win32.h"
#include "service/content/register/registration_programs.h"

namespace content {

QuilletRegister::QuilletRegister() : QuilletRegister("quillet.so", "quillet.dll") {}

QuilletRegister::QuilletRegister(std::string file_name, std::string log_name)
    : PluginFilePolicy(std::move(file_name)), log_name_(std::move(log_name)) {}

void QuilletRegister::Register(const base::FilePath& target) {
  if (!RegisterComServer(target, true))
    LOG(ERROR) << "Register " << log_name_ << " failed! LastError:" << GetLastError();
}

void QuilletRegister::Unregister(const base::FilePath& target) {
  // Returns once regsvr32 has ended or its wait ran out, so the caller can remove the file next.
  RegisterComServer(target, false);
}

}  // namespace content
