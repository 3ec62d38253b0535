// The logos of logo.xml: the normal ones and those for HD sources, each map indexed 1, 2, 3, ...
// in file order. Handed to the media provider's watermark operation.
#ifndef SERVICE_CONTENT_LOGO_PARAMS_H_
#define SERVICE_CONTENT_LOGO_PARAMS_H_

#include <map>
#include <memory>

#include "service/content/logo_entry.h"

namespace content {

class LogoParams {
 public:
  using LogoMap = std::map<int, std::unique_ptr<LogoEntry>>;

  LogoParams();
  ~LogoParams();
  LogoParams(const LogoParams&) = delete;
  LogoParams& operator=(const LogoParams&) = delete;

  // Adds under the map's next index (1 for the first).
  void AddNormal(std::unique_ptr<LogoEntry> entry);
  void AddHd(std::unique_ptr<LogoEntry> entry);

  // Removes every entry whose picture was not decoded; the others keep their indices.
  void RemoveUndecoded();

  LogoMap& normal() { return normal_; }
  LogoMap& hd() { return hd_; }
  const LogoMap& normal() const { return normal_; }
  const LogoMap& hd() const { return hd_; }

 private:
  static void Add(LogoMap* map, std::unique_ptr<LogoEntry> entry);

  LogoMap normal_;
  LogoMap hd_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_LOGO_PARAMS_H_
