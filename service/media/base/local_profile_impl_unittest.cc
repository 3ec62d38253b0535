/*
 * Checks the settings loading against real files in a temporary folder, one per test. A table
 * covers what a single load makes of different texts; the tests after it cover cutting,
 * re-reading, the number of opens, things that are not regular files, oversized files and sharing
 * between threads. The fixture prepares the paths but no settings file, so a test that writes none
 * runs on the defaults. The last test goes through the process-wide instance and therefore depends
 * on the environment variable being set before that instance is first asked for.
 */
#include "service/media/base/local_profile_impl.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <future>
#include <string>
#include <thread>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/string_util.h"
#include "base/test/fifo_readers.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/base/test/report_calls.h"

namespace media {
namespace {

// "$DIR" in a settings text stands for the test's folder.
struct SettingsCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* settings;  // Null: no settings file at all.
  bool record_enabled;
  const char* record_path;  // Relative to the test's folder; "" when none.
  bool logo_enabled;
  const char* alias;
  int32_t alias_count;
  // 0 when there is no file, otherwise 1, because a load that gets a reading passes the switch on
  // whatever its value.
  int report_calls;  // SetReportLocalLog records.
  // Compared only when report_calls is 1.
  bool report_value;
};

// Each row is one load. In "quoted_alias", for example, the section and the keys match despite
// their different case, the alias loses its quotes and the spaces around them, and the count 12ab
// reads as 12. In "report_log_text" the word yes has no leading number, so it reads as 0 and the
// switch is passed on as false.
const SettingsCase kCases[] = {
    {"no_file", nullptr, false, "", true, "", 0, 0, false},
    // A file that says nothing of the logo turns it off.
    {"only_enable_record", "[App]\r\nenable_record=1\r\n", true, "", false, "", 0, 1, false},
    {"empty_file", "", false, "", false, "", 0, 1, false},
    {"other_section_only", "[Other]\nenable_logo=1\nenable_record=1\n", false, "", false, "", 0,
     1, false},
    {"folder_made_with_parents",
     "[App]\nenable_record=1\nrecord_path=$DIR/rec/deep/er\nenable_logo=1\n", true, "rec/deep/er",
     true, "", 0, 1, false},
    {"folder_exists", "[App]\nenable_record=1\nrecord_path=$DIR\n", true, ".", false, "", 0, 1,
     false},
    {"file_in_the_way", "[App]\nenable_record=1\nrecord_path=$DIR/blocker/sub\n", true, "", false,
     "", 0, 1, false},
    {"record_off_path_ignored", "[App]\nenable_record=0\nrecord_path=$DIR/never\n", false, "",
     false, "", 0, 1, false},
    {"record_on_by_any_non_zero", "[App]\nenable_record=-3\nrecord_path=$DIR/neg\n", true, "neg",
     false, "", 0, 1, false},
    {"alias_and_count", "[App]\nalias=直播间\naliasnums=3\nenable_logo=7\n", false, "", true,
     "直播间", 3, 1, false},
    {"quoted_alias", "[app]\nALIAS = \"room 9\" \nAliasNums=12ab\n", false, "", false, "room 9", 12,
     1, false},
    {"report_log_on", "[App]\nreport_log=1\n", false, "", false, "", 0, 1, true},
    {"report_log_text", "[App]\nreport_log=yes\n", false, "", false, "", 0, 1, false},
};

// Serves the table and the plain TEST_F tests alike; GetParam may be called only in the table's
// test, since the others are given no parameter.
class LocalProfileSettingsTest : public testing::TestWithParam<SettingsCase> {
 protected:
  // "blocker" is a regular file, so no folder can be made beneath it; the "file_in_the_way" row
  // uses that to make folder creation fail.
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    ASSERT_TRUE(base::WriteFile(dir_.GetPath().Append("blocker"), "a file, not a folder"));
    settings_ = dir_.GetPath().Append("settings.ini");
  }

  // Replaces the whole file, so keys from an earlier call do not linger. An ASSERT failing here
  // leaves only this helper, and the calling test goes on.
  void WriteSettings(const std::string& text) {
    std::string expanded = text;
    base::ReplaceSubstringsAfterOffset(&expanded, 0, "$DIR", dir_.GetPath().value());
    ASSERT_TRUE(base::WriteFile(settings_, expanded));
  }

  base::ScopedTempDir dir_;
  base::FilePath settings_;
};

TEST_P(LocalProfileSettingsTest, Table) {
  const SettingsCase& c = GetParam();
  if (c.settings)
    WriteSettings(c.settings);
  // Has to stand before the profile, whose constructor already makes the report call.
  test::ScopedReportCalls reports;
  LocalProfileImpl profile(settings_);

  EXPECT_EQ(profile.IsRecordEnabled(), c.record_enabled);
  // An empty entry means no folder and "." the test's folder itself; anything else is joined to
  // that folder, so "rec/deep/er" becomes a path three levels below it.
  const std::string expected_path =
      *c.record_path == '\0' ? ""
      : std::string(c.record_path) == "." ? dir_.GetPath().value()
                                         : dir_.GetPath().Append(c.record_path).value();
  EXPECT_EQ(profile.GetRecordPath().value(), expected_path);
  if (!expected_path.empty()) {
    EXPECT_TRUE(base::DirectoryExists(profile.GetRecordPath()));
  }
  // Only the "record_off_path_ignored" row names this folder: with recording off the path must not
  // even be created.
  EXPECT_FALSE(base::PathExists(dir_.GetPath().Append("never")));
  EXPECT_EQ(profile.IsLogoEnabled(), c.logo_enabled);
  EXPECT_EQ(profile.GetProtocol(), 0);
  EXPECT_FALSE(profile.IsVertical());
  // Starts at a value no row expects, so a count that GetAlias fails to write cannot pass for 0.
  int32_t count = -1;
  EXPECT_STREQ(profile.GetAlias(&count), c.alias);
  EXPECT_EQ(count, c.alias_count);

  const auto calls = reports.Calls("DURavozu::SetReportLocalLog");
  ASSERT_EQ(calls.size(), static_cast<size_t>(c.report_calls));
  if (c.report_calls == 1) {
    // The record is dereferenced next, so a null one has to end the test here.
    ASSERT_TRUE(calls[0]);
    // Starts as the opposite of the expected value, so a GetBoolean that stores nothing cannot
    // look like a match.
    bool enabled = !c.report_value;
    EXPECT_TRUE(calls[0]->GetBoolean("enabled", &enabled));
    EXPECT_EQ(enabled, c.report_value);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, LocalProfileSettingsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SettingsCase>& info) {
                           return std::string(info.param.name);
                         });

// The settings are read with a buffer of 260 characters: a longer folder is cut to its first
// 259 and that folder is made.
TEST_F(LocalProfileSettingsTest, RecordPathIsCutTo259Characters) {
  // Every round adds 41 characters, a slash and 40 equal letters, which keeps each part well below
  // the usual file name limit of 255 while the whole path passes 300. The resize then fixes the
  // length at 300 whatever the length of the temporary folder's own path.
  std::string folder = dir_.GetPath().value();
  for (char part = 'a'; folder.size() < 300; ++part)
    folder += "/" + std::string(40, part);
  folder.resize(300);
  WriteSettings("[App]\nenable_record=1\nrecord_path=" + folder + "\n");

  LocalProfileImpl profile(settings_);
  const std::string cut = folder.substr(0, 259);
  EXPECT_EQ(profile.GetRecordPath().value(), cut);
  EXPECT_TRUE(base::DirectoryExists(base::FilePath(cut)));
  // One character more than the cut: this folder would exist if the limit were off by one.
  EXPECT_FALSE(base::PathExists(base::FilePath(folder.substr(0, 260))));
}

// Follows one profile through an edit, the loss of the file and a file without the keys. A missing
// file keeps the last values, while a readable file that lacks the keys clears them.
TEST_F(LocalProfileSettingsTest, GetAliasReadsEditsAndKeepsValuesWhenTheFileGoes) {
  WriteSettings("[App]\nalias=first\naliasnums=1\n");
  LocalProfileImpl profile(settings_);
  int32_t count = 0;
  EXPECT_STREQ(profile.GetAlias(&count), "first");
  EXPECT_EQ(count, 1);

  WriteSettings("[App]\nalias=second one\naliasnums=2\n");
  EXPECT_STREQ(profile.GetAlias(&count), "second one");
  EXPECT_EQ(count, 2);

  ASSERT_TRUE(base::DeleteFile(settings_, false));
  // Reset so that the 2 expected below must come from this call and not from the previous one.
  count = 0;
  EXPECT_STREQ(profile.GetAlias(&count), "second one");
  EXPECT_EQ(count, 2);

  // A file without the keys empties them again.
  WriteSettings("[App]\nenable_logo=1\n");
  EXPECT_STREQ(profile.GetAlias(&count), "");
  EXPECT_EQ(count, 0);
}

// The file changes after the load and GetAlias then makes a second reading pass over it; that pass
// must leave the logo and record switches as the load set them.
TEST_F(LocalProfileSettingsTest, OtherKeysAreReadOnlyOnce) {
  WriteSettings("[App]\nenable_logo=1\nenable_record=0\n");
  LocalProfileImpl profile(settings_);
  WriteSettings("[App]\nenable_logo=0\nenable_record=1\n");
  int32_t count = 0;
  profile.GetAlias(&count);
  EXPECT_TRUE(profile.IsLogoEnabled());
  EXPECT_FALSE(profile.IsRecordEnabled());
}

// Each reading pass opens the file once, however many keys it reads: the kernel's own count
// of opens (inotify) tells. Closes are watched too, since the kernel folds events that repeat
// unread into one.
TEST_F(LocalProfileSettingsTest, EachReadingPassOpensTheFileOnce) {
  WriteSettings("[App]\nenable_record=1\nrecord_path=$DIR/rec\nalias=a\naliasnums=2\n"
                "enable_logo=1\nreport_log=1\n");
  // Non-blocking, so that the read in `opens` returns an error once the queue is empty instead of
  // waiting for more events.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, settings_.value().c_str(), IN_OPEN | IN_CLOSE), 0);
  // Drains the queue, so every call counts only the opens since the previous one; this is why both
  // checks below expect 1 and not 1 and then 2.
  auto opens = [watch] {
    int count = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch, events, sizeof(events))) > 0;) {
      for (char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        count += (event->mask & IN_OPEN) != 0;
        // Events vary in size: a fixed header is followed by `len` bytes of name, and both have to
        // be skipped to reach the next one.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  };

  LocalProfileImpl profile(settings_);
  EXPECT_TRUE(profile.IsRecordEnabled());
  EXPECT_EQ(opens(), 1) << "the load";
  int32_t count = 0;
  EXPECT_STREQ(profile.GetAlias(&count), "a");
  EXPECT_EQ(opens(), 1) << "the alias's re-reading";
  ::close(watch);
}

// What a hostile local program can leave in the file's place: a FIFO nobody writes, a link to
// /dev/zero, a folder. The service is neither held nor filled up: the settings keep their
// defaults, as without a file, and the log names the file. Each load runs on a thread of its
// own, set free should it wait.
TEST_F(LocalProfileSettingsTest, WhatIsNoRegularFileCountsAsNoFile) {
  struct Case {
    const char* what;
    // Returns 0 on success, as mkfifo, symlink and mkdir do.
    std::function<int()> make;
  };
  const std::string path = settings_.value();
  const Case cases[] = {
      {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0600); }},
      {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", path.c_str()); }},
      {"a folder", [&] { return ::mkdir(path.c_str(), 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous round left at the path, which would otherwise make the next call
    // fail because the name is taken.
    ASSERT_TRUE(base::DeleteFile(settings_, true));
    ASSERT_EQ(c.make(), 0);
    test::ScopedReportCalls reports;
    base::ScopedLogCapture log;
    // Both reading passes run on this thread, as either could hang; the profile is handed back so
    // that the checks run on the test's own thread.
    auto load = std::async(std::launch::async, [&] {
      auto profile = std::make_unique<LocalProfileImpl>(settings_);
      int32_t count = -1;
      profile->GetAlias(&count);
      return profile;
    });
    EXPECT_TRUE(base::DoneWithoutWaitingOnFifos(load, {path}));
    const std::unique_ptr<LocalProfileImpl> profile = load.get();
    EXPECT_TRUE(profile->IsLogoEnabled());
    EXPECT_FALSE(profile->IsRecordEnabled());
    EXPECT_TRUE(reports.Calls("DURavozu::SetReportLocalLog").empty());
    // One warning for each pass, since GetAlias tries the file again after the load has already
    // turned it down.
    EXPECT_EQ(log.Count("settings.ini " + path + " is not a regular file"), 2u) << "load, alias";
  }
}

// A file far longer than what it can hold is read as far as the limit: what fits counts,
// the rest is never read.
TEST_F(LocalProfileSettingsTest, AHugeFileCountsAsFarAsTheLimit) {
  // The two wanted keys come first. The comment line after them is alone longer than kMaxBytes, so
  // enable_record lies past the limit wherever the limit falls in the x's.
  std::string text = "[App]\nenable_logo=1\nalias=kept\n";
  text += "; " + std::string(winstub::PrivateProfileFile::kMaxBytes, 'x') + "\n";
  text += "enable_record=1\n";
  WriteSettings(text);
  LocalProfileImpl profile(settings_);
  EXPECT_TRUE(profile.IsLogoEnabled());
  EXPECT_FALSE(profile.IsRecordEnabled()) << "a key past the limit";
  int32_t count = 0;
  EXPECT_STREQ(profile.GetAlias(&count), "kept");
}

// No settings file is written, so the setters start from the defaults. The 7 shows that a protocol
// is stored as given, without a range check.
TEST_F(LocalProfileSettingsTest, SettersOverwriteAndGettersFollow) {
  LocalProfileImpl profile(settings_);
  profile.SetProtocol(1);
  profile.SetVertical(true);
  profile.SetLogoEnabled(false);
  EXPECT_EQ(profile.GetProtocol(), 1);
  EXPECT_TRUE(profile.IsVertical());
  EXPECT_FALSE(profile.IsLogoEnabled());
  profile.SetProtocol(7);
  profile.SetVertical(false);
  EXPECT_EQ(profile.GetProtocol(), 7);
  EXPECT_FALSE(profile.IsVertical());
}

// The encode and render threads read the switches while the main thread sets them; run
// under TSan this shows the switches are safe to share.
TEST_F(LocalProfileSettingsTest, WorkerReadsWhileMainThreadSets) {
  LocalProfileImpl profile(settings_);
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  // A plain int, written by the worker and read here only after join, which orders the two.
  int reads = 0;
  std::thread worker([&] {
    started = true;
    // The body runs before `done` is tested, so there is at least one round. With no settings file
    // the record path is empty and adds 1 each time, which keeps the sum above 0.
    do {
      reads += profile.GetProtocol() + profile.IsLogoEnabled() + profile.IsVertical() +
               profile.IsRecordEnabled() + static_cast<int>(profile.GetRecordPath().empty());
    } while (!done.load());
  });
  // Waits for the worker to be running, so that the sets below do not all finish before it has
  // begun.
  while (!started.load())
    std::this_thread::yield();
  for (int i = 0; i < 20000; ++i) {
    profile.SetProtocol(i % 2);
    profile.SetLogoEnabled(i % 3 == 0);
    profile.SetVertical(i % 5 == 0);
  }
  done = true;
  worker.join();
  EXPECT_GT(reads, 0);
  // The last round has i = 19999, which is odd, so the protocol ends at 1.
  EXPECT_EQ(profile.GetProtocol(), 1);
}

// The instance loads its file once, on first use, and lives until the process ends. The variable
// and the file must therefore be in place before the first GetInstance call in this process; an
// earlier one would have fixed another path.
TEST(LocalProfileTest, InstanceReadsTheUsersSettingsFile) {
  base::ScopedTempDir app_data;
  ASSERT_TRUE(app_data.CreateUniqueTempDir());
  ::setenv("SORVETIL_APPDATA", app_data.GetPath().value().c_str(), 1);
  const base::FilePath expected =
      app_data.GetPath().Append("Dravu").Append("Sorvetil").Append("settings.ini");
  EXPECT_EQ(LocalProfileImpl::DefaultSettingsFile(), expected);
  ASSERT_TRUE(base::CreateDirectory(expected.DirName()));
  ASSERT_TRUE(base::WriteFile(expected, "[App]\nenable_logo=0\nalias=from the instance\n"));

  LocalProfile* instance = LocalProfile::GetInstance();
  EXPECT_EQ(instance, LocalProfile::GetInstance());
  EXPECT_FALSE(instance->IsLogoEnabled());
  int32_t count = 0;
  EXPECT_STREQ(instance->GetAlias(&count), "from the instance");
  ::unsetenv("SORVETIL_APPDATA");
}

}  // namespace
}  // namespace media
