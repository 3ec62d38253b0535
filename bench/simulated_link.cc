/*
 * Each packet gets its verdict on entry in Send, and the survivors of both directions wait in one
 * shared heap until TakeDue is called with a late enough time. The link reads no clock, so nothing
 * leaves it between those calls. Per direction, received equals dropped plus forwarded only once
 * the heap is empty.
 */
#include "bench/simulated_link.h"

#include <utility>

#include "testing/netem_proxy/engine_command_rewrite.h"

namespace sorvetil::bench {

using netem::Direction;

std::unique_ptr<SimulatedLink> SimulatedLink::Create(const std::vector<std::string>& proxy_flags,
                                                     std::string* error) {
  // The proxy insists on a target; the simulated link has none.
  std::vector<std::string> args = {"--mode", "udp", "--engine", "--target-port", "9"};
  args.insert(args.end(), proxy_flags.begin(), proxy_flags.end());
  std::optional<netem::ProxyOptions> options = netem::ParseProxyOptions(args, error);
  if (!options)
    return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<SimulatedLink>(new SimulatedLink(*options));
}

// Send picks an entry by DirectionIndex, so the order here must match that index.
SimulatedLink::SimulatedLink(const netem::ProxyOptions& options)
    : impairments_{netem::Impairment(options.impairment(Direction::kForward), options.seed,
                                     Direction::kForward),
                   netem::Impairment(options.impairment(Direction::kReverse), options.seed,
                                     Direction::kReverse)} {}

void SimulatedLink::Send(Direction direction, const uint8_t* bytes, size_t size,
                         int64_t now_us) {
  netem::DirectionCounters& counters = counters_[netem::DirectionIndex(direction)];
  ++counters.received;
  const netem::ImpairmentVerdict verdict =
      impairments_[netem::DirectionIndex(direction)].Admit(now_us);
  if (verdict.lost) {
    ++counters.dropped;
    return;
  }
  // The rewrite below changes bytes in place, and a held packet outlives the call, so the link
  // needs its own copy.
  std::vector<uint8_t> packet(bytes, bytes + size);
  netem::rewrite_engine_command(direction, packet.data(), packet.size());
  // A packet sent at 5000 and released at 5000 is not counted as delayed; one released at 7000 is.
  if (verdict.release_us > now_us)
    ++counters.delayed;
  if (verdict.held_back)
    ++counters.reordered;
  // Packets due now go through the heap too: the caller collects them with TakeDue in the
  // same millisecond, in the order they were sent.
  held_.Hold(netem::HeldPacket{verdict.release_us, direction, 0, std::move(packet)});
}

std::vector<netem::HeldPacket> SimulatedLink::TakeDue(int64_t now_us) {
  std::vector<netem::HeldPacket> due = held_.TakeDue(now_us);
  for (const netem::HeldPacket& packet : due)
    ++counters_[netem::DirectionIndex(packet.direction)].forwarded;
  return due;
}

}  // namespace sorvetil::bench
