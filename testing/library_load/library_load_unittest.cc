// Loads and unloads libostrel.so the way a host does: the Reporter thread starts with the
// library and has stopped and joined by the time dlclose returns.
#include <dirent.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

int ThreadCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

TEST(LibraryLoad, ReporterThreadLivesFromLoadToUnload) {
  const int before = ThreadCount();
  void* library = dlopen(OSTREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(ThreadCount(), before + 1);
  EXPECT_NE(dlsym(library, "_ZN6ostrel9LogPrintfEiPKciS1_z"), nullptr);
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
