/*
 * Checks the run-time loading of FFmpeg's filter library against the libraries installed on the
 * machine: the shared table is loaded once and complete, and a failed load gives null with a
 * reason.
 */
#include "service/media/video/avfilter_library.h"

#include <string>

#include "gtest/gtest.h"
#include "libavutil/version.h"

namespace media {
namespace {

TEST(AvfilterLibraryTest, TheProcessLoadsTheLibraryOfItsHeadersOnceWithEveryFunction) {
  EXPECT_EQ(AvfilterLibrary::Soname(),
            "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR));
  const AvfilterLibrary* shared = AvfilterLibrary::Shared();
  ASSERT_NE(shared, nullptr);
  // The same pointer shows that the second call reused the first load.
  EXPECT_EQ(AvfilterLibrary::Shared(), shared);
  for (const bool found :
       {shared->graph_alloc != nullptr, shared->graph_free != nullptr,
        shared->get_by_name != nullptr, shared->graph_create_filter != nullptr,
        shared->link != nullptr, shared->graph_config != nullptr,
        shared->buffersrc_add_frame_flags != nullptr, shared->buffersink_get_frame != nullptr})
    EXPECT_TRUE(found);
  // The library answers, with the filter the deinterlacer asks for.
  EXPECT_NE(shared->get_by_name("yadif"), nullptr);
}

TEST(AvfilterLibraryTest, AMissingLibraryOrOneWithoutTheFunctionsGivesNoTable) {
  const struct {
    std::string soname;
    std::string error;  // what the reason holds
  } kCases[] = {
      {"libavfilter.so.0", "libavfilter.so.0"},
      // A library that is there, but another one.
      {"libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR), "has no avfilter_graph_alloc"},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_EQ(AvfilterLibrary::Load(c.soname, &error), nullptr) << c.soname;
    // Only part of the reason is compared, since the rest of a dlopen failure's wording is the
    // system's. The second case names avfilter_graph_alloc because Load looks that function up
    // first and stops at the first one missing.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace media
