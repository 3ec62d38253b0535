// The baseline of the service start benchmark: linked against exactly the shared libraries the
// service names (see CMakeLists.txt), it does nothing and exits, so its CPU is what loading
// those libraries costs. With --count-libraries it prints how many shared libraries it has
// mapped, counted as the benchmark counts the service's.
#include <cstdio>
#include <cstring>

#include "bench/service_start/mapped_libraries.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--count-libraries") == 0)
    std::printf("%zu\n", bench::MappedLibraries("/proc/self/maps").size());
  return 0;
}
