/*
 * Turns the service's messages and channel events into calls on the registered observers.
 * OnMessageReceived picks a case by message type. Types with fields go through ReadThen, which
 * decodes first and then runs a lambda that unpacks the values, while types without fields notify
 * at once. Device lists pass through ToDeviceList on the way, and pictures go to OnMessageRender
 * because they carry a descriptor that has to be closed afterwards. The class adds no state of its
 * own to the observer list, and the observers are called before the handling method returns.
 */
#include "plugins/launcher/service_controllor.h"

#include <tuple>

#include "base/observer_list.h"
#include "base/strings/super_fast_hash.h"
#include "ipc_messages/broadcast_messages.h"
#include "platform/winstub/scoped_fd.h"

namespace launcher {

namespace {

// Reads the fields of message type M with the catalog's own reader, which fails quietly (the
// logging reader of the catalog fails a check, which a plug-in must not do for what a peer
// sent), and hands them to `notify` only when all of them could be read.
template <class M, class Notify>
void ReadThen(const IPC::Message& message, Notify notify) {
  typename M::Param param;
  if (!M::Read(&message, &param)) return;
  // A message with one field hands its value straight to the lambda, such as a double for
  // MSG_Volume; one with several fields hands over a tuple.
  notify(param);
}

}  // namespace

ServiceControllor::ServiceControllor() = default;
ServiceControllor::~ServiceControllor() = default;

// Gives one entry for each input device, in the same order; duplicates are kept and an empty input
// gives an empty list.
DeviceList ServiceControllor::ToDeviceList(const std::vector<DeviceInfo>& devices,
                                           bool keep_flags) {
  DeviceList list;
  list.reserve(devices.size());
  for (const DeviceInfo& device : devices) {
    DeviceEntry entry;
    // Devices with the same unique id get the same number, so `id` alone does not pick out one
    // entry. A device without a unique id gets 0.
    entry.id = device.id.empty() ? 0 : base::Hash(device.id);
    entry.unique_id = device.id;
    entry.name = device.name;
    // With `keep_flags` false a set flag is cleared, which is how the audio and speaker lists are
    // made; with true it passes through as sent.
    entry.flag = keep_flags && device.flag;
    list.push_back(std::move(entry));
  }
  return list;
}

void ServiceControllor::OnChannelConnected(int32_t /*peer_pid*/) {
  FOR_EACH_OBSERVER(ServiceObserver, observers(), OnServiceConnected());
}

void ServiceControllor::OnChannelError() {
  FOR_EACH_OBSERVER(ServiceObserver, observers(), OnServiceError());
}

void ServiceControllor::OnLaunchFailed() {
  FOR_EACH_OBSERVER(ServiceObserver, observers(), OnLaunchFailed());
}

void ServiceControllor::OnMessageReceived(const IPC::Message& message) {
  switch (message.type()) {
    // This type has no fields, so nothing is read and nothing can fail: the type alone triggers
    // the call.
    case MSG_Connect_Conflict::ID:
      FOR_EACH_OBSERVER(ServiceObserver, observers(), OnConnectConflict());
      return;
    case MSG_Devices::ID:
      return ReadThen<MSG_Devices>(message, [this](const MSG_Devices::Param& p) {
        // The lists are built before the macro, which evaluates its arguments again for each
        // observer; inside it, two observers would mean converting and hashing each list twice.
        const DeviceList video = ToDeviceList(std::get<0>(p), true);
        const DeviceList audio = ToDeviceList(std::get<1>(p), false);
        FOR_EACH_OBSERVER(ServiceObserver, observers(), OnReceivedDevices(video, audio));
      });
    case MSG_DevicesV2::ID:
      return ReadThen<MSG_DevicesV2>(message, [this](const MSG_DevicesV2::Param& p) {
        const DeviceList video = ToDeviceList(std::get<0>(p), true);
        const DeviceList audio = ToDeviceList(std::get<1>(p), false);
        const DeviceList speakers = ToDeviceList(std::get<2>(p), false);
        FOR_EACH_OBSERVER(ServiceObserver, observers(),
                          OnReceivedDevicesV2(video, audio, speakers));
      });
    case MSG_Set_Device_Result::ID:
      return ReadThen<MSG_Set_Device_Result>(
          message, [this](const MSG_Set_Device_Result::Param& p) {
            FOR_EACH_OBSERVER(ServiceObserver, observers(),
                              OnSetDeviceResult(std::get<0>(p), std::get<1>(p), std::get<2>(p)));
          });
    case MSG_Volume::ID:
      return ReadThen<MSG_Volume>(message, [this](double level) {
        FOR_EACH_OBSERVER(ServiceObserver, observers(), OnGetVolume(level));
      });
    case MSG_Render::ID:
      return OnMessageRender(message);
    case MSG_GetStream::ID:
      return ReadThen<MSG_GetStream>(message, [this](const std::string& stream) {
        FOR_EACH_OBSERVER(ServiceObserver, observers(), OnGetStream(stream));
      });
    case MSG_LiveStatus::ID:
      return ReadThen<MSG_LiveStatus>(message, [this](const MSG_LiveStatus::Param& p) {
        FOR_EACH_OBSERVER(ServiceObserver, observers(), OnLiveStatus(std::get<0>(p), std::get<1>(p)));
      });
    case MSG_StatusReport::ID:
      return ReadThen<MSG_StatusReport>(message, [this](const MSG_StatusReport::Param& p) {
        FOR_EACH_OBSERVER(ServiceObserver, observers(),
                          OnStatusReport(std::get<0>(p), std::get<1>(p)));
      });
    case MSG_UploadStatus::ID:
      return ReadThen<MSG_UploadStatus>(message, [this](const MSG_UploadStatus::Param& p) {
        FOR_EACH_OBSERVER(ServiceObserver, observers(),
                          OnUploadStatus(std::get<0>(p), std::get<1>(p)));
      });
    case MSG_StopDone::ID:
      FOR_EACH_OBSERVER(ServiceObserver, observers(), OnStopDone());
      return;
    case MSG_PlayStatus::ID:
      return ReadThen<MSG_PlayStatus>(message, [this](const MSG_PlayStatus::Param& p) {
        FOR_EACH_OBSERVER(ServiceObserver, observers(), OnPlayStatus(std::get<0>(p), std::get<1>(p)));
      });
    default:
      // Not a message of the service (a command echoed back, an unknown type).
      return;
  }
}

// Does not use ReadThen, since that returns on a failed read without giving the caller a chance to
// close the descriptor.
void ServiceControllor::OnMessageRender(const IPC::Message& message) {
  MSG_Render::Param p;
  const bool read = MSG_Render::Read(&message, &p);
  // Reading the descriptor field hands out a new descriptor, also when a later field then
  // fails: it is this controller's to close either way.
  winstub::ScopedFd section(std::get<0>(p).fd);
  // Must stay below the ScopedFd, so that this early return closes the descriptor too.
  if (!read) return;
  // Observers only borrow the descriptor: it is closed when this method returns, so one that needs
  // the section for longer has to duplicate or map it during the call.
  FOR_EACH_OBSERVER(ServiceObserver, observers(),
                    OnRender(std::get<0>(p).fd, std::get<1>(p), std::get<2>(p)));
}

}  // namespace launcher
