/*
 * Turns launcher events into script calls in the page. Each event method builds the text of one
 * DVPlugin call and gives it to CallPageScript, which wraps it as a URL and passes it to the
 * browser; the events ignore its answer, so a refused call is not repeated. Texts and device lists
 * go through the page_script helpers before they join the call, because the browser runs the whole
 * string as code. Invalidate takes a separate path, straight to the browser's repaint entry.
 */
#include "plugins/npapi/host_provider.h"

#include <algorithm>
#include <cstdint>

#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "plugins/launcher/device_list_json.h"
#include "plugins/npapi/browser_functions.h"
#include "plugins/npapi/page_script.h"

namespace npapi {

namespace {

// The result brings its own quotes, so callers add only commas and brackets around it.
std::string Literal(const std::u16string& text) {
  return ScriptTextLiteral(base::UTF16ToUTF8(text));
}

// The JSON stands in the call as a JavaScript array, not as a quoted text; an empty list becomes
// [].
std::string List(const launcher::DeviceList& devices) {
  return ScriptSafeJson(launcher::DeviceListToJson(devices));
}

// NPRect has 16-bit sides. Without the clamp a length of 100000 would wrap to 34464 and -5 to
// 65531; here they give 65535 and 0.
uint16_t Side(int64_t length) {
  return static_cast<uint16_t>(std::clamp<int64_t>(length, 0, UINT16_MAX));
}

}  // namespace

HostProvider::HostProvider(NPP instance) : instance_(instance) {}

HostProvider::~HostProvider() = default;

bool HostProvider::CallPageScript(const std::string& call) {
  const std::string url = JavaScriptUrl(call);
  return BrowserGetURL(instance_, url.c_str(), "_self") == NPERR_NO_ERROR;
}

void HostProvider::Invalidate(const RECT& rect) {
  // NPRect is ordered top, left, bottom, right, so the height comes before the width. The
  // rectangle's own position is dropped: {10, 20, 530, 410} becomes bottom 390 and right 520 from
  // the origin.
  NPRect area = {0, 0, Side(int64_t{rect.bottom} - rect.top),
                 Side(int64_t{rect.right} - rect.left)};
  BrowserInvalidateRect(instance_, &area);
}

void HostProvider::ReceiveDevices(const launcher::DeviceList& video,
                                  const launcher::DeviceList& audio) {
  CallPageScript("DVPlugin.ReceiveDevices(" + List(video) + "," + List(audio) + ")");
}

void HostProvider::ReceiveDevicesV2(const launcher::DeviceList& video,
                                    const launcher::DeviceList& audio,
                                    const launcher::DeviceList& speakers) {
  CallPageScript("DVPlugin.ReceiveDevicesV2(" + List(video) + "," + List(audio) + "," +
                 List(speakers) + ")");
}

// Success is sent as the number 1 or 0, not as a JavaScript boolean.
void HostProvider::OnSetDeviceResult(bool success, const std::u16string& description,
                                     const std::u16string& info) {
  CallPageScript(std::string("DVPlugin.OnSetDeviceResult(") + (success ? "1" : "0") + ", " +
                 Literal(description) + ", " + Literal(info) + ")");
}

void HostProvider::PromptHint(const std::u16string& text) {
  CallPageScript("DVPlugin.PromptHint(" + Literal(text) + ")");
}

void HostProvider::ReceiveVolume(double volume) {
  CallPageScript("DVPlugin.ReceiveVolume(" + base::DoubleToString(volume) + ")");
}

// `function` enters the script as it is, without escaping, so it must be a plain method name; the
// callers here pass fixed literals.
void HostProvider::CallWithCode(const char* function, int code, const std::u16string& text) {
  CallPageScript(std::string("DVPlugin.") + function + "(" + base::IntToString(code) + "," +
                 Literal(text) + ")");
}

void HostProvider::NotifyError(int code, const std::u16string& text) {
  CallWithCode("NotifyError", code, text);
}

void HostProvider::UploadSuccessDone(int code, const std::u16string& text) {
  CallWithCode("UploadSuccessDone", code, text);
}

// Both strings skip Literal because they are not UTF-16 and need no conversion; they are still
// quoted and escaped.
void HostProvider::ReportStatus(const std::string& key, const std::string& value) {
  CallPageScript("DVPlugin.ReportStatus(" + ScriptTextLiteral(key) + "," +
                 ScriptTextLiteral(value) + ")");
}

void HostProvider::StopDone() { CallPageScript("DVPlugin.StopDone()"); }

void HostProvider::PlayStatus(int code, const std::u16string& text) {
  CallWithCode("PlayStatus", code, text);
}

}  // namespace npapi
