/*
 * Turns script calls into launcher calls. The constructor registers the page methods under browser
 * identifiers; Invoke in the base template looks one up and runs it, and apart from GetVersion
 * each passes PageMayCall before it touches the launcher context. Texts go back to the page
 * through SetStringResult. Window and paint calls come from the plug-in entry functions and share
 * the rectangle in view_. Shutdown empties the context, and that emptiness is what later calls
 * test.
 */
#include "plugins/npapi/zazo_dodazeva.h"

#include <cstring>

#include "plugins/launcher/launch_context.h"
#include "plugins/launcher/page_site_lock.h"
#include "plugins/launcher/window_handler.h"
#include "plugins/npapi/browser_functions.h"
#include "plugins/npapi/host_provider.h"
#include "plugins/npapi/np_arguments.h"

namespace npapi {

namespace {

constexpr char kVersion[] = "6.0.0.1";
constexpr uint16_t kPaintEvent = 15;  // WM_PAINT

// A property of a browser object as an object or a text; false when it is neither.
bool GetObjectProperty(NPP instance, NPObject* object, const char* name, NPVariant* value) {
  const NPIdentifier id = BrowserStringIdentifier(name);
  if (!id) return false;
  // Gives the type a defined value first, since PageUrl tests it after the call and the variant
  // arrives uninitialised.
  value->type = NPVariantType_Void;
  // True says only that the browser answered; callers test the type before they use the value.
  return BrowserGetProperty(instance, object, id, value);
}

}  // namespace

ZazoDodazeva::ZazoDodazeva(NPP instance)
    : instance_(instance), host_provider_(std::make_unique<HostProvider>(instance)) {
  // Static, because names and member pointers are the same for all objects; the identifiers are
  // asked for anew by each object.
  static const struct {
    const char* name;
    Method method;
  } kMethods[] = {
      {"Launch", &ZazoDodazeva::Launch},
      {"GetVersion", &ZazoDodazeva::GetVersion},
      {"SetDevice", &ZazoDodazeva::SetDevice},
      {"SetDeviceV2", &ZazoDodazeva::SetDeviceV2},
      {"SetAudioCaptureDevice", &ZazoDodazeva::SetAudioCaptureDevice},
      {"SetSpeakerDevice", &ZazoDodazeva::SetSpeakerDevice},
      {"StartPreview", &ZazoDodazeva::StartPreview},
      {"SetMixerOpen", &ZazoDodazeva::SetMixerOpen},
      {"StartLive", &ZazoDodazeva::StartLive},
      {"StopLive", &ZazoDodazeva::StopLive},
      {"GetLiveStream", &ZazoDodazeva::GetLiveStream},
      {"GetSystemInfo", &ZazoDodazeva::GetSystemInfo},
      {"SetVolume", &ZazoDodazeva::SetVolume},
      {"SetPlayVolume", &ZazoDodazeva::SetPlayVolume},
      {"SetGain", &ZazoDodazeva::SetGain},
      {"SetEqualizerMode", &ZazoDodazeva::SetEqualizerMode},
      {"SendIMMessage", &ZazoDodazeva::SendIMMessage},
      {"StartLiveByAlias", &ZazoDodazeva::StartLiveByAlias},
      {"PlayRtpByAlias", &ZazoDodazeva::PlayRtpByAlias},
      {"StopPlayRtp", &ZazoDodazeva::StopPlayRtp},
      {"SetInfo", &ZazoDodazeva::SetInfo},
  };
  for (const auto& entry : kMethods) AddMethod(BrowserStringIdentifier(entry.name), entry.method);
  // Made last, as it works with the provider through a plain pointer: the provider has to exist
  // before the context and outlive it.
  context_ = launcher::CreateLaunchContext(host_provider_.get());
}

// After PluginDestroy this second call finds both pointers empty and changes nothing; it matters
// for an object freed without that call.
ZazoDodazeva::~ZazoDodazeva() { Shutdown(); }

void ZazoDodazeva::Shutdown() {
  // The context first: it detaches itself, so no event reaches the provider afterwards; its
  // IPC thread has ended once it is gone.
  context_.reset();
  host_provider_.reset();
  instance_ = nullptr;
}

void ZazoDodazeva::SetWindow(const NPWindow& window) {
  if (!context_) return;
  view_.left = window.x;
  view_.top = window.y;
  // Position is signed and size unsigned, so the sum is made in 64 bits to keep the sign: x = -10
  // and width = 100 give right = 90.
  view_.right = static_cast<LONG>(static_cast<int64_t>(window.x) + window.width);
  view_.bottom = static_cast<LONG>(static_cast<int64_t>(window.y) + window.height);
  context_->GetWindowHandler()->SetWindow({window.window, view_});
}

int16_t ZazoDodazeva::HandleEvent(uint16_t event, uintptr_t wparam, uintptr_t /*lparam*/) {
  // For a windowless plug-in on Windows, wParam of the paint event carries the device context to
  // draw into. view_ is the rectangle from the last SetWindow, or all zero before the first.
  if (event == kPaintEvent && context_)
    context_->GetWindowHandler()->Paint(reinterpret_cast<HDC>(wparam), &view_);
  // The answer is 0 for a paint event too, whether or not anything was drawn.
  return 0;
}

void ZazoDodazeva::Invalidate() {}

// Walks from the window object to location and on to href. Each value obtained is released on the
// way out, and a step that fails leaves the text empty.
std::string ZazoDodazeva::PageUrl() {
  NPObject* window = nullptr;
  if (BrowserGetValue(instance_, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window)
    return std::string();
  std::string url;
  NPVariant location;
  if (GetObjectProperty(instance_, window, "location", &location)) {
    NPVariant href;
    // A location that is not an object ends the walk here, but is still released below.
    if (location.type == NPVariantType_Object && location.value.objectValue &&
        GetObjectProperty(instance_, location.value.objectValue, "href", &href)) {
      // NPAPI strings need not end in a NUL, so the text is copied by its length. The copy has to
      // be made before href is released, which frees the characters.
      if (href.type == NPVariantType_String && href.value.stringValue.UTF8Characters)
        url.assign(href.value.stringValue.UTF8Characters, href.value.stringValue.UTF8Length);
      BrowserReleaseVariantValue(&href);
    }
    BrowserReleaseVariantValue(&location);
  }
  BrowserReleaseObject(window);
  return url;
}

bool ZazoDodazeva::PageMayCall(const char* method) {
  // The context is tested first, so after Shutdown the browser is not asked about a forgotten
  // instance. A true answer also lets callers use context_ without a test of their own. The
  // address is read anew for each call, so a page that has moved elsewhere is judged by where it
  // is now.
  return context_ && launcher::PageMayCall(PageUrl(), method);
}

// static
void ZazoDodazeva::SetStringResult(const std::string& text, NPVariant* result) {
  // The limit leaves room for the terminator: with a length of UINT32_MAX, length + 1 would wrap
  // to 0.
  if (!result || text.size() >= UINT32_MAX) return;
  const uint32_t length = static_cast<uint32_t>(text.size());
  char* copy = static_cast<char*>(BrowserAllocate(length + 1));
  if (!copy) return;
  std::memcpy(copy, text.data(), length);
  copy[length] = 0;
  // The type is set only once the copy exists, so a failed allocation leaves the caller's result
  // as it was.
  result->type = NPVariantType_String;
  result->value.stringValue.UTF8Characters = copy;
  result->value.stringValue.UTF8Length = length;
}

// ---- The page methods ----
// Each checks its least argument count first: fewer arguments do nothing, more are ignored.

void ZazoDodazeva::Launch(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  // The count is compared before the site lock, which saves asking the browser for the address
  // when the call would do nothing anyway.
  if (a.count() < 2 || !PageMayCall("Launch")) return;
  // Two arguments are enough; with just two, index 2 lies past the count and NPArguments decides
  // what it yields.
  context_->Launch({a.Text(0), a.Text(1), a.Text(2)});
}

void ZazoDodazeva::GetVersion(const NPVariant*, uint32_t, NPVariant* result) {
  // Needs neither context nor page address, so it also answers on a foreign page and after
  // Shutdown.
  SetStringResult(kVersion, result);
}

void ZazoDodazeva::SetDevice(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 2 || !PageMayCall("SetDevice")) return;
  context_->SetDevice(a.Int(0), a.Int(1), a.Text(2));
}

void ZazoDodazeva::SetDeviceV2(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  // The three numbers are required and the text after them is optional, one number more than
  // SetDevice takes.
  if (a.count() < 3 || !PageMayCall("SetDeviceV2")) return;
  context_->SetDeviceV2(a.Int(0), a.Int(1), a.Int(2), a.Text(3));
}

void ZazoDodazeva::SetAudioCaptureDevice(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SetAudioCaptureDevice")) return;
  context_->SetAudioCaptureDevice(a.Int(0));
}

void ZazoDodazeva::SetSpeakerDevice(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SetSpeakerDevice")) return;
  context_->SetSpeakerDevice(a.Int(0));
}

void ZazoDodazeva::StartPreview(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("StartPreview")) return;
  context_->StartPreview(a.Flag(0));
}

void ZazoDodazeva::SetMixerOpen(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SetMixerOpen")) return;
  context_->SetMixerOpen(a.Flag(0));
}

void ZazoDodazeva::StartLive(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("StartLive")) return;
  context_->StartLive(a.Text(0));
}

void ZazoDodazeva::StopLive(const NPVariant*, uint32_t, NPVariant*) {
  // No arguments are read, so there is no count to check and extra ones are ignored.
  if (PageMayCall("StopLive")) context_->StopLive();
}

void ZazoDodazeva::GetLiveStream(const NPVariant*, uint32_t, NPVariant* result) {
  // For a refused page the result stays untouched, while Invoke still reports success, so the
  // script gets no error from the refusal.
  if (PageMayCall("GetLiveStream")) SetStringResult(context_->GetLiveStream(), result);
}

void ZazoDodazeva::GetSystemInfo(const NPVariant*, uint32_t, NPVariant* result) {
  if (PageMayCall("GetSystemInfo")) SetStringResult(context_->GetSystemInfo(), result);
}

void ZazoDodazeva::SetVolume(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SetVolume")) return;
  // Passed on as received; no range is applied here, nor in the other volume and gain methods.
  context_->SetVolume(a.Double(0));
}

void ZazoDodazeva::SetPlayVolume(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SetPlayVolume")) return;
  context_->SetPlayVolume(a.Double(0));
}

void ZazoDodazeva::SetGain(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SetGain")) return;
  context_->SetGain(a.Double(0));
}

void ZazoDodazeva::SetEqualizerMode(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SetEqualizerMode")) return;
  // Read as a floating-point number and then cut to an integer, unlike the device numbers, which
  // are read with Int.
  context_->SetEqualizerMode(TruncateToInt32(a.Double(0)));
}

void ZazoDodazeva::SendIMMessage(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SendIMMessage")) return;
  context_->SendIMMessage(a.Text(0));
}

void ZazoDodazeva::StartLiveByAlias(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("StartLiveByAlias")) return;
  context_->StartLiveByAlias(a.Text(0));
}

void ZazoDodazeva::PlayRtpByAlias(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  // Both texts are required here, whereas StartLiveByAlias manages with one.
  if (a.count() < 2 || !PageMayCall("PlayRtpByAlias")) return;
  context_->PlayRtpByAlias(a.Text(0), a.Text(1));
}

void ZazoDodazeva::StopPlayRtp(const NPVariant*, uint32_t, NPVariant*) {
  if (PageMayCall("StopPlayRtp")) context_->StopPlayRtp();
}

void ZazoDodazeva::SetInfo(const NPVariant* args, uint32_t count, NPVariant*) {
  const NPArguments a(args, count);
  if (a.count() < 1 || !PageMayCall("SetInfo")) return;
  // The text is handed over without being parsed here, so its form is a matter for the launcher
  // context.
  context_->SetInfo(a.Text(0));
}

}  // namespace npapi
