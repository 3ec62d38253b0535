/*
 * Keeps two process-wide values behind plain accessors; the last store wins for every session.
 */
#include "engine/sessions/upload/upload_process_values.h"

#include <atomic>

namespace ostrel {
namespace {

// A thread that has already loaded the old pointer may still call it after a new one is stored.
std::atomic<UploadStateCallback> g_upload_state_callback{nullptr};
std::atomic<int> g_upload_network_type{0};

}  // namespace

void SetUploadStateCallback(UploadStateCallback callback) {
  g_upload_state_callback.store(callback);
}

UploadStateCallback GetUploadStateCallback() { return g_upload_state_callback.load(); }

void SetUploadNetworkType(int type) { g_upload_network_type.store(type); }

int GetUploadNetworkType() { return g_upload_network_type.load(); }

}  // namespace ostrel
