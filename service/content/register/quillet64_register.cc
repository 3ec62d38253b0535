/*
 * Passes registration on to QuilletRegister just when the constructor's flag is set; the paths are
 * inherited unchanged, so the file is copied and removed either way.
 */
#include "service/content/register/quillet64_register.h"

namespace content {

Quillet64Register::Quillet64Register(bool on_64bit_windows)
    : QuilletRegister("quillet_win64.so", "quillet_win64.dll"),
      on_64bit_windows_(on_64bit_windows) {}

void Quillet64Register::Register(const base::FilePath& target) {
  if (on_64bit_windows_) QuilletRegister::Register(target);
}

void Quillet64Register::Unregister(const base::FilePath& target) {
  if (on_64bit_windows_) QuilletRegister::Unregister(target);
}

}  // namespace content
