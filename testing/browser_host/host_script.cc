/*
 * Turns JSON text into a list of typed steps or into one error message, and carries none of them
 * out. Read loads a file of bounded size and hands its text to Parse, which checks the outer
 * object and then gives the steps one by one to a fresh StepReader. The reader picks the kind from
 * the member names, runs the matching routine, and then refuses members that routine did not
 * claim. Its helpers share the set of claimed names and the error text, to which Parse adds the
 * step's number and JSON.
 */
#include "testing/browser_host/host_script.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>

#include "testing/peer_process/json_text.h"

namespace browser_host {
namespace {

// Reads one step; every member is checked, so an error names the member it is about.
class StepReader {
 public:
  // Keeps a reference to `step` and the bare `error` pointer, so both must outlive the reader.
  StepReader(const Json::Value& step, std::string* error) : step_(step), error_(error) {}

  std::optional<HostStep> Read() {
    if (!step_.isObject()) return Fail("is not an object");
    // Members that merely accompany a kind are left out, so {"until_file": "/tmp/x"} is of no
    // known kind.
    const char* const kinds[] = {"call", "wait_events", "wait_event", "window",
                                 "paint", "pause_ms", "destroy"};
    std::string kind;
    for (const char* name : kinds) {
      if (!step_.isMember(name)) continue;
      if (!kind.empty()) return Fail("has both \"" + kind + "\" and \"" + name + "\"");
      kind = name;
    }
    if (kind.empty()) return Fail("is of no known kind");
    std::optional<HostStep> read;
    if (kind == "call") read = ReadCall();
    else if (kind == "wait_events") read = ReadWaitEvents();
    else if (kind == "wait_event") read = ReadWaitEvent();
    else if (kind == "window") read = ReadWindow();
    else if (kind == "paint") read = ReadPaint();
    else if (kind == "pause_ms") read = ReadPause();
    else read = ReadDestroy();
    if (!read) return std::nullopt;
    // Must come after the kind's routine, because the helpers fill allowed_ as they look members
    // up.
    for (const std::string& member : step_.getMemberNames()) {
      if (!allowed_.count(member)) return Fail("has the unknown member \"" + member + "\"");
    }
    return read;
  }

 private:
  std::optional<HostStep> ReadCall() {
    CallStep call;
    if (!Text("call", &call.method)) return std::nullopt;
    allowed_.insert("args");
    // Indexing a const value gives null for a missing member and adds nothing, so absent "args"
    // fails the list test below.
    const Json::Value& args = step_["args"];
    if (!args.isArray()) return Fail("needs \"args\", a list");
    if (args.size() > HostScript::kMaxArguments) return Fail("has more than 16 arguments");
    for (const Json::Value& arg : args) {
      const bool scalar = arg.isNull() || arg.isBool() || arg.isNumeric() || arg.isString();
      // {} passes as an object argument, while [] and {"a": 1} are refused.
      if (!scalar && !(arg.isObject() && arg.empty()))
        return Fail("has an argument that is a list or a non-empty object");
    }
    call.args = args;
    return call;
  }

  std::optional<HostStep> ReadWaitEvents() {
    WaitEventsStep wait;
    int count = 0;
    if (!Int("wait_events", 1, 100000, &count) || !Timeout(&wait.timeout)) return std::nullopt;
    wait.count = static_cast<size_t>(count);
    return wait;
  }

  std::optional<HostStep> ReadWaitEvent() {
    WaitEventStep wait;
    if (!Text("wait_event", &wait.name) || !Timeout(&wait.timeout)) return std::nullopt;
    return wait;
  }

  std::optional<HostStep> ReadWindow() {
    const std::optional<ViewArea> area = Area("window");
    if (!area) return std::nullopt;
    return WindowStep{*area};
  }

  std::optional<HostStep> ReadPaint() {
    PaintStep paint;
    if (!Text("paint", &paint.path)) return std::nullopt;
    // "timeout_ms" is claimed only together with "until_drawn"; on a plain paint it ends up
    // refused as an unknown member.
    if (step_.isMember("until_drawn")) {
      paint.until_drawn = Area("until_drawn");
      if (!paint.until_drawn || !Timeout(&paint.timeout)) return std::nullopt;
    }
    return paint;
  }

  // [x, y, width, height] of member `name`, on a view of at most kMaxViewSide a side.
  std::optional<ViewArea> Area(const char* name) {
    allowed_.insert(name);
    const Json::Value& w = step_[name];
    const std::string quoted = std::string("\"") + name + "\"";
    if (!w.isArray() || w.size() != 4) {
      Fail(quoted + " is not [x, y, width, height]");
      return std::nullopt;
    }
    int values[4];
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
      // x and y may be 0, but width and height start at 1, so [0, 0, 0, 10] fails at index 2.
      const int low = i < 2 ? 0 : 1;
      // isInt comes first because asInt cannot convert every value; 1.5, "10" and numbers beyond
      // int stop here.
      if (!w[i].isInt() || w[i].asInt() < low || w[i].asInt() > HostScript::kMaxViewSide) {
        Fail(quoted + " needs whole numbers of 0..4096 with a width and height of 1 or more");
        return std::nullopt;
      }
      values[i] = w[i].asInt();
    }
    return ViewArea{values[0], values[1], values[2], values[3]};
  }

  std::optional<HostStep> ReadPause() {
    int ms = 0;
    if (!Int("pause_ms", 0, HostScript::kMaxWaitMs, &ms)) return std::nullopt;
    PauseStep pause{std::chrono::milliseconds(ms), ""};
    // An empty name is refused, so an empty until_file in the result can only mean that none was
    // given.
    if (step_.isMember("until_file") && !Text("until_file", &pause.until_file))
      return std::nullopt;
    return pause;
  }

  std::optional<HostStep> ReadDestroy() {
    allowed_.insert("destroy");
    // asBool would also turn the number 1 into true, hence the type test before it.
    if (!step_["destroy"].isBool() || !step_["destroy"].asBool())
      return Fail("\"destroy\" is not true");
    return DestroyStep{};
  }

  bool Text(const char* name, std::string* out) {
    // Claimed even if the check fails, which does no harm since the step is then refused anyway.
    allowed_.insert(name);
    if (!step_[name].isString() || step_[name].asString().empty()) {
      Fail(std::string("\"") + name + "\" is not a non-empty text");
      return false;
    }
    *out = step_[name].asString();
    return true;
  }

  bool Int(const char* name, int low, int high, int* out) {
    allowed_.insert(name);
    const Json::Value& value = step_[name];
    // Both ends are allowed: with 1..600000, 600000 passes and 600001 fails.
    if (!value.isInt() || value.asInt() < low || value.asInt() > high) {
      Fail(std::string("\"") + name + "\" is not a whole number of " + std::to_string(low) +
           ".." + std::to_string(high));
      return false;
    }
    *out = value.asInt();
    return true;
  }

  // The optional bound of a wait.
  bool Timeout(std::chrono::milliseconds* out) {
    int ms = HostScript::kDefaultWaitMs;
    if (step_.isMember("timeout_ms") && !Int("timeout_ms", 1, HostScript::kMaxWaitMs, &ms))
      return false;
    allowed_.insert("timeout_ms");
    *out = std::chrono::milliseconds(ms);
    return true;
  }

  // Keeps `what` as the error; readers of steps return the result.
  std::nullopt_t Fail(const std::string& what) {
    *error_ = what;
    return std::nullopt;
  }

  const Json::Value& step_;
  std::string* const error_;
  // Names the routines have looked up in this step; a new optional member must be added here or
  // Read refuses it.
  std::set<std::string> allowed_;
};

}  // namespace

std::optional<std::vector<HostStep>> HostScript::Parse(const std::string& text,
                                                       std::string* error) {
  // Measured before parsing, so that the parser's work stays bounded.
  if (text.size() > kMaxBytes) {
    *error = "the script is larger than " + std::to_string(kMaxBytes) + " bytes";
    return std::nullopt;
  }
  const std::optional<Json::Value> script = sorvetil::peer_process::ParseJson(text);
  // The object test must precede the lookup of "steps"; the size test refuses members beside it.
  if (!script || !script->isObject() || !(*script)["steps"].isArray() ||
      script->size() != 1) {
    *error = "the script is not {\"steps\": [...]}";
    return std::nullopt;
  }
  const Json::Value& steps = (*script)["steps"];
  if (steps.size() > kMaxSteps) {
    *error = "the script has more than " + std::to_string(kMaxSteps) + " steps";
    return std::nullopt;
  }
  std::vector<HostStep> read;
  for (Json::ArrayIndex i = 0; i < steps.size(); ++i) {
    std::string what;
    std::optional<HostStep> step = StepReader(steps[i], &what).Read();
    // The first bad step ends the parse and drops those already read. Steps count from 1 in the
    // message, and the quoted JSON is cut to 200 bytes.
    if (!step) {
      *error = "step " + std::to_string(i + 1) + " " + what + ": " +
               sorvetil::peer_process::ToJson(steps[i]).substr(0, 200);
      return std::nullopt;
    }
    read.push_back(std::move(*step));
  }
  return read;
}

std::optional<std::vector<HostStep>> HostScript::Read(const std::string& path,
                                                      std::string* error) {
  struct stat info = {};
  // Folders, pipes and devices are refused here, before an open or read could block on them.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "the script " + path + " is not a readable file";
    return std::nullopt;
  }
  if (static_cast<size_t>(info.st_size) > kMaxBytes) {
    *error = "the script is larger than " + std::to_string(kMaxBytes) + " bytes";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::string text;
  // One byte more than the bound shows a file that grew since it was measured.
  text.resize(kMaxBytes + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A full buffer of kMaxBytes + 1 bytes keeps its size here and is then refused by Parse.
  text.resize(static_cast<size_t>(file.gcount()));
  // A file shorter than the buffer sets the end and fail bits in normal use, so only bad() counts
  // as an error.
  if (file.bad()) {
    *error = "the script " + path + " cannot be read";
    return std::nullopt;
  }
  return Parse(text, error);
}

}  // namespace browser_host
