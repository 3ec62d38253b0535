/*
 * Tests where the library is looked for, how far the entry points are resolved and which paths are
 * refused. The cases read the function table itself, since loaded() says nothing about single
 * names.
 */
#include "service/media/encoder/cindral_library.h"

#include <gtest/gtest.h>

#include "base/files/base_paths.h"
#include "base/files/path_service.h"
#include "base/test/scoped_log_capture.h"

namespace media {
namespace {

TEST(CindralLibraryTest, TheDefaultIsBesideTheRunningProgram) {
  base::FilePath program;
  ASSERT_TRUE(base::PathService::Get(base::FILE_EXE, &program));
  EXPECT_EQ(CindralLibrary::DefaultPath().value(), program.DirName().value() + "/libcindral.so");
  // The build puts the stand-in there, and it offers every name.
  CindralLibrary library;
  ASSERT_TRUE(library.loaded());
  const CindralLibrary::Functions& f = library.functions();
  // One null pointer makes the whole chain false, so this covers the ten names at once.
  EXPECT_TRUE(f.create_codec && f.delete_codec && f.codec_process && f.fps_create &&
              f.fps_update_target_rates && f.fps_update_encoded_data && f.fps_drop_frame &&
              f.fps_destroy && f.fps_send_frame_rate && f.fps_send_bit_rate);
}

// The fake lacks cdrtcFFCodecProcess but has all the frame-rate controller's names: none of
// the names after the missing one is looked up.
TEST(CindralLibraryTest, ResolutionStopsAtTheFirstMissingName) {
  CindralLibrary library{base::FilePath(FAKE_CINDRAL_WITHOUT_PROCESS_PATH)};
  // A missing name does not undo the load: the handle stays open and the names found before the
  // gap stay usable.
  ASSERT_TRUE(library.loaded());
  const CindralLibrary::Functions& f = library.functions();
  EXPECT_NE(f.create_codec, nullptr);
  EXPECT_NE(f.delete_codec, nullptr);
  EXPECT_EQ(f.codec_process, nullptr);
  EXPECT_EQ(f.fps_create, nullptr);
  EXPECT_EQ(f.fps_update_target_rates, nullptr);
  EXPECT_EQ(f.fps_destroy, nullptr);
  EXPECT_EQ(f.fps_send_bit_rate, nullptr);
}

TEST(CindralLibraryTest, OnlyAnAbsolutePathToAnExistingLibraryLoads) {
  base::ScopedLogCapture log;
  // The first path is absolute, so dlopen is tried and fails; the other two are not absolute and
  // never reach it.
  const char* const paths[] = {"/nonexistent/libcindral.so", "libcindral.so", ""};
  for (const char* path : paths) {
    // Braces are needed: with parentheses this would declare a function taking a parameter named
    // path.
    CindralLibrary library{base::FilePath(path)};
    EXPECT_FALSE(library.loaded()) << path;
    EXPECT_EQ(library.functions().create_codec, nullptr) << path;
  }
  // One line per path, as the refused paths log the same text as the failed load.
  EXPECT_EQ(log.Count("load cindral_dll failed"), 3u);
}

}  // namespace
}  // namespace media
