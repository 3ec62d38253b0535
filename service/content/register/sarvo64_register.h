// The 64-bit NPAPI plug-in, which a 32-bit service cannot load: registered through rundll32,
// and only on a 64-bit system. Unregistering runs a temporary copy, so the installed file can
// be removed while rundll32 still has its copy loaded.
#ifndef SERVICE_CONTENT_REGISTER_SARVO64_REGISTER_H_
#define SERVICE_CONTENT_REGISTER_SARVO64_REGISTER_H_

#include "service/content/register/sarvo_register.h"

namespace content {

class Sarvo64Register : public SarvoRegister {
 public:
  explicit Sarvo64Register(bool on_64bit_windows);

  void Register(const base::FilePath& target) override;
  void Unregister(const base::FilePath& target) override;

 private:
  const bool on_64bit_windows_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_SARVO64_REGISTER_H_
