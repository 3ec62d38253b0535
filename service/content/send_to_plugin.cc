/*
 * Takes over the raw message on both paths, so a caller must not use or delete the pointer
 * afterwards, whatever the result.
 */
#include "service/content/send_to_plugin.h"

#include "ipc/ipc_message.h"
#include "service/content/broadcast_context.h"
#include "service/content/ipc/channel_context.h"

namespace content {

bool SendToPlugin(IPC::Message* message) {
  BroadcastContext* context = GetBroadcastContext();
  if (!context || !context->channel_context()) {
    delete message;
    return false;
  }
  return context->channel_context()->Send(message);
}

}  // namespace content
