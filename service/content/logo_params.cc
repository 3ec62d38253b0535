#include "service/content/logo_params.h"

#include <utility>

namespace content {

LogoParams::LogoParams() = default;
LogoParams::~LogoParams() = default;

void LogoParams::AddNormal(std::unique_ptr<LogoEntry> entry) { Add(&normal_, std::move(entry)); }

void LogoParams::AddHd(std::unique_ptr<LogoEntry> entry) { Add(&hd_, std::move(entry)); }

// static
void LogoParams::Add(LogoMap* map, std::unique_ptr<LogoEntry> entry) {
  // Entries are only ever removed after the reading, so the next index follows the last one.
  const int index = map->empty() ? 1 : map->rbegin()->first + 1;
  map->emplace(index, std::move(entry));
}

void LogoParams::RemoveUndecoded() {
  for (LogoMap* map : {&normal_, &hd_}) {
    for (auto it = map->begin(); it != map->end();) {
      if (it->second->pixels)
        ++it;
      else
        it = map->erase(it);
    }
  }
}

}  // namespace content
