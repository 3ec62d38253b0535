// The NPAPI plug-in: loaded into this process, whose own export writes its registration.
#ifndef SERVICE_CONTENT_REGISTER_SARVO_REGISTER_H_
#define SERVICE_CONTENT_REGISTER_SARVO_REGISTER_H_

#include <string>

#include "service/content/register/plugin_file_policy.h"

namespace content {

class SarvoRegister : public PluginFilePolicy {
 public:
  SarvoRegister();

  // Calls "InstallPlugin"; a module that does not load is logged.
  void Register(const base::FilePath& target) override;
  // Calls "UnInstallPlugin".
  void Unregister(const base::FilePath& target) override;

 protected:
  explicit SarvoRegister(std::string file_name);
};

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_SARVO_REGISTER_H_
