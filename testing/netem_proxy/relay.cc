/*
 * Moves packets from arrival to delivery in one loop. A subclass hands each packet it reads to
 * Admit, which drops it, delivers it at once or parks it in the delay line; Run releases parked
 * packets when they fall due and sleeps in between. Both read the same microsecond clock.
 */
#include "testing/netem_proxy/relay.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "testing/netem_proxy/engine_command_rewrite.h"
#include "testing/netem_proxy/packet_description.h"

namespace sorvetil::netem {

Relay::Relay(const ProxyOptions& options, const Clock* clock, DropLog* drop_log)
    : options_(options),
      clock_(clock),
      drop_log_(drop_log),
      impairments_{Impairment(options.impairment(Direction::kForward), options.seed,
                              Direction::kForward),
                   Impairment(options.impairment(Direction::kReverse), options.seed,
                              Direction::kReverse)},
      start_us_(clock->NowMicros()) {}

void Relay::Admit(Direction direction, uint64_t connection, std::vector<uint8_t> bytes) {
  if (draining_) return;
  DirectionCounters& counters = counters_[DirectionIndex(direction)];
  int64_t now_us = clock_->NowMicros();
  ++counters.received;
  // The packet that reaches the limit is still handled: with --max-packets 40 the 40th passes
  // through and the 41st is ignored. Lost packets count too.
  if (options_.max_packets > 0 && ++packets_received_ >= options_.max_packets)
    draining_ = true;
  ImpairmentVerdict verdict = impairments_[DirectionIndex(direction)].Admit(now_us);
  if (verdict.lost) {
    ++counters.dropped;
    drop_log_->Record(now_us - start_us_, direction, describe_packet(bytes.data(), bytes.size()));
    return;
  }
  // Comes after the drop record, so the log describes the bytes as they arrived.
  if (options_.engine_rewrite) rewrite_engine_command(direction, bytes.data(), bytes.size());
  if (verdict.release_us <= now_us) {
    if (Deliver(direction, connection, std::move(bytes))) ++counters.forwarded;
    return;
  }
  ++counters.delayed;
  if (verdict.held_back) ++counters.reordered;
  OnHeld(direction, connection);
  delay_line_.Hold(HeldPacket{verdict.release_us, direction, connection, std::move(bytes)});
}

void Relay::ReleaseDue(int64_t now_us) {
  for (HeldPacket& packet : delay_line_.TakeDue(now_us)) {
    OnReleased(packet.direction, packet.connection);
    if (Deliver(packet.direction, packet.connection, std::move(packet.bytes)))
      ++counters_[DirectionIndex(packet.direction)].forwarded;
  }
}

int64_t Relay::SleepMicros(int64_t now_us, int64_t deadline_us) const {
  int64_t wake_us = deadline_us;
  if (!delay_line_.empty()) wake_us = std::min(wake_us, delay_line_.next_release_us());
  // A packet may already be overdue, and ppoll refuses a negative timeout.
  return std::max<int64_t>(0, wake_us - now_us);
}

void Relay::Run(int stop_fd) {
  // Counts from the construction of the relay, not from the call to Run.
  int64_t deadline_us = start_us_ + std::llround(options_.max_seconds * 1e6);
  std::vector<pollfd> entries;
  for (;;) {
    int64_t now_us = clock_->NowMicros();
    ReleaseDue(now_us);
    AfterTurn();
    // The two exits here come after ReleaseDue and AfterTurn, so packets due in this turn have
    // been handed on before the loop ends.
    if (now_us >= deadline_us) return;
    if (draining_ && delay_line_.empty() && SendQueuesEmpty()) return;

    entries.clear();
    entries.push_back(pollfd{stop_fd, POLLIN, 0});
    AddPollEntries(&entries);
    int64_t sleep_us = SleepMicros(now_us, deadline_us);
    // ppoll takes the sleep to the microsecond, so a packet due in 300 us is not woken for a
    // millisecond early and then spun on.
    timespec timeout{static_cast<time_t>(sleep_us / 1000000),
                     static_cast<long>(sleep_us % 1000000) * 1000};
    int ready = ppoll(entries.data(), entries.size(), &timeout, nullptr);
    if (ready < 0) {
      // A signal interrupted the sleep; the next turn works out a new timeout.
      if (errno == EINTR) continue;
      std::fprintf(stderr, "netem_proxy: poll failed: %s\n", std::strerror(errno));
      return;
    }
    // An error or hangup on the stop descriptor ends the loop too, not just readable data.
    if (entries[0].revents != 0) return;
    if (ready > 0) HandlePollResults(entries);
  }
}

}  // namespace sorvetil::netem
