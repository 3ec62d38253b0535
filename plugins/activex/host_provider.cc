/*
 * Passes launcher callbacks on to the control. Apart from Invalidate, each method gathers its
 * values in a local EventArguments, in the order the page sees them, and Fire hands the array to
 * the control under the event's id. The array lives until the method returns, so its values are
 * valid throughout FireEvent and freed right after. Invalidate reports a view change instead and
 * carries no arguments.
 */
#include "plugins/activex/host_provider.h"

#include "plugins/activex/event_arguments.h"
#include "plugins/activex/izazo_dodazeva.h"
#include "plugins/activex/zazo_dodazeva.h"
#include "plugins/launcher/device_list_json.h"

namespace activex {

namespace {

// The scope is made before the event goes out and ends after FireEvent returns, so it spans
// everything that runs inside the call.
void Fire(ZazoDodazeva* control, DISPID id, EventArguments& arguments) {
  ZazoDodazeva::EventScope scope(control);
  control->FireEvent(id, arguments.data(), arguments.count());
}

}  // namespace

HostProvider::HostProvider(ZazoDodazeva* control) : control_(control) {}

HostProvider::~HostProvider() = default;

// The rectangle is dropped because FireViewChange takes no area: a one-pixel repaint is reported
// just like a full one.
void HostProvider::Invalidate(const RECT& /*rect*/) {
  ZazoDodazeva::EventScope scope(control_);
  control_->FireViewChange();
}

void HostProvider::ReceiveDevices(const launcher::DeviceList& video,
                                  const launcher::DeviceList& audio) {
  EventArguments arguments;
  // Video is added first and so ends up last: the sink finds audio at index 0 and video at index
  // 1.
  arguments.Text(launcher::DeviceListToJson(video)).Text(launcher::DeviceListToJson(audio));
  Fire(control_, kReceiveDevices, arguments);
}

void HostProvider::ReceiveDevicesV2(const launcher::DeviceList& video,
                                    const launcher::DeviceList& audio,
                                    const launcher::DeviceList& speakers) {
  EventArguments arguments;
  // An empty list still takes its place, as the text [], so the positions of the other two do not
  // shift.
  arguments.Text(launcher::DeviceListToJson(video))
      .Text(launcher::DeviceListToJson(audio))
      .Text(launcher::DeviceListToJson(speakers));
  Fire(control_, kReceiveDevicesV2, arguments);
}

void HostProvider::OnSetDeviceResult(bool success, const std::u16string& description,
                                     const std::u16string& info) {
  EventArguments arguments;
  // A call with false, "d" and "i" reaches the sink as "i", "d", VARIANT_FALSE.
  arguments.Bool(success).Text(description).Text(info);
  Fire(control_, kOnSetDeviceResult, arguments);
}

void HostProvider::PromptHint(const std::u16string& text) {
  EventArguments arguments;
  arguments.Text(text);
  Fire(control_, kPromptHint, arguments);
}

void HostProvider::ReceiveVolume(double volume) {
  EventArguments arguments;
  arguments.Double(volume);
  Fire(control_, kReceiveVolume, arguments);
}

void HostProvider::NotifyError(int code, const std::u16string& text) {
  EventArguments arguments;
  arguments.Long(code).Text(text);
  Fire(control_, kNotifyError, arguments);
}

void HostProvider::UploadSuccessDone(int code, const std::u16string& text) {
  EventArguments arguments;
  arguments.Long(code).Text(text);
  Fire(control_, kUploadSuccessDone, arguments);
}

void HostProvider::ReportStatus(const std::string& key, const std::string& value) {
  EventArguments arguments;
  // Both strings are UTF-8 and pick the std::string overload of Text, which converts them to
  // UTF-16.
  arguments.Text(key).Text(value);
  Fire(control_, kReportStatus, arguments);
}

void HostProvider::StopDone() {
  EventArguments arguments;
  // With nothing added, data() is null and count() is 0, and the event goes out with that pair.
  Fire(control_, kStopDone, arguments);
}

void HostProvider::PlayStatus(int code, const std::u16string& text) {
  EventArguments arguments;
  // The same code and text pair as in NotifyError and UploadSuccessDone, so the event id alone
  // tells the three apart.
  arguments.Long(code).Text(text);
  Fire(control_, kPlayStatus, arguments);
}

}  // namespace activex
