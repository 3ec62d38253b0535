#include "service/content/broadcast/broadcast_sub_thread.h"

namespace content {

BroadcastSubThread::BroadcastSubThread(ID identifier) : BroadcastThreadImpl(identifier) {}

BroadcastSubThread::~BroadcastSubThread() { Stop(); }

// Nothing on this thread uses COM on this platform yet (the channel is a plain socket), so
// there is no apartment to enter; the capture graphs that need one bring their own layer.
void BroadcastSubThread::Init() {}

void BroadcastSubThread::CleanUp() {}

}  // namespace content
