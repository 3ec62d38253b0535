// The module's registry scripts: the application's (an empty root block, kept so both scripts
// run as the registration always ran them) and the control class's, with the replacements
// MODULE (the module's path), APPID and OLEMISC.
#ifndef PLUGINS_ACTIVEX_REGISTRY_SCRIPTS_H_
#define PLUGINS_ACTIVEX_REGISTRY_SCRIPTS_H_

#include "platform/com/control/registry_script.h"

namespace activex {

inline constexpr char16_t kOleMiscStatus[] = u"131473";

com::RegistryScript ApplicationScript();
com::RegistryScript ControlClassScript();

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_REGISTRY_SCRIPTS_H_
