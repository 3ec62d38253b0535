/*
 * Runs a publisher and a player in one real-time loop, joined by two UDP channels that both pass
 * through a proxy process. Set-up goes from the player's socket to the proxy, which needs that
 * socket's port, and then to the channels, which need the proxy's ports. Each pass of the loop
 * publishes the bursts that are due, drains both sockets into their ends, runs the timers and, on
 * a full minute, prints a memory row. The last row ends the loop, and the closing lines compare
 * memory with the first minute.
 */
#include "bench/memory_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_media_stream.h"
#include "bench/bench_rtp_wire.h"
#include "bench/loss_player.h"
#include "bench/loss_publisher.h"
#include "bench/process_memory.h"
#include "engine/transport/network/network.h"
#include "engine/transport/network/udp.h"
#include "engine/transport/sdk/transport_config.h"
#include "testing/netem_proxy/netem_proxy_process.h"

namespace sorvetil::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kSsrc = 0x71DE0;

void Drain(network::SimpleUDPChannel* channel, uint8_t* datagram, size_t capacity,
           const std::function<void(const uint8_t*, size_t)>& handle) {
  // The cap of 512 datagrams keeps a busy socket from holding up publishing and timers; what is
  // left waits for the next pass. Ending on an empty socket relies on Receive not blocking.
  for (int round = 0; round < 512; ++round) {
    const int length = channel->Receive(datagram, static_cast<int>(capacity));
    if (length <= 0)
      return;
    handle(datagram, static_cast<size_t>(length));
  }
}

}  // namespace

int RunMemory(int minutes, uint32_t seed) {
  const int receive_fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t local_length = sizeof(local);
  // The port in `local` is zero, so bind lets the system pick a free one and getsockname reads it
  // back for the proxy's --target-port. O_NONBLOCK is needed because Drain reads until nothing is
  // left.
  if (receive_fd < 0 || bind(receive_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      getsockname(receive_fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
      fcntl(receive_fd, F_SETFL, fcntl(receive_fd, F_GETFL) | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "cannot set up the player's socket\n");
    return 1;
  }
  netem::NetemProxyProcess proxy;
  std::string error;
  // The proxy's time limit exceeds the media time by two minutes, so it does not expire under the
  // loop: a 10-minute run gives 10 * 60 + 120 = 720 seconds.
  const std::vector<std::string> flags = {
      "--mode", "udp", "--engine", "--target-port", std::to_string(ntohs(local.sin_port)),
      "--seed", std::to_string(seed), "--loss", "5%", "--delay-ms", "100",
      "--drop-log", "/dev/null", "--max-seconds", std::to_string(minutes * 60 + 120)};
  if (!proxy.Start(flags, &error)) {
    std::fprintf(stderr, "netem_proxy did not start: %s\n", error.c_str());
    close(receive_fd);
    return 1;
  }
  auto receive_channel = std::make_shared<network::SimpleUDPChannel>();
  // The player's socket sends to the proxy's upstream port, so its feedback crosses the impaired
  // link too instead of going directly to the publisher.
  receive_channel->Connect(
      receive_fd,
      network::ResolveAddress("127.0.0.1", std::to_string(proxy.upstream_port()), SOCK_DGRAM));
  auto send_channel = std::make_shared<network::SimpleUDPChannel>();
  send_channel->Open("127.0.0.1", proxy.port(), true);

  const ostrel::StreamId stream_id = StreamIdCountingFrom(0x61);
  // Both configs are declared before the publisher and player, so they are destroyed after them,
  // as the publisher requires.
  rtcUploadConfig publish_config;
  ostrel::InitTransportConfig(&publish_config);
  ostrel::StoreConfigField(publish_config.fec_rtp_count, 4u);
  ostrel::StoreConfigField(publish_config.fec_interleave_package_val, 0u);
  rtcTransportConfig play_config;
  ostrel::InitTransportConfig(&play_config);
  // A run of lost receiver reports would end the publish transport (its session would
  // reconnect, which this run has no part for); memory is what is measured here.
  ostrel::StoreConfigField(publish_config.session_alive_ms, 1000000000u);
  // The player gets the same limit, about 11.5 days in milliseconds, far beyond an ordinary run.
  ostrel::StoreConfigField(play_config.session_alive_ms, 1000000000u);
  const BenchMediaStream stream(Medium::kVideo, kSsrc, 1);
  // The real clock: null hands the transports the process-wide one.
  LossPublisher publisher(&publish_config, nullptr, stream_id, send_channel);
  LossPlayer player(&play_config, nullptr, stream_id, receive_channel, nullptr);

  std::printf("memory run: video %u packets/s through netem_proxy (--loss 5%% --delay-ms 100 "
              "both ways), %d minutes\n",
              stream.packets_per_second(), minutes);
  std::printf("%6s %10s %10s %10s\n", "minute", "packets", "rss KiB", "peak KiB");
  // Both drains share this one buffer, so a handler's bytes are valid only until the next Receive.
  std::vector<uint8_t> datagram(network::SimpleUDPChannel::kMaxDatagramSize);
  const auto start = SteadyClock::now();
  auto next_timer = start;
  uint32_t published = 0;
  uint32_t burst = 0;
  int reported_minute = 0;
  long first_minute_rss = 0;
  for (;;) {
    const auto now = SteadyClock::now();
    const int64_t elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    // Sends every burst whose time has come, not just one, so a slow pass is caught up and the
    // average packet rate holds.
    while (stream.BurstTimeMs(burst) <= elapsed_ms) {
      for (uint32_t i = 0; i < stream.packets_per_burst(); ++i)
        publisher.Publish(stream.Packet(published++));
      ++burst;
    }
    pollfd fds[2] = {{receive_channel->GetSocket(), POLLIN, 0},
                     {send_channel->GetSocket(), POLLIN, 0}};
    // Waits at most 2 ms, so bursts and timers still run when no datagram arrives. The result is
    // not needed, because both sockets are drained either way.
    poll(fds, 2, 2);
    Drain(receive_channel.get(), datagram.data(), datagram.size(),
          [&](const uint8_t* bytes, size_t size) { player.OnControlPacket(bytes, size); });
    Drain(send_channel.get(), datagram.data(), datagram.size(),
          [&](const uint8_t* bytes, size_t size) { publisher.OnControlPacket(bytes, size); });
    if (now >= next_timer) {
      publisher.OnTimer();
      player.OnTimer();
      // Steps from the planned time rather than from `now`, so delays do not add up. If a timer
      // due at 10 ms runs at 35 ms, the next is due at 20 and fires on the following pass.
      next_timer += std::chrono::milliseconds(10);
    }
    // The long long factor makes the comparison 64-bit; the first row is due at 60000 ms, the
    // second at 120000.
    if (elapsed_ms >= (reported_minute + 1) * 60000LL) {
      ++reported_minute;
      long rss = 0;
      long peak = 0;
      ReadMemory(&rss, &peak);
      if (reported_minute == 1)
        first_minute_rss = rss;
      std::printf("%6d %10u %10ld %10ld\n", reported_minute, published, rss, peak);
      std::fflush(stdout);
      // The count is first compared at 1, so `minutes` must be at least 1 for the loop to end.
      if (reported_minute == minutes)
        break;
    }
  }
  proxy.Stop();
  long rss = 0;
  long peak = 0;
  // Memory is read again after the proxy has stopped, so the final RSS can differ slightly from
  // the last table row.
  ReadMemory(&rss, &peak);
  // The signed difference is growth since minute 1, which leaves start-up allocations out; a
  // one-minute run compares two readings taken close together.
  std::printf("peak RSS %ld KiB; RSS minute 1 %ld KiB, minute %d %ld KiB (%+ld KiB)\n", peak,
              first_minute_rss, minutes, rss, rss - first_minute_rss);
  std::printf("media %llu, FEC %llu, resent %llu; longest RTCP gap %lld ms\n%s",
              static_cast<unsigned long long>(publisher.media_packets()),
              static_cast<unsigned long long>(publisher.fec_packets()),
              static_cast<unsigned long long>(publisher.resends()),
              static_cast<long long>(publisher.longest_rtcp_gap_ms()), proxy.output().c_str());
  return 0;
}

}  // namespace sorvetil::bench
