// The script of the browser_host program: the page's typed calls and what the browser does
// between them, read from {"steps": [...]} and checked whole before anything runs, so that a
// bad script is refused with the step and the field it got wrong instead of half played.
//
// Steps (each an object with exactly the members shown; optional ones in brackets):
//   {"call": "SetDevice", "args": [1, 2.5, "text", true, null, {}]}
//   {"wait_events": 3 [, "timeout_ms": 10000]}   the plug-in has raised 3 events in all
//   {"wait_event": "StopDone" [, "timeout_ms": 10000]}   the next event of that name after
//                          the one the previous wait_event found (or from the first event)
//   {"window": [x, y, width, height]}            the view on the browser's surface
//   {"paint": "view.png" [, "until_drawn": [x, y, width, height], "timeout_ms": 10000]}
//                          a paint of the view, the view's rectangle saved as PNG; with
//                          until_drawn, painted again until that part of the view (in view
//                          coordinates) is no longer all one colour, or the time runs out
//   {"pause_ms": 5000 [, "until_file": "/run/x/window-over"]}
//                          the page does nothing for a while (events still arrive); with
//                          until_file, the pause ends as soon as that file exists, so that a
//                          driver ends it when what it measures is done rather than at a guess
//   {"destroy": true}      the page lets the plug-in go
#ifndef TESTING_BROWSER_HOST_HOST_SCRIPT_H_
#define TESTING_BROWSER_HOST_HOST_SCRIPT_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"

namespace browser_host {

struct CallStep {
  std::string method;
  // Scalars (bool, int, double, text, null) and empty objects (an object argument).
  Json::Value args;
};
struct WaitEventsStep {
  size_t count = 0;
  std::chrono::milliseconds timeout;
};
struct WaitEventStep {
  std::string name;
  std::chrono::milliseconds timeout;
};
// A rectangle on the browser's surface or in the view.
struct ViewArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
struct WindowStep : ViewArea {};
struct PaintStep {
  std::string path;
  std::optional<ViewArea> until_drawn;
  std::chrono::milliseconds timeout{0};
};
struct PauseStep {
  std::chrono::milliseconds duration;
  std::string until_file;  // empty: the whole duration
};
struct DestroyStep {};

using HostStep = std::variant<CallStep, WaitEventsStep, WaitEventStep, WindowStep, PaintStep,
                              PauseStep, DestroyStep>;

class HostScript {
 public:
  // Bounds that keep a hostile or broken script from tying the host up.
  static constexpr size_t kMaxBytes = 1 << 20;
  static constexpr size_t kMaxSteps = 10000;
  static constexpr size_t kMaxArguments = 16;
  static constexpr int kMaxWaitMs = 600000;
  static constexpr int kDefaultWaitMs = 10000;
  static constexpr int kMaxViewSide = 4096;

  // The steps of `text`, or nullopt with `error` naming what is wrong and where.
  static std::optional<std::vector<HostStep>> Parse(const std::string& text, std::string* error);
  // The same for a file, refused unread when it is larger than kMaxBytes.
  static std::optional<std::vector<HostStep>> Read(const std::string& path, std::string* error);
};

}  // namespace browser_host

#endif  // TESTING_BROWSER_HOST_HOST_SCRIPT_H_
