/*
 * Keeps a log of the delegate calls it receives, which a caller can copy, count or wait on from
 * another thread. Each override packs its arguments into a DelegateCall, with UTF-16 text turned
 * into UTF-8, and passes it to Record, which notes the calling thread, appends the entry, wakes
 * the waiters and then runs the hook set for that name. The log and the hooks share one mutex, and
 * readers get copies, never references into the log.
 */
#include "testing/browser_host/recording_delegate.h"

#include <utility>

#include "base/strings/utf_string_conversions.h"
#include "plugins/launcher/device_list_json.h"

namespace browser_host {

namespace {

DelegateCall Named(const char* name) {
  DelegateCall call;
  call.name = name;
  return call;
}

DelegateCall CodeAndText(const char* name, int code, const std::u16string& text) {
  DelegateCall call = Named(name);
  call.numbers = {code};
  call.texts = {base::UTF16ToUTF8(text)};
  return call;
}

// Entry i of `texts` is the JSON of entry i of `lists`, so the texts must be built before `lists`
// is moved away.
DelegateCall Lists(const char* name, std::vector<launcher::DeviceList> lists) {
  DelegateCall call = Named(name);
  for (const launcher::DeviceList& list : lists) call.texts.push_back(launcher::DeviceListToJson(list));
  call.lists = std::move(lists);
  return call;
}

}  // namespace

RecordingDelegate::RecordingDelegate(std::thread::id ui_thread) : ui_thread_(ui_thread) {}
RecordingDelegate::~RecordingDelegate() = default;

std::vector<DelegateCall> RecordingDelegate::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<DelegateCall> RecordingDelegate::CallsNamed(const std::string& name) const {
  std::vector<DelegateCall> named;
  // Moving out of `call` is harmless: the loop walks the temporary copy from Calls(), not the log
  // itself.
  for (DelegateCall& call : Calls()) {
    if (call.name == name) named.push_back(std::move(call));
  }
  return named;
}

size_t RecordingDelegate::Count(const std::string& name) const { return CallsNamed(name).size(); }

// Calls recorded before the wait count too: with one in the log, a `count` of 2 needs just one
// more, and 0 returns true at once. False means `wait` ran out.
bool RecordingDelegate::WaitForCount(const std::string& name, size_t count, Duration wait) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, wait, [&] {
    size_t seen = 0;
    // Counted here directly because Count() would lock the mutex this predicate already holds.
    for (const DelegateCall& call : calls_) seen += call.name == name;
    return seen >= count;
  });
}

// Replaces an earlier hook of that name; calls already recorded do not run it.
void RecordingDelegate::SetHook(const std::string& name, std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(lock_);
  hooks_[name] = std::move(hook);
}

void RecordingDelegate::Record(DelegateCall call) {
  call.on_ui_thread = std::this_thread::get_id() == ui_thread_;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = hooks_.find(call.name);
    if (found != hooks_.end()) hook = found->second;
    // Must follow the hook lookup, since the move takes `call.name` with it.
    calls_.push_back(std::move(call));
  }
  changed_.notify_all();
  // Runs on the caller's thread with the lock released, so a hook may read the log or set hooks. A
  // waiter can wake before the hook has finished.
  if (hook) hook();
}

void RecordingDelegate::Invalidate(const RECT& rect) {
  DelegateCall call = Named("Invalidate");
  call.rect = rect;
  Record(std::move(call));
}

void RecordingDelegate::ReceiveDevices(const launcher::DeviceList& video,
                                       const launcher::DeviceList& audio) {
  Record(Lists("ReceiveDevices", {video, audio}));
}

void RecordingDelegate::ReceiveDevicesV2(const launcher::DeviceList& video,
                                         const launcher::DeviceList& audio,
                                         const launcher::DeviceList& speakers) {
  Record(Lists("ReceiveDevicesV2", {video, audio, speakers}));
}

void RecordingDelegate::OnSetDeviceResult(bool success, const std::u16string& description,
                                          const std::u16string& info) {
  DelegateCall call = Named("OnSetDeviceResult");
  call.numbers = {success ? 1 : 0};
  call.texts = {base::UTF16ToUTF8(description), base::UTF16ToUTF8(info)};
  Record(std::move(call));
}

void RecordingDelegate::PromptHint(const std::u16string& text) {
  DelegateCall call = Named("PromptHint");
  call.texts = {base::UTF16ToUTF8(text)};
  Record(std::move(call));
}

void RecordingDelegate::ReceiveVolume(double volume) {
  DelegateCall call = Named("ReceiveVolume");
  call.volume = volume;
  Record(std::move(call));
}

void RecordingDelegate::NotifyError(int code, const std::u16string& text) {
  Record(CodeAndText("NotifyError", code, text));
}

void RecordingDelegate::UploadSuccessDone(int code, const std::u16string& text) {
  Record(CodeAndText("UploadSuccessDone", code, text));
}

void RecordingDelegate::ReportStatus(const std::string& key, const std::string& value) {
  DelegateCall call = Named("ReportStatus");
  call.texts = {key, value};
  Record(std::move(call));
}

void RecordingDelegate::StopDone() { Record(Named("StopDone")); }

void RecordingDelegate::PlayStatus(int code, const std::u16string& text) {
  Record(CodeAndText("PlayStatus", code, text));
}

}  // namespace browser_host
