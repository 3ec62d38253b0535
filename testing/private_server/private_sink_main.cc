// private_sink: the C++ sink of the private publishing protocol for benchmarks and their smoke
// tests. It serves one connection on 127.0.0.1 (private mode: 354 answered with an acceptance,
// 356 payloads taken; flv mode: a plain FLV stream, as `ffmpeg -f flv tcp://` sends it), can
// stall reading once some payload has come, can end the connection itself once a given amount of
// payload has come, and prints two lines on stdout:
//   PRIVATE_SINK {"tcp_port": N}          when it listens
//   PRIVATE_SINK_SUMMARY {...}            when the connection has ended (see SummaryJson)
// It exits 0 when the connection was sound and 1 otherwise.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/private_server/sink_server.h"

namespace {

using sorvetil::private_server::SinkMode;
using sorvetil::private_server::SinkOptions;
using sorvetil::private_server::SinkServer;

constexpr char kUsage[] =
    "usage: private_sink [--mode=private|flv] [--sink=FILE] [--stall-after-bytes=N "
    "--stall-ms=N] [--end-after-bytes=N] [--receive-buffer-kib=N] [--max-seconds=N]\n";

// The value of "--NAME=VALUE" when `arg` is one, or null.
const char* Value(const char* arg, const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(arg, name, length) == 0 && arg[length] == '=' ? arg + length + 1 : nullptr;
}

// A whole decimal number within [low, high], or false.
bool Number(const char* text, long long low, long long high, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
    return false;
  *out = value;
  return true;
}

bool Parse(int argc, char** argv, SinkOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    long long number = 0;
    if ((value = Value(arg, "--mode"))) {
      if (std::strcmp(value, "private") == 0)
        options->mode = SinkMode::kPrivate;
      else if (std::strcmp(value, "flv") == 0)
        options->mode = SinkMode::kFlv;
      else
        return false;
    } else if ((value = Value(arg, "--sink"))) {
      options->sink_path = value;
    } else if ((value = Value(arg, "--stall-after-bytes"))) {
      if (!Number(value, 0, 1LL << 40, &number))
        return false;
      options->stall_after_bytes = static_cast<uint64_t>(number);
    } else if ((value = Value(arg, "--stall-ms"))) {
      if (!Number(value, 0, 600000, &number))
        return false;
      options->stall_ms = static_cast<int>(number);
    } else if ((value = Value(arg, "--end-after-bytes"))) {
      if (!Number(value, 0, 1LL << 40, &number))
        return false;
      options->end_after_bytes = static_cast<uint64_t>(number);
    } else if ((value = Value(arg, "--receive-buffer-kib"))) {
      if (!Number(value, 4, 65536, &number))
        return false;
      options->receive_buffer_kib = static_cast<int>(number);
    } else if ((value = Value(arg, "--max-seconds"))) {
      if (!Number(value, 1, 3600, &number))
        return false;
      options->max_seconds = static_cast<int>(number);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SinkOptions options;
  if (!Parse(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  SinkServer server(options);
  std::string error;
  if (!server.Listen(&error)) {
    std::fprintf(stderr, "private_sink: %s\n", error.c_str());
    return 1;
  }
  std::printf("PRIVATE_SINK {\"tcp_port\": %u}\n", server.port());
  std::fflush(stdout);
  const auto summary = server.ServeOne();
  std::printf("PRIVATE_SINK_SUMMARY %s\n",
              sorvetil::private_server::SummaryJson(summary).c_str());
  std::fflush(stdout);
  return summary.error.empty() && summary.flv_error.empty() ? 0 : 1;
}
