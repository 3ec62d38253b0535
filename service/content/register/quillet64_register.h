// The 64-bit ActiveX plug-in, registered only where the service runs on a 64-bit system
// under its 32-bit emulation.
#ifndef SERVICE_CONTENT_REGISTER_QUILLET64_REGISTER_H_
#define SERVICE_CONTENT_REGISTER_QUILLET64_REGISTER_H_

#include "service/content/register/quillet_register.h"

namespace content {

class Quillet64Register : public QuilletRegister {
 public:
  explicit Quillet64Register(bool on_64bit_windows);

  void Register(const base::FilePath& target) override;
  void Unregister(const base::FilePath& target) override;

 private:
  const bool on_64bit_windows_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_QUILLET64_REGISTER_H_
