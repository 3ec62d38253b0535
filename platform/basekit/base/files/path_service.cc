/*
 * Get answers a key from the first source that knows it: an override, then the current directory
 * for DIR_CURRENT, then the registered providers from newest to oldest, and last
 * PathProviderPosix. All callers share one PathData, and its mutex guards both the overrides and
 * the provider list.
 */
#include "base/files/path_service.h"

#include <map>
#include <mutex>
#include <vector>

#include "base/files/base_paths.h"
#include "base/files/file_util.h"

namespace base {

namespace {

struct Provider {
  PathService::ProviderFunc func;
  int key_start;
  int key_end;
};

struct PathData {
  std::mutex lock;
  std::map<int, FilePath> overrides;   // Guarded by `lock`.
  std::vector<Provider> providers;     // Guarded by `lock`; newest last.
};

// Never destroyed, so threads still running at exit may ask for paths.
PathData& GetPathData() {
  static PathData* data = new PathData;
  return *data;
}

}  // namespace

bool PathService::Get(int key, FilePath* result) {
  PathData& data = GetPathData();
  std::vector<Provider> providers;
  {
    std::lock_guard<std::mutex> hold(data.lock);
    auto it = data.overrides.find(key);
    if (it != data.overrides.end()) {
      *result = it->second;
      return true;
    }
    // The copy lets the loop below run without the lock, even while another thread registers a
    // provider. Calling a provider under this non-recursive mutex would deadlock once it called
    // Get.
    providers = data.providers;
  }
  if (key == DIR_CURRENT) return GetCurrentDirectory(result);
  // Providers run outside the lock: they may ask the service for other keys.
  for (auto it = providers.rbegin(); it != providers.rend(); ++it) {
    if (key >= it->key_start && key < it->key_end) {
      // Providers fill a local path, so one that fails cannot disturb the caller's result.
      FilePath path;
      if (it->func(key, &path)) {
        *result = path;
        return true;
      }
    }
  }
  FilePath path;
  if (!PathProviderPosix(key, &path)) return false;
  *result = path;
  return true;
}

bool PathService::Override(int key, const FilePath& path) {
  if (path.empty()) return false;
  PathData& data = GetPathData();
  std::lock_guard<std::mutex> hold(data.lock);
  data.overrides[key] = path;
  return true;
}

bool PathService::RemoveOverride(int key) {
  PathData& data = GetPathData();
  std::lock_guard<std::mutex> hold(data.lock);
  return data.overrides.erase(key) > 0;
}

void PathService::RegisterProvider(ProviderFunc provider, int key_start, int key_end) {
  PathData& data = GetPathData();
  std::lock_guard<std::mutex> hold(data.lock);
  data.providers.push_back({provider, key_start, key_end});
}

}  // namespace base
