// The two ways a packet crosses the proxy. Forward is from the client that connected to the
// proxy towards the target; reverse is the target's answers back to that client.
#ifndef TESTING_NETEM_PROXY_DIRECTION_H_
#define TESTING_NETEM_PROXY_DIRECTION_H_

namespace sorvetil::netem {

enum class Direction : int {
  kForward = 0,
  kReverse = 1,
};

inline constexpr int kDirectionCount = 2;

inline int DirectionIndex(Direction direction) { return static_cast<int>(direction); }

// "fwd" or "rev": the names the flags, the drop log and the exit counters use.
inline const char* DirectionName(Direction direction) {
  return direction == Direction::kForward ? "fwd" : "rev";
}

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_DIRECTION_H_
