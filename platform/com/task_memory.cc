/*
 * Backs the task allocator with malloc and free, and keeps two process-wide atomics beside it: a
 * count of live blocks and a countdown that makes allocations fail on demand.
 */
#include "platform/com/task_memory.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> g_blocks_in_use{0};
// Allocations left before failures start; negative: no failure armed.
std::atomic<long> g_successes_left{-1};

bool NextAllocationFails() {
  long left = g_successes_left.load();
  // A failed exchange reloads `left`, so racing threads never spend the same success twice. Armed
  // with 2, two calls pass; the counter then stays at 0 and later calls fail.
  while (left >= 0) {
    if (left == 0) return true;
    if (g_successes_left.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

}  // namespace

void* CoTaskMemAlloc(std::size_t size) {
  if (NextAllocationFails()) return nullptr;
  // malloc(0) may return null, which callers would take for a failure.
  void* block = std::malloc(size ? size : 1);
  if (block) g_blocks_in_use.fetch_add(1);
  return block;
}

void CoTaskMemFree(void* block) {
  if (!block) return;
  g_blocks_in_use.fetch_sub(1);
  std::free(block);
}

namespace com {

long TaskMemoryBlocksInUse() { return g_blocks_in_use.load(); }

ScopedTaskMemoryFailure::ScopedTaskMemoryFailure(long successes) {
  // Clamped because a negative counter means that no failure is armed.
  g_successes_left.store(successes < 0 ? 0 : successes);
}

ScopedTaskMemoryFailure::~ScopedTaskMemoryFailure() { g_successes_left.store(-1); }

}  // namespace com
