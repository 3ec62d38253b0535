#include "service/media/capture/stream_capabilities.h"

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "platform/com/scoped_com_ptr.h"

namespace media {

namespace {

// Bigger than any capability record of the platform (VIDEO_STREAM_CONFIG_CAPS is 128 bytes); a
// device that claims more is not believed.
constexpr int kMaxCapsSize = 4096;
// Far more formats than any device lists; a count above it is a broken answer, not a list.
constexpr int kMaxCapabilities = 4096;

}  // namespace

bool ForEachStreamCapability(IPin* pin, const StreamCapabilityVisitor& visit) {
  com::ScopedComPtr<IAMStreamConfig> config;
  if (FAILED(config.QueryFrom(pin)) || !config) {
    LOG(INFO) << "Failed to get IAMStreamConfig interface from capture device";
    return false;
  }
  int count = 0;
  int size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || count < 0 ||
      count > kMaxCapabilities || size < 0 || size > kMaxCapsSize) {
    LOG(INFO) << "Failed to GetNumberOfCapabilities";
    return false;
  }
  // Room for the largest record a device may claim, so a device that writes the platform's
  // record into a smaller claim cannot write past the buffer.
  std::vector<BYTE> caps(kMaxCapsSize);
  for (int index = 0; index < count; ++index) {
    std::fill(caps.begin(), caps.end(), 0);
    ScopedMediaType type;
    const HRESULT hr = config->GetStreamCaps(index, type.Receive(), caps.data());
    if (hr != S_OK || !type.get()) {
      LOG(INFO) << "Failed to GetStreamCaps";
      return false;
    }
    visit(index, *type.get(), caps.data(), caps.size());
  }
  return true;
}

HRESULT GetStreamCapsType(IAMStreamConfig* config, int index, ScopedMediaType* type) {
  std::vector<BYTE> caps(kMaxCapsSize);
  const HRESULT hr = config->GetStreamCaps(index, type->Receive(), caps.data());
  if (hr == S_OK && type->get()) return S_OK;
  return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace media
