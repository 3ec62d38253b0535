// The site lock of both plug-ins: the scripting object is offered to every page and calls
// itself safe for untrusted callers, so without a lock any site could start the camera and
// publish. Every page method but GetVersion acts only for a page whose URL is http or https on
// one of the deployment's page domains or below one ("live.sorvetil.local" is below
// "sorvetil.local"; "evilsorvetil.local" is not).
#ifndef PLUGINS_LAUNCHER_PAGE_SITE_LOCK_H_
#define PLUGINS_LAUNCHER_PAGE_SITE_LOCK_H_

#include <string>
#include <vector>

namespace launcher {

// A host is taken only as plain DNS labels of letters, digits and '-' joined by single dots,
// so a text that other URL readers would split differently ('\', '%', '@' left in the host,
// an empty label) never matches; nor does any address with a '\' before its path, which a
// browser reads as a '/' (so it may end the host where this reader would not).
bool IsPageOnDomains(const std::string& page_url, const std::vector<std::string>& domains);

// IsPageOnDomains with the deployment's page domains; a refused page logs one line naming the
// method.
bool PageMayCall(const std::string& page_url, const char* method);

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_PAGE_SITE_LOCK_H_
