/*
 * Keeps the process's devices in two lists, cameras and microphones, behind one mutex. Reset turns
 * a device script into shared, read-only entries, Devices hands out copies of a list, and Remove
 * drops one entry. Whoever still holds an entry can go on using it after it has left the list.
 */
#include "platform/dshow/device_registry.h"

#include <algorithm>

#include "platform/dshow/dshow_guids.h"

namespace dshow {

// Without a camera the microphone is dereferenced unchecked, so one of the two must be set before
// any accessor is called.
const std::optional<std::string>& DeviceEntry::name() const {
  return camera ? camera->name : microphone->name;
}

const std::optional<std::string>& DeviceEntry::description() const {
  return camera ? camera->description : microphone->description;
}

const std::optional<std::string>& DeviceEntry::device_path() const {
  return camera ? camera->device_path : microphone->device_path;
}

bool DeviceEntry::bind_fails() const {
  return camera ? camera->bind_fails : microphone->bind_fails;
}

DeviceRegistry& DeviceRegistry::Get() {
  // Never deleted, so the reference stays valid during static destruction.
  static DeviceRegistry* registry = new DeviceRegistry;
  return *registry;
}

void DeviceRegistry::Reset(const DeviceScript& script) {
  std::vector<std::shared_ptr<const DeviceEntry>> cameras, microphones;
  for (const CameraScript& camera : script.cameras) {
    auto entry = std::make_shared<DeviceEntry>();
    entry->camera = std::make_shared<const CameraScript>(camera);
    cameras.push_back(std::move(entry));
  }
  for (const MicrophoneScript& microphone : script.microphones) {
    auto entry = std::make_shared<DeviceEntry>();
    entry->microphone = std::make_shared<const MicrophoneScript>(microphone);
    microphones.push_back(std::move(entry));
  }
  // Taken only once the new lists are complete. The old ones, swapped into the locals, are
  // destroyed after the lock is released.
  std::lock_guard<std::mutex> hold(lock_);
  cameras_.swap(cameras);
  microphones_.swap(microphones);
}

std::vector<std::shared_ptr<const DeviceEntry>> DeviceRegistry::Devices(REFCLSID category) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (category == CLSID_VideoInputDeviceCategory) return cameras_;
  if (category == CLSID_AudioInputDeviceCategory) return microphones_;
  return {};
}

void DeviceRegistry::Remove(const DeviceEntry* entry) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto* list : {&cameras_, &microphones_}) {
    list->erase(std::remove_if(list->begin(), list->end(),
                               [entry](const auto& present) { return present.get() == entry; }),
                list->end());
  }
}

}  // namespace dshow
