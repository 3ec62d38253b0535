/*
 * Checks the script reader through its two public entry points, on texts held in memory and on
 * files in a temporary folder. One test takes a script with all seven kinds of step apart field by
 * field, and another runs a table of bad scripts against the messages they must give. The rest
 * cover the empty script, the shortening of the quoted step, and the bounds on steps and bytes.
 * The tests share no state and can run in any order.
 */
#include "testing/browser_host/host_script.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "gtest/gtest.h"

namespace browser_host {
namespace {

using std::chrono::milliseconds;

// The indexes below follow the order of the steps in this script, so a new step belongs at the
// end, with the expected size raised to match.
TEST(HostScriptTest, ReadsEveryKindOfStep) {
  std::string error;
  const std::optional<std::vector<HostStep>> steps = HostScript::Parse(
      R"({"steps": [{"call": "Launch", "args": ["123", 7, 2.5, true, null, {}]},
                    {"wait_events": 2},
                    {"wait_events": 1, "timeout_ms": 250},
                    {"wait_event": "StopDone", "timeout_ms": 3000},
                    {"wait_event": "ReceiveDevicesV2"},
                    {"window": [20, 10, 360, 640]},
                    {"paint": "view.png"},
                    {"pause_ms": 0},
                    {"destroy": true},
                    {"paint": "cell.png", "until_drawn": [360, 0, 360, 640]},
                    {"paint": "cell.png", "until_drawn": [0, 0, 1, 1], "timeout_ms": 500},
                    {"pause_ms": 60000, "until_file": "/tmp/window-over"}]})",
      &error);
  // Stops the test here on a refusal, since the lines below dereference the result; the streamed
  // error tells which step was at fault.
  ASSERT_TRUE(steps) << error;
  ASSERT_EQ(steps->size(), 12u);
  // std::get throws when the variant holds another type, so each of these lookups also checks the
  // kind the step was read as.
  const auto& call = std::get<CallStep>((*steps)[0]);
  EXPECT_EQ(call.method, "Launch");
  ASSERT_EQ(call.args.size(), 6u);
  // The arguments keep their JSON types: 7 stays an int rather than becoming a double or a text,
  // and {} below stays an object.
  EXPECT_TRUE(call.args[1].isInt());
  EXPECT_TRUE(call.args[5].isObject());
  EXPECT_EQ(std::get<WaitEventsStep>((*steps)[1]).count, 2u);
  // This step gives no timeout_ms, so it gets kDefaultWaitMs; the next one overrides that with
  // 250.
  EXPECT_EQ(std::get<WaitEventsStep>((*steps)[1]).timeout, milliseconds(10000));
  EXPECT_EQ(std::get<WaitEventsStep>((*steps)[2]).timeout, milliseconds(250));
  EXPECT_EQ(std::get<WaitEventStep>((*steps)[3]).name, "StopDone");
  EXPECT_EQ(std::get<WaitEventStep>((*steps)[3]).timeout, milliseconds(3000));
  EXPECT_EQ(std::get<WaitEventStep>((*steps)[4]).timeout, milliseconds(10000));
  const auto& window = std::get<WindowStep>((*steps)[5]);
  EXPECT_EQ(window.x, 20);
  EXPECT_EQ(window.y, 10);
  EXPECT_EQ(window.width, 360);
  EXPECT_EQ(window.height, 640);
  EXPECT_EQ(std::get<PaintStep>((*steps)[6]).path, "view.png");
  EXPECT_FALSE(std::get<PaintStep>((*steps)[6]).until_drawn);
  // Zero is the lowest pause accepted, unlike timeout_ms, which starts at 1.
  EXPECT_EQ(std::get<PauseStep>((*steps)[7]).duration, milliseconds(0));
  EXPECT_EQ(std::get<PauseStep>((*steps)[7]).until_file, "");
  EXPECT_TRUE(std::holds_alternative<DestroyStep>((*steps)[8]));
  const auto& until = std::get<PaintStep>((*steps)[9]);
  ASSERT_TRUE(until.until_drawn);
  EXPECT_EQ(until.until_drawn->x, 360);
  EXPECT_EQ(until.until_drawn->width, 360);
  EXPECT_EQ(until.until_drawn->height, 640);
  // PaintStep itself starts with a timeout of 0; the default of 10000 is put in only because
  // until_drawn is present.
  EXPECT_EQ(until.timeout, milliseconds(10000));
  EXPECT_EQ(std::get<PaintStep>((*steps)[10]).timeout, milliseconds(500));
  EXPECT_EQ(std::get<PauseStep>((*steps)[11]).duration, milliseconds(60000));
  EXPECT_EQ(std::get<PauseStep>((*steps)[11]).until_file, "/tmp/window-over");
}

// An empty list is a valid script: the result holds an empty vector, which differs from the
// nullopt of a refusal.
TEST(HostScriptTest, AnEmptyScriptHasNoSteps) {
  std::string error;
  const auto steps = HostScript::Parse(R"({"steps": []})", &error);
  ASSERT_TRUE(steps) << error;
  EXPECT_TRUE(steps->empty());
}

// Each bad script is refused whole, with the step and the member it got wrong.
TEST(HostScriptTest, RefusesBadScriptsNamingWhatIsWrong) {
  // `error` is the expected start of the message. The first five cases fail on the outer shape,
  // the fifth because its brackets are never closed; the others fail inside a step. The values sit
  // just past a limit where there is one: 17 arguments against 16, 600001 ms against 600000, a
  // side of 4097 against 4096. 1e12 is whole but does not fit an int, so it gets the same message
  // as -1.
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"", "the script is not {\"steps\": [...]}"},
      {"[]", "the script is not {\"steps\": [...]}"},
      {R"({"steps": {}})", "the script is not {\"steps\": [...]}"},
      {R"({"steps": [], "more": 1})", "the script is not {\"steps\": [...]}"},
      {R"({"steps": [{"call": "Launch", "args": []})", "the script is not {\"steps\": [...]}"},
      {R"({"steps": [7]})", "step 1 is not an object"},
      {R"({"steps": [{}]})", "step 1 is of no known kind"},
      {R"({"steps": [{"click": 1}]})", "step 1 is of no known kind"},
      {R"({"steps": [{"destroy": true}, {"call": "X", "args": [], "wait_events": 1}]})",
       "step 2 has both \"call\" and \"wait_events\""},
      {R"({"steps": [{"call": 5, "args": []}]})", "step 1 \"call\" is not a non-empty text"},
      {R"({"steps": [{"call": "", "args": []}]})", "step 1 \"call\" is not a non-empty text"},
      {R"({"steps": [{"call": "Launch"}]})", "step 1 needs \"args\", a list"},
      {R"({"steps": [{"call": "Launch", "args": "123"}]})", "step 1 needs \"args\", a list"},
      {R"({"steps": [{"call": "Launch", "args": [[1]]}]})",
       "step 1 has an argument that is a list or a non-empty object"},
      {R"({"steps": [{"call": "Launch", "args": [{"a": 1}]}]})",
       "step 1 has an argument that is a list or a non-empty object"},
      {R"({"steps": [{"call": "L", "args": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}]})",
       "step 1 has more than 16 arguments"},
      {R"({"steps": [{"call": "Launch", "args": [], "timeout_ms": 5}]})",
       "step 1 has the unknown member \"timeout_ms\""},
      {R"({"steps": [{"wait_events": "3"}]})",
       "step 1 \"wait_events\" is not a whole number of 1..100000"},
      {R"({"steps": [{"wait_events": 0}]})",
       "step 1 \"wait_events\" is not a whole number of 1..100000"},
      {R"({"steps": [{"wait_events": 1.5}]})",
       "step 1 \"wait_events\" is not a whole number of 1..100000"},
      {R"({"steps": [{"wait_events": 1, "timeout_ms": 0}]})",
       "step 1 \"timeout_ms\" is not a whole number of 1..600000"},
      {R"({"steps": [{"wait_event": "StopDone", "timeout_ms": 600001}]})",
       "step 1 \"timeout_ms\" is not a whole number of 1..600000"},
      {R"({"steps": [{"wait_event": "StopDone", "timeout_ms": "5"}]})",
       "step 1 \"timeout_ms\" is not a whole number of 1..600000"},
      {R"({"steps": [{"wait_event": null}]})", "step 1 \"wait_event\" is not a non-empty text"},
      {R"({"steps": [{"wait_event": "StopDone", "count": 2}]})",
       "step 1 has the unknown member \"count\""},
      {R"({"steps": [{"window": [0, 0, 640]}]})",
       "step 1 \"window\" is not [x, y, width, height]"},
      {R"({"steps": [{"window": "0,0,1,1"}]})", "step 1 \"window\" is not [x, y, width, height]"},
      {R"({"steps": [{"window": [0, 0, 0, 10]}]})",
       "step 1 \"window\" needs whole numbers of 0..4096 with a width and height of 1 or more"},
      {R"({"steps": [{"window": [-1, 0, 10, 10]}]})",
       "step 1 \"window\" needs whole numbers of 0..4096 with a width and height of 1 or more"},
      {R"({"steps": [{"window": [0, 0, 4097, 10]}]})",
       "step 1 \"window\" needs whole numbers of 0..4096 with a width and height of 1 or more"},
      {R"({"steps": [{"window": [0, 0, "10", 10]}]})",
       "step 1 \"window\" needs whole numbers of 0..4096 with a width and height of 1 or more"},
      {R"({"steps": [{"paint": true}]})", "step 1 \"paint\" is not a non-empty text"},
      {R"({"steps": [{"paint": "a.png", "until_drawn": [0, 0, 10]}]})",
       "step 1 \"until_drawn\" is not [x, y, width, height]"},
      {R"({"steps": [{"paint": "a.png", "until_drawn": [0, 0, 0, 10]}]})",
       "step 1 \"until_drawn\" needs whole numbers of 0..4096 with a width and height of 1 or "
       "more"},
      {R"({"steps": [{"paint": "a.png", "until_drawn": [0, 0, 1, 1], "timeout_ms": 0}]})",
       "step 1 \"timeout_ms\" is not a whole number of 1..600000"},
      {R"({"steps": [{"paint": "a.png", "timeout_ms": 100}]})",
       "step 1 has the unknown member \"timeout_ms\""},
      {R"({"steps": [{"pause_ms": -1}]})", "step 1 \"pause_ms\" is not a whole number of 0..600000"},
      {R"({"steps": [{"pause_ms": 1e12}]})",
       "step 1 \"pause_ms\" is not a whole number of 0..600000"},
      {R"({"steps": [{"pause_ms": 5, "until_file": ""}]})",
       "step 1 \"until_file\" is not a non-empty text"},
      {R"({"steps": [{"pause_ms": 5, "until_file": 7}]})",
       "step 1 \"until_file\" is not a non-empty text"},
      {R"({"steps": [{"until_file": "/tmp/x"}]})", "step 1 is of no known kind"},
      {R"({"steps": [{"destroy": false}]})", "step 1 \"destroy\" is not true"},
      {R"({"steps": [{"destroy": 1}]})", "step 1 \"destroy\" is not true"},
  };
  for (const auto& c : cases) {
    // Adds the script to a failure's output, as the expectations below are the same lines for
    // every case.
    SCOPED_TRACE(c.script);
    // Fresh for each case, so a message left by the case before cannot satisfy the comparison.
    std::string error;
    EXPECT_FALSE(HostScript::Parse(c.script, &error));
    // Only the start is compared, because Parse appends ": " and the step's JSON to errors about a
    // step. Errors about the whole script have no such tail.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
  }
}

TEST(HostScriptTest, TheErrorQuotesTheStepShortened) {
  std::string error;
  // Far longer than the 200 bytes of JSON that Parse quotes, so the message must be cut.
  const std::string long_text(5000, 'x');
  EXPECT_FALSE(HostScript::Parse(R"({"steps": [{"call": "L", "args": [], "x": ")" + long_text +
                                     "\"}]}",
                                 &error));
  // The text before the quoted JSON takes 35 characters and the JSON at most 200, which makes 235;
  // the limit of 300 leaves room for rewording.
  EXPECT_LT(error.size(), 300u);
  // The brace after the colon shows that the quote begins with the step itself and that the cut
  // falls at its end.
  EXPECT_NE(error.find("step 1 has the unknown member \"x\": {"), std::string::npos);
}

TEST(HostScriptTest, RefusesTooManyStepsAndTooLargeTexts) {
  std::string many = R"({"steps": [)";
  // The <= makes 10001 steps, one too many. At 16 characters each they come to about 160 KB, well
  // under kMaxBytes, so the bound on steps is what refuses them.
  for (size_t i = 0; i <= HostScript::kMaxSteps; ++i) many += R"({"pause_ms": 0},)";
  // Turns the comma after the last step into the closing bracket, as a trailing comma could make
  // the text fail as JSON before the steps are counted.
  many.back() = ']';
  many += "}";
  std::string error;
  EXPECT_FALSE(HostScript::Parse(many, &error));
  EXPECT_EQ(error, "the script has more than 10000 steps");

  // The argument alone fills kMaxBytes, so the JSON around it takes the text over the bound. It is
  // otherwise a well-formed script of one step, which leaves size as the sole reason to refuse it.
  const std::string huge = R"({"steps": [{"call": "L", "args": [")" +
                           std::string(HostScript::kMaxBytes, 'a') + "\"]}]}";
  EXPECT_FALSE(HostScript::Parse(huge, &error));
  EXPECT_EQ(error, "the script is larger than 1048576 bytes");
}

TEST(HostScriptTest, ReadsFilesAndRefusesLargeOnesUnread) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/host-script-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string small = std::string(folder) + "/small.json";
  const std::string large = std::string(folder) + "/large.json";
  // The temporary stream closes at the end of this statement, so the text is on disk before Read
  // opens the file.
  std::ofstream(small) << R"({"steps": [{"pause_ms": 5}]})";
  {
    // The inner scope closes this stream; until then part of the text could sit in its buffer and
    // the measured size would be too small.
    std::ofstream out(large);
    out << R"({"steps": [{"call": "L", "args": [")" << std::string(HostScript::kMaxBytes, 'a')
        << "\"]}]}";
  }
  std::string error;
  const auto steps = HostScript::Read(small, &error);
  ASSERT_TRUE(steps) << error;
  EXPECT_EQ(std::get<PauseStep>((*steps)[0]).duration, milliseconds(5));
  EXPECT_FALSE(HostScript::Read(large, &error));
  EXPECT_EQ(error, "the script is larger than 1048576 bytes");
  // Nothing exists at this path, so stat itself fails.
  EXPECT_FALSE(HostScript::Read(std::string(folder) + "/none.json", &error));
  EXPECT_EQ(error, "the script " + std::string(folder) + "/none.json is not a readable file");
  // Here stat succeeds, but a folder is not a regular file, so the same message comes from the
  // second half of that check.
  EXPECT_FALSE(HostScript::Read(folder, &error));
  EXPECT_EQ(error, "the script " + std::string(folder) + " is not a readable file");
  ::unlink(small.c_str());
  ::unlink(large.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace browser_host
