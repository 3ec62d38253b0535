// The request headers a context gives every request: Accept-Language, Accept-Charset and the
// user agent (an empty one sends no User-Agent header).
#ifndef NET_HTTP_USER_AGENT_SETTINGS_H_
#define NET_HTTP_USER_AGENT_SETTINGS_H_

#include <string>

namespace net {

class HttpUserAgentSettings {
 public:
  HttpUserAgentSettings(const std::string& accept_language, const std::string& accept_charset,
                        const std::string& user_agent)
      : accept_language_(accept_language),
        accept_charset_(accept_charset),
        user_agent_(user_agent) {}

  const std::string& GetAcceptLanguage() const { return accept_language_; }
  const std::string& GetAcceptCharset() const { return accept_charset_; }
  const std::string& GetUserAgent() const { return user_agent_; }

 private:
  const std::string accept_language_;
  const std::string accept_charset_;
  const std::string user_agent_;
};

}  // namespace net

#endif  // NET_HTTP_USER_AGENT_SETTINGS_H_
