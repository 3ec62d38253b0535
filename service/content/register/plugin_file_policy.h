// A policy for one plug-in file: taken from the program's folder and installed into
// "Dravu/Sorvetil" under the common program-files folder.
#ifndef SERVICE_CONTENT_REGISTER_PLUGIN_FILE_POLICY_H_
#define SERVICE_CONTENT_REGISTER_PLUGIN_FILE_POLICY_H_

#include <string>

#include "service/content/register/register_policy.h"

namespace content {

class PluginFilePolicy : public RegisterPolicy {
 public:
  explicit PluginFilePolicy(std::string file_name);

  base::FilePath GetSourcePath() const override;
  // Creates the folder with its missing parents. When it cannot be made the target is empty,
  // so the copy fails and nothing is registered (a file standing where the folder belongs
  // is left alone rather than replaced by the plug-in).
  base::FilePath GetTargetPath() const override;

  const std::string& file_name() const { return file_name_; }

 private:
  const std::string file_name_;
};

// "Dravu/Sorvetil" under the common program-files folder, made with its missing parents;
// empty when it cannot be made.
base::FilePath GetInstallFolder();

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_PLUGIN_FILE_POLICY_H_
