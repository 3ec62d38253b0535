// The network type every play session of the process reports (0 uninit, 1 wifi, 2 4G). Set by
// the host through the play facade and put back to 0 by every play session's constructor; read
// by the sessions' counter reports on their own threads, hence atomic.
#ifndef ENGINE_SESSIONS_DOWNLOAD_PLAY_NETWORK_TYPE_H_
#define ENGINE_SESSIONS_DOWNLOAD_PLAY_NETWORK_TYPE_H_

namespace ostrel {

void SetPlayNetworkType(int type);
int GetPlayNetworkType();

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_PLAY_NETWORK_TYPE_H_
