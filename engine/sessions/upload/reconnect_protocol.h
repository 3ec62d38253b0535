// Which protocol a publish session reconnects over. While nothing has come back from the
// server since the last (re)start, UDP may be blocked on the way: after two failed reconnects
// over UDP the session tries TCP, then alternates. Once a packet has arrived the protocol in use
// works, so it stays.
#ifndef ENGINE_SESSIONS_UPLOAD_RECONNECT_PROTOCOL_H_
#define ENGINE_SESSIONS_UPLOAD_RECONNECT_PROTOCOL_H_

namespace ostrel {

// `protocol` the current one (1 TCP, 2 UDP, other AUTO), `reconnect_count` the count including
// this reconnect, `network_changed` the session's flag.
int ChooseReconnectProtocol(int protocol, int reconnect_count, bool network_changed);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RECONNECT_PROTOCOL_H_
