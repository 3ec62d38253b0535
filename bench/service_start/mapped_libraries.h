// The shared libraries a process has mapped, from its /proc maps: every mapped file whose name
// holds ".so" (the dynamic loader included), each once.
#ifndef BENCH_SERVICE_START_MAPPED_LIBRARIES_H_
#define BENCH_SERVICE_START_MAPPED_LIBRARIES_H_

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace bench {

inline std::set<std::string> MappedLibraries(const std::string& maps_path) {
  std::set<std::string> libraries;
  std::ifstream maps(maps_path);
  for (std::string line; std::getline(maps, line);) {
    // address perms offset device inode path
    std::istringstream fields(line);
    std::string address, perms, offset, device, inode, path;
    fields >> address >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);
    if (path.empty() || path[0] != '/') continue;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.find(".so") != std::string::npos) libraries.insert(path);
  }
  return libraries;
}

}  // namespace bench

#endif  // BENCH_SERVICE_START_MAPPED_LIBRARIES_H_
