/*
 * Fills the camera, microphone and speaker lists, then reorders them in place; the getters read
 * those same lists by position. An index therefore names a device only until the next reordering,
 * while a Device pointer stays good across it, because only the owning pointers change places.
 * Each reordering works on the order the last one left, so the latest call decides what comes
 * first.
 */
#include "service/media/device_accessor_impl.h"

#include <algorithm>
#include <vector>

#include "base/base64.h"
#include "base/logging.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/report/report_api.h"
#include "service/media/capture/capture_device_enumeration.h"
#include "service/media/capture/speaker_device_enumeration.h"
#include "service/media/deployment_settings.h"

namespace media {

namespace {

int32_t CountOf(const DeviceList& list) { return static_cast<int32_t>(list.size()); }

Device* At(const DeviceList& list, int32_t index) {
  // The range check runs on the signed index, since -1 cast to size_t would become a huge
  // position. On an empty list even index 0 fails it and gives null.
  if (index < 0 || index >= CountOf(list)) return nullptr;
  return list[static_cast<size_t>(index)].get();
}

// Moves the first device whose key equals `wanted` byte for byte to the front.
template <class Key>
void MoveToFront(DeviceList* list, const std::string& wanted, Key key) {
  auto found = std::find_if(list->begin(), list->end(),
                            [&](const std::unique_ptr<DeviceImpl>& d) { return key(*d) == wanted; });
  // Rotating just the stretch up to the match keeps the others in order: A B C D with C wanted
  // becomes C A B D. Without a match the list stays as it is.
  if (found != list->end()) std::rotate(list->begin(), found, found + 1);
}

std::string NameOf(const DeviceImpl& device) { return device.GetName(); }
std::string IdOf(const DeviceImpl& device) { return device.GetId(); }

}  // namespace

// The name is read from the environment here, once, so a later change of the variable does not
// reach this object.
DeviceAccessorImpl::DeviceAccessorImpl() : DeviceAccessorImpl(VirtualCameraName()) {}

DeviceAccessorImpl::DeviceAccessorImpl(std::string virtual_camera_name)
    : virtual_camera_name_(std::move(virtual_camera_name)) {}

DeviceAccessorImpl::~DeviceAccessorImpl() = default;

bool DeviceAccessorImpl::Enumerate() {
  DCHECK(thread_checker_.CalledOnValidThread());
  com::ScopedComPtr<IEnumMoniker> monikers;
  // Anything but S_OK ends the enumeration, even S_FALSE, which COM counts as success; the
  // microphones are then not listed either.
  if (CreateCaptureDeviceEnumerator(CaptureDeviceKind::kVideo, monikers.Receive()) != S_OK)
    return false;
  FillCaptureDeviceList(monikers.get(), &video_devices_);
  ReportVideoDevices();
  // A failure here still leaves the camera list filled and already reported.
  if (CreateCaptureDeviceEnumerator(CaptureDeviceKind::kAudio, monikers.Receive()) != S_OK)
    return false;
  FillCaptureDeviceList(monikers.get(), &audio_devices_);
  return true;
}

void DeviceAccessorImpl::EnumerateSpeakers() {
  DCHECK(thread_checker_.CalledOnValidThread());
  AppendSpeakerDevices(&speaker_devices_);
}

void DeviceAccessorImpl::SortVideoDevicesUsbFirst() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Being stable, the partition keeps the order within both groups: with N for non-USB, N1 U1 N2
  // U2 becomes U1 U2 N1 N2. Run after a preferred camera was moved to the front, it would put that
  // camera behind the USB ones if it is non-USB.
  std::stable_partition(video_devices_.begin(), video_devices_.end(),
                        [](const std::unique_ptr<DeviceImpl>& d) { return !d->IsNonUsbDevice(); });
}

void DeviceAccessorImpl::ReportVideoDevices() const {
  if (video_devices_.empty()) return;
  std::vector<CompetParam> records;
  records.reserve(video_devices_.size());
  for (const auto& device : video_devices_) {
    CompetParam record;
    record.first = device->GetName();
    // The id is a device path with backslashes and '#', so it travels as Base64.
    const std::string id = device->GetId();
    if (!id.empty()) record.second = base::Base64Encode(id);
    record.flag = device->IsNonUsbDevice();
    records.push_back(std::move(record));
  }
  DURavozu::ReportCompet(records.data(), static_cast<int>(records.size()), true);
}

HRESULT DeviceAccessorImpl::GetVideoCaptureFilter(const std::string& id, IBaseFilter** filter) {
  return GetCaptureFilter(CaptureDeviceKind::kVideo, id, filter);
}

HRESULT DeviceAccessorImpl::GetAudioCaptureFilter(const std::string& id, IBaseFilter** filter) {
  return GetCaptureFilter(CaptureDeviceKind::kAudio, id, filter);
}

void DeviceAccessorImpl::SetPreferredDevices(std::string /*video*/, std::string audio,
                                             std::string speaker) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The camera chosen last is not restored: the virtual camera, when there is one, comes
  // first.
  MoveToFront(&video_devices_, virtual_camera_name_, NameOf);
  // Microphones are matched by name, so of two with the same name the first listed wins; speakers
  // are matched by id.
  MoveToFront(&audio_devices_, audio, NameOf);
  MoveToFront(&speaker_devices_, speaker, IdOf);
}

void DeviceAccessorImpl::PreferVirtualCamera() {
  DCHECK(thread_checker_.CalledOnValidThread());
  MoveToFront(&video_devices_, virtual_camera_name_, NameOf);
}

int32_t DeviceAccessorImpl::GetVideoDeviceCount() const { return CountOf(video_devices_); }
Device* DeviceAccessorImpl::GetVideoDevice(int32_t index) const {
  return At(video_devices_, index);
}
int32_t DeviceAccessorImpl::GetAudioDeviceCount() const { return CountOf(audio_devices_); }
Device* DeviceAccessorImpl::GetAudioDevice(int32_t index) const {
  return At(audio_devices_, index);
}
int32_t DeviceAccessorImpl::GetSpeakerDeviceCount() const { return CountOf(speaker_devices_); }
Device* DeviceAccessorImpl::GetSpeakerDevice(int32_t index) const {
  return At(speaker_devices_, index);
}
// Follows the current order, so a speaker moved to the front by SetPreferredDevices becomes the
// default.
Device* DeviceAccessorImpl::GetDefaultSpeakerDevice() const { return At(speaker_devices_, 0); }

}  // namespace media
