// The browser_host program against the fake service: its lines for each kind of plug-in (and
// each way of binding the ActiveX control), the bounded waits for named events, pauses, the
// saved view (also of a control in a window of its own, and painted until a part is drawn),
// and bad scripts and flags refused before a module loads.
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/browser_host/launcher_fixture.h"

namespace browser_host {
namespace {

constexpr char kProgramPage[] = "https://live.sorvetil.local/room/7";

struct ProgramRun {
  int exit_code = -1;
  std::vector<std::string> lines;
  std::string errors;
};

class BrowserHostProgramTest : public FakeServiceFixture {
 protected:
  ~BrowserHostProgramTest() override {
    ::unlink(script_file_.c_str());
    ::unlink(errors_file_.c_str());
  }

  // The program with `kind` ("--npapi" or "--activex"), `flags` and a script of `script_text`.
  ProgramRun Run(const std::string& kind, const std::string& script_text,
                 const std::string& flags = "") {
    std::ofstream(script_file_, std::ios::binary) << script_text;
    const std::string module = kind == "--npapi" ? SARVO_MODULE : QUILLET_MODULE;
    // The program unloads the module as it ends, which drops the module's never-freed
    // singletons (see KeepModuleLoaded): no leak check for it under the address sanitizer.
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 ") +
                                BROWSER_HOST_PROGRAM + " " + kind + " " + module + " --url " +
                                kProgramPage + " --script " + script_file_ + " " + flags + " 2>" +
                                errors_file_;
    ProgramRun run;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return run;
    char buffer[8192];
    while (fgets(buffer, sizeof(buffer), out)) run.lines.push_back(buffer);
    const int status = pclose(out);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream errors;
    errors << std::ifstream(errors_file_).rdbuf();
    run.errors = errors.str();
    return run;
  }

  const std::string script_file_ = folders_.runtime() + "-page.json";
  const std::string errors_file_ = folders_.runtime() + "-errors.txt";
};

// An ActiveX page: its calls with their HRESULTs, and the sink's events as lines with names,
// alike whether the page binds the control through IDispatch or through its class information.
TEST_F(BrowserHostProgramTest, PrintsCallsAndSinkEvents) {
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_PlayStatus", List(5, "状态")),
                 Send("MSG_StopDone", List())));
  for (const char* flags : {"", "--route class-info"}) {
    SCOPED_TRACE(flags);
    const ProgramRun run = Run("--activex",
                               "{\"steps\":[{\"call\":\"GetVersion\",\"args\":[]},"
                               "{\"call\":\"Launch\",\"args\":[\"123\",\"7\",null]},"
                               "{\"call\":\"SetVolume\",\"args\":[\"x\"]},"
                               "{\"wait_events\":2},{\"destroy\":true}]}",
                               flags);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "{\"call\":\"GetVersion\",\"hresult\":0,\"result\":\"6.0.0.1\"}\n",
                  "{\"call\":\"Launch\",\"hresult\":0}\n",
                  "{\"call\":\"SetVolume\",\"hresult\":2147614725}\n",  // type mismatch
                  "{\"event\":10,\"name\":\"PlayStatus\",\"sink\":0,\"types\":[8,3],"
                  "\"values\":[\"\\u72b6\\u6001\",\"5\"]}\n",
                  "{\"event\":8,\"name\":\"StopDone\",\"sink\":0}\n",
                  "{\"destroyed\":true}\n",
                  "{\"unloaded\":true}\n",
              }));
  }
}

// The first line of a command's output.
std::string FirstLine(const std::string& command) {
  std::string line;
  if (FILE* out = popen(command.c_str(), "r")) {
    char buffer[256] = {};
    if (fgets(buffer, sizeof(buffer), out)) line = buffer;
    pclose(out);
  }
  return line;
}

// The view only, as ffprobe and ffmpeg read the saved PNG: 320 x 180, black without a
// picture, none of the surface's magenta margin.
void ExpectTheBlackView(const std::string& png) {
  EXPECT_EQ(FirstLine("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + png +
                      "'"),
            "320,180\n");
  for (const char* corner : {"0:0", "319:179"}) {
    EXPECT_EQ(FirstLine("ffmpeg -v error -i '" + png + "' -vf crop=1:1:" + corner +
                        " -f rawvideo -pix_fmt rgb24 - | od -An -tu1"),
              "   0   0   0\n")
        << corner;
  }
}

// An NPAPI page: wait_event finds events that may have come before it was asked for, each
// looking after the one found before, the paint saves just the view's rectangle, and a wait
// that runs out ends the run with exit code 1, still unloading the plug-in.
TEST_F(BrowserHostProgramTest, WaitsForNamedEventsInTurnAndSavesTheView) {
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_StopDone", List()),
                 Send("MSG_PlayStatus", List(5, "a"))));
  const std::string png = folders_.runtime() + "-view.png";
  const ProgramRun run = Run(
      "--npapi",
      "{\"steps\":[{\"window\":[20,10,320,180]},"
      "{\"call\":\"Launch\",\"args\":[\"123\",\"7\",\"\"]},"
      "{\"pause_ms\":300},"
      "{\"wait_event\":\"StopDone\",\"timeout_ms\":10000},"
      "{\"wait_event\":\"PlayStatus\",\"timeout_ms\":10000},"
      "{\"paint\":\"" + png + "\"},"
      "{\"wait_event\":\"StopDone\",\"timeout_ms\":300},"  // the only one is behind
      "{\"destroy\":true}]}");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.errors, "browser_host: no StopDone event came within 300 ms\n");
  ASSERT_EQ(run.lines.size(), 5u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines[0], "{\"call\":\"Launch\",\"returned\":true}\n");
  EXPECT_NE(run.lines[1].find("\"name\":\"StopDone\""), std::string::npos);
  EXPECT_NE(run.lines[2].find("\"name\":\"PlayStatus\""), std::string::npos);
  EXPECT_EQ(run.lines[3], "{\"paint\":\"" + png + "\",\"saved\":true}\n");
  EXPECT_EQ(run.lines[4], "{\"blocks\":0,\"objects\":0,\"unloaded\":true}\n");
  ExpectTheBlackView(png);
  ::unlink(png.c_str());
}

// A paint until a part of the view is drawn paints again until the service's picture, which
// reaches the view through the plug-in's threads after its message, shows there; without a
// picture it gives up at its time and saves the black view.
TEST_F(BrowserHostProgramTest, APaintUntilDrawnWaitsForThePictureWithinItsTime) {
  // A picture of two halves as the service's section holds it: B, G, R rows from the bottom
  // up, red in the first half (the picture's lower one), blue above it.
  const std::string frame = folders_.runtime() + "-halves.bgr";
  {
    std::string bytes;
    for (int row = 0; row < 360; ++row) {
      for (int x = 0; x < 640; ++x) bytes += row < 180 ? std::string("\0\0\xff", 3)
                                                       : std::string("\xff\0\0", 3);
    }
    std::ofstream(frame, std::ios::binary) << bytes;
  }
  const std::string png = folders_.runtime() + "-drawn.png";
  const auto script = [&](int timeout_ms) {
    return "{\"steps\":[{\"window\":[20,10,320,180]},"
           "{\"call\":\"Launch\",\"args\":[\"123\",\"7\",\"\"]},"
           "{\"call\":\"SetDeviceV2\",\"args\":[0,0,0,\"\"]},"
           "{\"wait_event\":\"StopDone\"},"
           "{\"paint\":\"" + png + "\",\"until_drawn\":[0,0,320,180],\"timeout_ms\":" +
           std::to_string(timeout_ms) + "},{\"destroy\":true}]}";
  };

  SetScript(List(WaitFor("MSG_Set_DeviceV2"), Render(Section(frame), 640 * 360 * 3, 640, 360),
                 Send("MSG_StopDone", List())));
  ProgramRun run = Run("--npapi", script(20000));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), 6u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines[3], "{\"drawn\":true,\"paint\":\"" + png + "\",\"saved\":true}\n");
  for (const auto& [corner, colour] : {std::pair{"0:0", "  0   0 255"},
                                       std::pair{"319:179", "255   0   0"}}) {
    EXPECT_EQ(FirstLine("ffmpeg -v error -i '" + png + "' -vf crop=1:1:" + corner +
                        " -f rawvideo -pix_fmt rgb24 - | od -An -tu1"),
              std::string(" ") + colour + "\n")
        << corner;
  }

  SetScript(List(WaitFor("MSG_Set_DeviceV2"), Send("MSG_StopDone", List())));
  run = Run("--npapi", script(300));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), 6u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines[3], "{\"drawn\":false,\"paint\":\"" + png + "\",\"saved\":true}\n");
  ExpectTheBlackView(png);
  ::unlink(png.c_str());
  ::unlink(frame.c_str());
}

// A control the page activates with a window: a paint saves what the control's own window
// shows (black without a picture), over the surface's magenta, at the view's place.
TEST_F(BrowserHostProgramTest, APaintOfAWindowedControlSavesWhatItsWindowShows) {
  SetScript(List(WaitFor("MSG_InitPlugin"), Send("MSG_StopDone", List())));
  const std::string png = folders_.runtime() + "-window.png";
  const ProgramRun run = Run("--activex",
                             "{\"steps\":[{\"window\":[20,10,320,180]},"
                             "{\"call\":\"Launch\",\"args\":[\"123\",\"7\",\"\"]},"
                             "{\"wait_event\":\"StopDone\"},"
                             "{\"paint\":\"" + png + "\"},{\"destroy\":true}]}",
                             "--activation windowed --route class-info");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), 5u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines[2], "{\"paint\":\"" + png + "\",\"saved\":true}\n");
  ExpectTheBlackView(png);
  ::unlink(png.c_str());
}

// A pause with until_file ends once the file is there (a driver's word that what it measured is
// done), and is a whole pause while it is not; neither is a failed wait.
TEST_F(BrowserHostProgramTest, APauseUntilAFileEndsWhenTheFileIsThere) {
  const std::string there = folders_.runtime() + "-window-over";
  std::ofstream(there) << "";
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = Run("--npapi",
                             "{\"steps\":[{\"call\":\"GetVersion\",\"args\":[]},"
                             "{\"pause_ms\":600000,\"until_file\":\"" + there + "\"},"
                             "{\"pause_ms\":200,\"until_file\":\"" + there + "-not\"},"
                             "{\"call\":\"GetVersion\",\"args\":[]},{\"destroy\":true}]}");
  // Far below the first pause's ten minutes, whatever the machine's load.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(2));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), 4u) << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines[1], run.lines[0]);
  ::unlink(there.c_str());
}

// Bad scripts and flags are refused before the module loads: exit code 2, one line naming the
// fault, no output, no service started.
TEST_F(BrowserHostProgramTest, RefusesBadScriptsBeforeTheModuleLoads) {
  const struct {
    std::string script;
    std::string error;
  } cases[] = {
      {"{\"steps\":[{\"call\":\"Launch\",\"args\":[]},{\"jump\":3}]}",
       "browser_host: step 2 is of no known kind: {\"jump\":3}\n"},
      {"{\"steps\":[{\"wait_event\":\"StopDone\",\"timeout_ms\":\"soon\"}]}",
       "browser_host: step 1 \"timeout_ms\" is not a whole number of 1..600000: "
       "{\"timeout_ms\":\"soon\",\"wait_event\":\"StopDone\"}\n"},
      {"{\"steps\":[{\"call\":\"Launch\"}]}",
       "browser_host: step 1 needs \"args\", a list: {\"call\":\"Launch\"}\n"},
      {"{\"steps\":[{\"call\":\"Launch\",\"args\":[]}",
       "browser_host: the script is not {\"steps\": [...]}\n"},
      {"{\"steps\":[{\"call\":\"L\",\"args\":[\"" + std::string(2 << 20, 'a') + "\"]}]}",
       "browser_host: the script is larger than 1048576 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const ProgramRun run = Run("--npapi", c.script);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.errors, c.error);
    EXPECT_TRUE(run.lines.empty());
  }
  // The ways of binding the ActiveX control: for it alone, and each with its two values.
  const std::pair<const char*, const char*> flags[] = {{"--activex", "--route sideways"},
                                                       {"--activex", "--activation popup"},
                                                       {"--npapi", "--route class-info"}};
  for (const auto& [kind, flag] : flags) {
    SCOPED_TRACE(flag);
    const ProgramRun run = Run(kind, "{\"steps\":[]}", flag);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.errors.rfind("usage: browser_host", 0), 0u) << run.errors;
    EXPECT_TRUE(run.lines.empty());
  }
  EXPECT_TRUE(Starts().empty());
}

}  // namespace
}  // namespace browser_host
