// The part of the installation without a file: the service's page domains in the browser's
// local-intranet zone.
#ifndef SERVICE_CONTENT_REGISTER_GENERAL_REGISTER_H_
#define SERVICE_CONTENT_REGISTER_GENERAL_REGISTER_H_

#include <string>
#include <vector>

#include "service/content/register/register_policy.h"

namespace content {

class GeneralRegister : public RegisterPolicy {
 public:
  explicit GeneralRegister(std::vector<std::string> domains);

  void Register(const base::FilePath& target) override;
  void Unregister(const base::FilePath& target) override;

 private:
  const std::vector<std::string> domains_;
};

// The deployment's page domains: SORVETIL_PAGE_DOMAINS when set, else the built-in ones;
// separated by commas, blanks trimmed, empty entries left out.
std::vector<std::string> ConfiguredPageDomains();

}  // namespace content

#endif  // SERVICE_CONTENT_REGISTER_GENERAL_REGISTER_H_
