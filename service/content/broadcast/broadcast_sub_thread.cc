#include "service/content/broadcast/broadcast_sub_thread.h"

#include "platform/com/scoped_com_initializer.h"

namespace content {

BroadcastSubThread::BroadcastSubThread(ID identifier) : BroadcastThreadImpl(identifier) {}

BroadcastSubThread::~BroadcastSubThread() { Stop(); }

// The thread is a single-threaded apartment from before its first task to after its last; the
// initialiser leaves the apartment only when entering it succeeded.
void BroadcastSubThread::Init() { com_initializer_ = std::make_unique<com::ScopedCOMInitializer>(); }

void BroadcastSubThread::CleanUp() { com_initializer_.reset(); }

}  // namespace content
