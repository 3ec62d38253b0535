// The long impaired run of the loss benchmark: one video stream from the engine's send
// transport through the netem_proxy program (5 % loss both ways, 100 ms each way) to the
// receive transport over loopback UDP, in real time, printing the process's resident memory
// once a minute and its peak at the end. The transports, their sessions and the packet caches
// are bounded by design (NACK list, received set, stored FEC, cache windows); this shows it.
#ifndef BENCH_MEMORY_RUN_H_
#define BENCH_MEMORY_RUN_H_

#include <cstdint>

namespace sorvetil::bench {

// 0 when the run completed, 1 when the proxy or the sockets could not be set up.
int RunMemory(int minutes, uint32_t seed);

}  // namespace sorvetil::bench

#endif  // BENCH_MEMORY_RUN_H_
