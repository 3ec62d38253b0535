#include "plugins/launcher/page_site_lock.h"

#include "base/logging.h"
#include "plugins/launcher/deployment_settings.h"
#include "url/gurl.h"

namespace launcher {

namespace {

bool IsPlainHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  bool label_start = true;
  for (const char c : host) {
    if (c == '.') {
      if (label_start) return false;  // an empty label
      label_start = true;
      continue;
    }
    label_start = false;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return !label_start;
}

}  // namespace

bool IsPageOnDomains(const std::string& page_url, const std::vector<std::string>& domains) {
  const GURL url(page_url);
  if (!url.is_valid() || !url.SchemeIsHTTPOrHTTPS()) return false;
  const std::string& host = url.host();
  if (!IsPlainHost(host)) return false;
  for (const std::string& domain : domains) {
    if (!IsPlainHost(domain)) continue;
    if (host == domain) return true;
    if (host.size() > domain.size() &&
        host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
        host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

bool PageMayCall(const std::string& page_url, const char* method) {
  if (IsPageOnDomains(page_url, PageDomains())) return true;
  // The page's address is the page's own text: only its length goes to the log.
  LOG(WARNING) << method << " refused: the page (" << page_url.size()
               << " characters) is not on one of the page domains";
  return false;
}

}  // namespace launcher
