// Values every publish session of the process shares: the receiver of publish events and the
// network type the reports show. Written by the host (through the publish facade), read by the
// sessions' threads, hence atomic.
#ifndef ENGINE_SESSIONS_UPLOAD_UPLOAD_PROCESS_VALUES_H_
#define ENGINE_SESSIONS_UPLOAD_UPLOAD_PROCESS_VALUES_H_

namespace ostrel {

// (event code, event text or null). Every publish session raises its events (100 to 104)
// through the one callback; constructing a session clears it, so a host registers it after
// constructing its session.
using UploadStateCallback = void (*)(unsigned code, const char* text);

void SetUploadStateCallback(UploadStateCallback callback);
UploadStateCallback GetUploadStateCallback();

// The publish network type of the reports: 0 uninit, 1 wifi, 2 4G. Every publish session
// constructor puts it back to 0.
void SetUploadNetworkType(int type);
int GetUploadNetworkType();

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_UPLOAD_PROCESS_VALUES_H_
