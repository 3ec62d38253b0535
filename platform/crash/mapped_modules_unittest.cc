#include "platform/crash/mapped_modules.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace crash {
namespace {

// Parsed lines that stay valid as long as the texts do.
class Maps {
 public:
  explicit Maps(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (const std::string& text : texts_) {
      MapsLine line;
      EXPECT_TRUE(ParseMapsLine(text.data(), text.size(), &line)) << text;
      lines_.push_back(line);
    }
  }

  std::vector<MappedModule> Modules(std::size_t capacity = 16) const {
    std::vector<MappedModule> modules(capacity);
    modules.resize(CollectModules(lines_.data(), lines_.size(), modules.data(), capacity));
    return modules;
  }

 private:
  std::vector<std::string> texts_;
  std::vector<MapsLine> lines_;
};

std::string Path(const MappedModule& module) {
  return std::string(module.path, module.path_length);
}

TEST(MappedModulesTest, OneModulePerFileFromItsHeaderToItsLastSegment) {
  const Maps maps({
      "55d0a000-55d0c000 r--p 00000000 fe:00 100 /opt/app/tovani",
      "55d0c000-55d12000 r-xp 00002000 fe:00 100 /opt/app/tovani",
      "55d12000-55d14000 r--p 00008000 fe:00 100 /opt/app/tovani",
      "55d14000-55d15000 rw-p 0000a000 fe:00 100 /opt/app/tovani",
      "55d15000-55d36000 rw-p 00000000 00:00 0 [heap]",
      "7f0000000000-7f0000100000 r--p 00000000 fe:00 7 /usr/lib/locale/locale-archive",
      "7f0000200000-7f0000228000 r--p 00000000 fe:00 200 /usr/lib/libc.so.6",
      "7f0000228000-7f000039d000 r-xp 00028000 fe:00 200 /usr/lib/libc.so.6",
      "7f000039d000-7f00003f5000 r--p 0019d000 fe:00 200 /usr/lib/libc.so.6",
      "7f00003f5000-7f00003f9000 rw-p 001f4000 fe:00 200 /usr/lib/libc.so.6",
      "7f00003f9000-7f0000406000 rw-p 00000000 00:00 0",
      "7ffc0000-7ffc2000 rw-p 00000000 00:00 0 [stack]",
      "7ffc3000-7ffc5000 r-xp 00000000 00:00 0 [vdso]",
  });
  const auto modules = maps.Modules();
  ASSERT_EQ(3u, modules.size());
  EXPECT_EQ("/opt/app/tovani", Path(modules[0]));
  EXPECT_EQ(0x55d0a000u, modules[0].start);
  EXPECT_EQ(0x55d15000u, modules[0].end);
  // A mapped data file is a file mapped from 0 too; the writer tells ELF images apart.
  EXPECT_EQ("/usr/lib/locale/locale-archive", Path(modules[1]));
  EXPECT_EQ("/usr/lib/libc.so.6", Path(modules[2]));
  EXPECT_EQ(0x7f0000200000u, modules[2].start);
  EXPECT_EQ(0x7f00003f9000u, modules[2].end);
}

TEST(MappedModulesTest, OnlyTheSameFileRightAfterTheHeaderBelongsToIt) {
  const Maps maps({
      // A segment without its header (the header mapping was unmapped): no module.
      "1000-2000 r-xp 00001000 08:01 5 /lib/a.so",
      // Two loads of the same file are two modules.
      "10000-11000 r--p 00000000 08:01 5 /lib/a.so",
      "11000-12000 r-xp 00001000 08:01 5 /lib/a.so",
      "20000-21000 r--p 00000000 08:01 5 /lib/a.so",
      // Same path, another inode (replaced on disk in between): another file.
      "21000-22000 r-xp 00001000 08:01 6 /lib/a.so",
      // Relative or bracketed names and inode 0 never start one.
      "30000-31000 r--p 00000000 08:01 9 lib/b.so",
      "40000-41000 r--p 00000000 00:00 0 /memfd:x (deleted)",
  });
  const auto modules = maps.Modules();
  ASSERT_EQ(2u, modules.size());
  EXPECT_EQ(0x10000u, modules[0].start);
  EXPECT_EQ(0x12000u, modules[0].end);
  EXPECT_EQ(0x20000u, modules[1].start);
  EXPECT_EQ(0x21000u, modules[1].end);
}

TEST(MappedModulesTest, StopsAtTheCapacity) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) {
    texts.push_back(std::to_string(i + 1) + "0000-" + std::to_string(i + 1) +
                    "1000 r--p 00000000 08:01 " + std::to_string(i + 1) + " /lib/m.so");
  }
  const Maps maps(texts);
  EXPECT_EQ(10u, maps.Modules(16).size());
  EXPECT_EQ(4u, maps.Modules(4).size());
  EXPECT_EQ(0u, maps.Modules(0).size());
}

}  // namespace
}  // namespace crash
