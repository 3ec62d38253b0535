/*
 * Checks that the macros capture the caller's name, file and line, and that ToString drops
 * folders.
 */
#include "base/location.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(LocationTest, CarriesTheQualifiedNameFileAndLine) {
  // The macro expands on the following line, hence the + 1.
  const int line = __LINE__ + 1;
  const auto here = FROM_HERE_WITH_EXPLICIT_FUNCTION("media::Encoder::Run");
  EXPECT_STREQ(here.function_name(), "media::Encoder::Run");
  EXPECT_EQ(here.line_number(), line);
  EXPECT_EQ(here.ToString(), "media::Encoder::Run@location_unittest.cc:" + std::to_string(line));
  // GoogleTest puts a test's code in a method called TestBody, which __func__ reports unqualified.
  EXPECT_STREQ(FROM_HERE.function_name(), "TestBody");
  EXPECT_EQ(tracked_objects::Location("f", "live\\rtp_data_sender_impl", 298).ToString(),
            "f@rtp_data_sender_impl:298");
}

}  // namespace
}  // namespace base
