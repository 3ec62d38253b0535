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

// A browser reads '\' as '/' in an http(s) address, so "http://evil.test\@sorvetil.local/"
// is on evil.test for it, while a reader that takes the host after the last '@' finds
// sorvetil.local. The part before the path (scheme, any slashes, user, host, port) must hold
// no backslash at all.
bool HasBackslashBeforeThePath(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return url.find('\\') != std::string::npos;
  size_t authority = colon + 1;
  while (authority < url.size() && (url[authority] == '/' || url[authority] == '\\'))
    ++authority;
  const size_t path = url.find_first_of("/?#", authority);
  return url.find('\\') < (path == std::string::npos ? url.size() : path);
}

}  // namespace

bool IsPageOnDomains(const std::string& page_url, const std::vector<std::string>& domains) {
  if (HasBackslashBeforeThePath(page_url)) return false;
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
