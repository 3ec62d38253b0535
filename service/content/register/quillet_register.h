// The ActiveX plug-in: registered by the system's regsvr32, which calls the module's own
// registration.
#ifndef SERVICE_CONTENT_REGISTER_QUILLET_REGISTER_H_
#define SERVICE_CONTENT_REGISTER_QUILLET_REGISTER_H_

#include <string>

#include "service/content/register/plugin_file_policy.h"

namespace content {

class QuilletRegister : public PluginFilePolicy {
 public:
  QuilletRegister();

  void Register(const base::FilePath& target) override;
  void Unregister(const base::FilePath& target) override;

 protected:
  // `log_name` is the file's name in the log lines, as the installer's logs have it.
  QuilletRegister(std::string file_name, std::string log_name);

 private:
  const std::string log_name_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_QUILLET_REGISTER_H_
