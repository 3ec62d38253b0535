// The machine's load average, printed beside a benchmark's figures: on a machine shared with
// other work the figures mean little without it.
#ifndef BENCH_LOAD_AVERAGE_H_
#define BENCH_LOAD_AVERAGE_H_

#include <stdlib.h>

#include <cstdio>
#include <string>

namespace bench {

// "load average 3.12 / 2.80 / 2.51 (1, 5, 15 min)", or a word that it could not be read.
inline std::string LoadAverageText() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "load average unknown";
  char text[96];
  std::snprintf(text, sizeof(text), "load average %.2f / %.2f / %.2f (1, 5, 15 min)", load[0],
                load[1], load[2]);
  return text;
}

// The load at the start and at the end of a measured window.
class LoadWindow {
 public:
  LoadWindow() : started_(LoadAverageText()) {}
  std::string Describe() const { return "at the start " + started_ + "; at the end " +
                                        LoadAverageText(); }

 private:
  std::string started_;
};

// The load over a whole benchmark program's run, printed when it ends: a benchmark file holds
// one at namespace scope.
class LoadAverageReport {
 public:
  ~LoadAverageReport() {
    std::printf("this run's window: %s\n", window_.Describe().c_str());
    std::fflush(stdout);
  }

 private:
  LoadWindow window_;
};

}  // namespace bench

#endif  // BENCH_LOAD_AVERAGE_H_
