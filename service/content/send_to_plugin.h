// Hands a message to the plug-in channel of the broadcast context, which owns it from then
// on; without a context or channel the message is deleted. Main thread.
#ifndef SERVICE_CONTENT_SEND_TO_PLUGIN_H_
#define SERVICE_CONTENT_SEND_TO_PLUGIN_H_

namespace IPC {
class Message;
}  // namespace IPC

namespace content {

bool SendToPlugin(IPC::Message* message);

}  // namespace content

#endif  // SERVICE_CONTENT_SEND_TO_PLUGIN_H_
