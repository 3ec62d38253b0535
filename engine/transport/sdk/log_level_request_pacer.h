// When a session asks for its remote log level: at its first chance, then whenever more than
// two minutes have passed since its previous request. The caller passes the time, so the
// period follows whatever clock the session loop runs on (and a test's own).
#ifndef ENGINE_TRANSPORT_SDK_LOG_LEVEL_REQUEST_PACER_H_
#define ENGINE_TRANSPORT_SDK_LOG_LEVEL_REQUEST_PACER_H_

#include <cstdint>
#include <optional>

namespace ostrel {

inline constexpr int64_t kLogLevelRequestIntervalMs = 120000;

class LogLevelRequestPacer {
 public:
  // True when no request was made yet or more than kLogLevelRequestIntervalMs have passed
  // since the last one.
  bool IsDue(int64_t now_ms) const;
  void MarkRequested(int64_t now_ms);

 private:
  std::optional<int64_t> last_request_ms_;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_LOG_LEVEL_REQUEST_PACER_H_
