// A parsed absolute URL of the form scheme://[user[:password]@]host[:port][/path][?query][#ref].
// The scheme and host are kept in lower case and an empty path becomes "/". A text that is not
// such a URL (no scheme, no host, a port that is not a number up to 65535, spaces or control
// characters; only file URLs may have an empty host) makes an invalid GURL, whose parts are all empty.
#ifndef URL_GURL_H_
#define URL_GURL_H_

#include <string>

class GURL {
 public:
  GURL() = default;
  explicit GURL(const std::string& url_string);

  bool is_valid() const { return is_valid_; }
  bool is_empty() const { return text_.empty(); }
  // The whole URL in its normalised form; empty when invalid.
  const std::string& text() const { return text_; }

  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& host() const { return host_; }
  // The port as written; empty when the URL names none.
  const std::string& port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }
  const std::string& ref() const { return ref_; }

  bool has_port() const { return !port_.empty(); }
  bool has_query() const { return has_query_; }
  bool has_ref() const { return has_ref_; }

  // The written port, or -1 when there is none.
  int IntPort() const;
  // The written port, else the scheme's default (80 http, 443 https, 21 ftp), else -1.
  int EffectiveIntPort() const;

  bool SchemeIs(const char* lower_ascii_scheme) const { return scheme_ == lower_ascii_scheme; }
  bool SchemeIsHTTPOrHTTPS() const { return SchemeIs("http") || SchemeIs("https"); }

  // The path and query ("/a/b?c"), as a request line names them.
  std::string PathForRequest() const;

  bool operator==(const GURL& other) const { return text_ == other.text_; }
  bool operator!=(const GURL& other) const { return text_ != other.text_; }

 private:
  bool Parse(const std::string& text);

  bool is_valid_ = false;
  bool has_query_ = false;
  bool has_ref_ = false;
  std::string text_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  std::string port_;
  std::string path_;
  std::string query_;
  std::string ref_;
};

#endif  // URL_GURL_H_
