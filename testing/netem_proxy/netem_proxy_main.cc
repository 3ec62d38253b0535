// netem_proxy: a loopback impairment proxy for the engine's UDP and framed-TCP roads. It
// announces where it listens on standard output, relays until a limit or a signal ends it and
// then prints its counters there. See README.md for the flags.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testing/netem_proxy/drop_log.h"
#include "testing/netem_proxy/monotonic_clock.h"
#include "testing/netem_proxy/proxy_options.h"
#include "testing/netem_proxy/relay.h"
#include "testing/netem_proxy/tcp_relay.h"
#include "testing/netem_proxy/udp_relay.h"

namespace {

using sorvetil::netem::Direction;

// SIGTERM and SIGINT become readable bytes on a descriptor the event loop watches, so a signal
// never interrupts the relay half-way through a packet.
int StopSignalDescriptor() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<sorvetil::netem::ProxyOptions> options =
      sorvetil::netem::ParseProxyOptions(args, &error);
  if (!options) {
    std::fprintf(stderr, "netem_proxy: %s\n%s", error.c_str(), sorvetil::netem::ProxyUsage());
    return 2;
  }
  if (options->show_help) {
    std::fputs(sorvetil::netem::ProxyUsage(), stdout);
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  int stop_fd = StopSignalDescriptor();
  if (stop_fd < 0) {
    std::perror("netem_proxy: signalfd");
    return 1;
  }

  sorvetil::netem::DropLog drop_log;
  if (!drop_log.Open(options->drop_log_path, &error)) {
    std::fprintf(stderr, "netem_proxy: %s\n", error.c_str());
    return 1;
  }
  sorvetil::netem::MonotonicClock clock;
  bool udp = options->mode == sorvetil::netem::RelayMode::kUdp;
  std::unique_ptr<sorvetil::netem::Relay> relay;
  sorvetil::netem::UdpRelay* udp_relay = nullptr;
  if (udp) {
    auto made = std::make_unique<sorvetil::netem::UdpRelay>(*options, &clock, &drop_log);
    udp_relay = made.get();
    relay = std::move(made);
  } else {
    relay = std::make_unique<sorvetil::netem::TcpRelay>(*options, &clock, &drop_log);
  }
  if (!relay->Start(&error)) {
    std::fprintf(stderr, "netem_proxy: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening %s 127.0.0.1:%u\n", udp ? "udp" : "tcp", relay->listen_port());
  if (udp_relay != nullptr) std::printf("upstream udp 127.0.0.1:%u\n", udp_relay->upstream_port());
  std::fflush(stdout);

  relay->Run(stop_fd);

  for (Direction direction : {Direction::kForward, Direction::kReverse}) {
    std::string line = sorvetil::netem::FormatCounters(direction, relay->counters(direction));
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  close(stop_fd);
  return 0;
}
