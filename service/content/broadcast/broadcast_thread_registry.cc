/*
 * Pairs a once-only static with an atomic pointer, so a lookup can find the registry absent
 * without creating it.
 */
#include "service/content/broadcast/broadcast_thread_registry.h"

#include <atomic>

namespace content {

namespace {

std::atomic<BroadcastThreadRegistry*> g_registry{nullptr};

}  // namespace

BroadcastThreadRegistry& BroadcastThreadRegistry::Get() {
  static BroadcastThreadRegistry* const registry = [] {
    auto* made = new BroadcastThreadRegistry;
    // Release pairs with the acquire in GetIfExists: whoever sees the pointer also sees the slots
    // initialised.
    g_registry.store(made, std::memory_order_release);
    return made;
  }();
  return *registry;
}

BroadcastThreadRegistry* BroadcastThreadRegistry::GetIfExists() {
  return g_registry.load(std::memory_order_acquire);
}

}  // namespace content
