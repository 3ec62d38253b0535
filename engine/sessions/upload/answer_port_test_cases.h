// Test-only: port members of live-API answers (publish and play schedules alike) and what the
// sessions make of each. A port outside 0..65535 makes the answer unreadable: cut to 16 bits,
// 7002 + 65536 would have named port 7002.
#ifndef ENGINE_SESSIONS_UPLOAD_ANSWER_PORT_TEST_CASES_H_
#define ENGINE_SESSIONS_UPLOAD_ANSWER_PORT_TEST_CASES_H_

namespace ostrel {
namespace upload_testing {

struct AnswerPortCase {
  const char* value;  // the member's JSON value
  int port;           // the port read; -1: the answer is refused
};

inline constexpr AnswerPortCase kAnswerPortCases[] = {
    {"72538", -1},  // 7002 + 65536
    {"-1", -1},
    {"65535", 65535},
    {"0", 0},
    {"99999999999", -1},
    {"\"7002\"", 0},  // a text is no number: 0
    {"7002.5", 7002},
    {"65536.0", -1},
};

}  // namespace upload_testing
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_ANSWER_PORT_TEST_CASES_H_
