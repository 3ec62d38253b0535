/*
 * Exercises the reporting calls through the file they write. The fixture gives each test a new
 * directory and points SORVETIL_REPORT_LOG at a file in it; the tests make calls, then ReadBack
 * runs a python3 script that parses the log and prints canonical lines to compare. ReportLog is
 * one object for the process, so sequence numbers carry on from test to test and the script asks
 * only that they rise.
 */
#include "platform/report/report_api.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/report/report_log.h"

namespace {

// Reads the log back with python3's json module and prints every object in canonical form
// (sorted keys, no spaces) without "pid" and "seq", after checking that seq rises and pid is
// this process; any line that is not JSON makes the script fail.
constexpr char kReader[] = R"PY(
import json, sys
path, pid = sys.argv[1], int(sys.argv[2])
last = 0
with open(path, encoding="utf-8") as f:
    for line in f:
        obj = json.loads(line)
        assert obj.pop("pid") == pid, "pid"
        seq = obj.pop("seq")
        assert seq > last, "seq"
        last = seq
        print(json.dumps(obj, sort_keys=True, ensure_ascii=False, separators=(",", ":")))
)PY";

class ReportApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array.
    char dir[] = "/tmp/report-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    // The file is not created here; the first report does that, which lets a test check that none
    // was made.
    log_ = dir_ + "/report.jsonl";
    ::setenv("SORVETIL_REPORT_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("SORVETIL_REPORT_LOG");
    ::unlink(log_.c_str());
    ::rmdir(dir_.c_str());
  }

  // The canonical lines, or a failure when python3 could not read the log.
  std::vector<std::string> ReadBack() {
    // The script lives in dir_ and is unlinked at the end, since rmdir in TearDown succeeds only
    // on an empty directory.
    const std::string script = dir_ + "/reader.py";
    FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(kReader, f);
    std::fclose(f);
    const std::string command = "python3 " + script + " " + log_ + " " + std::to_string(::getpid());
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::string> lines;
    std::string line;
    // An int keeps EOF apart from the byte 0xFF.
    int c;
    while ((c = std::fgetc(pipe)) != EOF) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    // A failed parse or assert ends python3 with a nonzero status; it is recorded with EXPECT, so
    // the lines read so far are still returned.
    EXPECT_EQ(::pclose(pipe), 0) << "python3 could not read the log back";
    ::unlink(script.c_str());
    return lines;
  }

  std::string dir_;
  std::string log_;
};

TEST_F(ReportApiTest, EveryCallBecomesOneObjectWithItsArguments) {
  DURavozu::SetReporter(0);
  DURavozu::SetAppVersion("6.0.0.1");
  DURavozu::SetAppid("101");
  DURavozu::SetAlias("room-7");
  DURavozu::SetReportLocalLog(true);

  ReportInfo info;
  info.kind = 3;
  info.code = 12;
  info.texts[0] = {true, strErrorInfo, "protocol", "rtp"};
  info.ints[0] = {false, "", "PSNRValue", 38};
  DURavozu::Report(info, true);

  const CompetParam devices[2] = {{"Cam A", "aWQ=", true}, {"Cam B", "", false}};
  DURavozu::ReportCompet(devices, 2, true);
  // The count is 3 but there is no array, so the expected list is empty.
  DURavozu::ReportCompet(nullptr, 3, true);
  DURavozu::ReportDump("/tmp/dump/1.dmp");

  ReportUI_Param ui;
  ui.type = 7;
  ui.texts[0] = "6.0.0.1";
  ui.texts[1] = "rtp";
  DVReport::Report(ui, true);
  DURavozu::StopReport();

  // Keys stand in sorted order here, because the script sorts them, not in the order the calls add
  // them.
  const std::string empty_text = R"({"flag":false,"group":"","key":"","value":""})";
  const std::string empty_int = R"({"flag":false,"group":"","key":"","value":0})";
  // One given entry and four defaults make the five of each array.
  auto five = [](const std::string& head, const std::string& rest) {
    return "[" + head + "," + rest + "," + rest + "," + rest + "," + rest + "]";
  };
  const std::vector<std::string> expected = {
      R"({"call":"DURavozu::SetReporter","reporter":0})",
      R"({"call":"DURavozu::SetAppVersion","version":"6.0.0.1"})",
      R"({"appid":"101","call":"DURavozu::SetAppid"})",
      R"({"alias":"room-7","call":"DURavozu::SetAlias"})",
      R"({"call":"DURavozu::SetReportLocalLog","enabled":true})",
      R"({"call":"DURavozu::Report","code":12,"first":)" + five(empty_text, empty_text) +
          R"(,"flag":true,"ints":)" +
          five(R"({"flag":false,"group":"","key":"PSNRValue","value":38})", empty_int) +
          R"(,"kind":3,"texts":)" +
          five(R"({"flag":true,"group":"error_info","key":"protocol","value":"rtp"})", empty_text) +
          "}",
      R"({"call":"DURavozu::ReportCompet","flag":true,"params":[{"first":"Cam A","flag":true,"second":"aWQ="},{"first":"Cam B","flag":false,"second":""}]})",
      R"({"call":"DURavozu::ReportCompet","flag":true,"params":[]})",
      R"({"call":"DURavozu::ReportDump","path":"/tmp/dump/1.dmp"})",
      R"({"call":"DVReport::Report","flag":true,"text":"","texts":["6.0.0.1","rtp","","",""],"type":7})",
      R"({"call":"DURavozu::StopReport"})",
  };
  EXPECT_EQ(ReadBack(), expected);
}

TEST_F(ReportApiTest, TextsOfAnyBytesStayReadableJson) {
  const struct {
    std::string written;
    std::string read;  // as python's json.dumps(ensure_ascii=False) writes it
  } kCases[] = {
      {"a\"b\\c", R"(a\"b\\c)"},
      {"line\nnext\ttab", R"(line\nnext\ttab)"},
      {std::string("nul\0byte", 8), R"(nul\u0000byte)"},
      {"\x01\x1f\x7f", R"(\u0001\u001f)"
                       "\x7f"},
      {"直播连接已断开", "直播连接已断开"},
      {"bad \xff\xfe end", "bad \xef\xbf\xbd\xef\xbf\xbd end"},
      {"cut \xe7\x9b", "cut \xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : kCases)
    DURavozu::SetAlias(c.written);
  const auto lines = ReadBack();
  ASSERT_EQ(lines.size(), std::size(kCases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], R"({"alias":")" + kCases[i].read + R"(","call":"DURavozu::SetAlias"})")
        << "case " << i;
  }
}

TEST_F(ReportApiTest, CallsFromManyThreadsNeverShareALine) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      ReportInfo info;
      info.kind = 2;
      info.code = t;
      info.texts[0] = {true, strErrorInfo, "thread", std::string(300, static_cast<char>('a' + t))};
      for (int i = 0; i < kCalls; ++i)
        DURavozu::Report(info, true);
    });
  }
  for (auto& thread : threads)
    thread.join();
  // Four threads of 200 calls give 800 lines; interleaved writes would break the JSON or the
  // rising sequence and fail the script.
  EXPECT_EQ(ReadBack().size(), static_cast<std::size_t>(kThreads * kCalls));
}

TEST_F(ReportApiTest, WritesNothingWithoutALogFile) {
  ::unsetenv("SORVETIL_REPORT_LOG");
  DURavozu::SetAppVersion("6.0.0.1");
  DURavozu::StopReport();
  struct stat st;
  EXPECT_NE(::stat(log_.c_str(), &st), 0);
}

}  // namespace

namespace {

TEST_F(ReportApiTest, TheCrashedContextWritesTheSameRecordInItsOwnBuffer) {
  // Must follow SetUp, as this copies the path from the environment for the crash route.
  report::ReportLog::Get().PrepareForCrashedContext();
  const std::string odd_path = "/tmp/a \"quoted\" \\ folder\t\x01/é/1.dmp";
  DURavozu::ReportDump(odd_path);
  ASSERT_TRUE(report::ReportLog::Get().AppendInCrashedContext("DURavozu::ReportDump", "path",
                                                              odd_path.c_str()));
  // An ordinary call afterwards shows that the crash route gave the lock back.
  DURavozu::StopReport();
  const std::vector<std::string> lines = ReadBack();
  ASSERT_EQ(lines.size(), 3u) << "sequence numbers keep rising across both writers";
  EXPECT_EQ(lines[0], lines[1]);
  // A path longer than the stack buffer is not written cut off.
  EXPECT_FALSE(report::ReportLog::Get().AppendInCrashedContext("DURavozu::ReportDump", "path",
                                                               std::string(9000, 'x').c_str()));
  EXPECT_EQ(ReadBack().size(), 3u);
}

}  // namespace
