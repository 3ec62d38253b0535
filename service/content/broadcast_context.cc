#include "service/content/broadcast_context.h"

namespace content {

namespace {

// Main thread only, so a plain pointer.
BroadcastContext* g_broadcast_context = nullptr;

}  // namespace

BroadcastContext* GetBroadcastContext() { return g_broadcast_context; }

void SetBroadcastContext(BroadcastContext* context) { g_broadcast_context = context; }

}  // namespace content
