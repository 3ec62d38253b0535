#include "service/content/broadcast/process_singleton.h"

#include <algorithm>
#include <string_view>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/platform_thread.h"
#include "service/content/broadcast/channel_id_form.h"
#include "service/content/broadcast/win_util.h"

namespace content {

namespace {

constexpr char16_t kWindowClass[] = u"tovani_message_window";
constexpr char16_t kStartupMutex[] = u"Local\\TovaniProcessSingletonStartup!";
constexpr base::TimeDelta kHandOverTimeout = base::TimeDelta::FromMilliseconds(20000);
// How long a later service goes on looking for an instance that answers, while the ones it
// finds go before they answer. Each look either finds a newer instance or makes this one the
// instance, so only services starting and ending without pause could use it up.
constexpr base::TimeDelta kLookAgainPeriod = base::TimeDelta::FromSeconds(20);
// The window that went unanswered is still there: it is being destroyed, or its service
// dropped the sender. A short pause before it is asked again.
constexpr base::TimeDelta kLookAgainPause = base::TimeDelta::FromMilliseconds(5);

// Closes a kernel handle when it goes.
class ScopedKernelHandle {
 public:
  explicit ScopedKernelHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedKernelHandle() {
    if (handle_) CloseHandle(handle_);
  }
  ScopedKernelHandle(const ScopedKernelHandle&) = delete;
  ScopedKernelHandle& operator=(const ScopedKernelHandle&) = delete;

  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

HWND FindRunningInstance() {
  return FindWindowEx(HWND_MESSAGE, nullptr, kWindowClass, nullptr);
}

}  // namespace

ProcessSingleton::ProcessSingleton() : hand_over_timeout_(kHandOverTimeout) {
  remote_window_ = FindRunningInstance();
  if (remote_window_ && IsWindow(remote_window_)) return;
  remote_window_ = nullptr;
  FindOrCreateWindow();
}

void ProcessSingleton::FindOrCreateWindow() {
  // Two services starting together must not both find nothing and both create the window.
  ScopedKernelHandle only_me(CreateMutex(nullptr, FALSE, kStartupMutex));
  CHECK(only_me.Get() != NULL) << "GetLastError = " << GetLastError();
  const DWORD result = only_me.Get() ? WaitForSingleObject(only_me.Get(), INFINITE) : WAIT_FAILED;
  CHECK(result == WAIT_OBJECT_0) << "Result = " << result << " GetLastError = "
                                 << GetLastError();

  remote_window_ = FindRunningInstance();
  if (remote_window_ && IsWindow(remote_window_)) {
    // Another process won the race: hand over to it.
  } else {
    remote_window_ = nullptr;
    HINSTANCE instance = GetModuleHandle(nullptr);
    WNDCLASSEX window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &ProcessSingleton::WndProc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    const ATOM clazz = RegisterClassEx(&window_class);
    CHECK(clazz);
    window_ = CreateWindowEx(0, kWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                             this);
    CHECK(window_);
  }

  if (result == WAIT_OBJECT_0) ReleaseMutex(only_me.Get());
}

ProcessSingleton::~ProcessSingleton() { Cleanup(); }

bool ProcessSingleton::HasRemote() const {
  return remote_window_ != nullptr && IsWindow(remote_window_);
}

ProcessSingleton::HandOver ProcessSingleton::NotifyOtherProcess(const std::string& channel_id) {
  if (window_) return HandOver::kBecameInstance;  // this process is the running one
  std::u16string text = base::UTF8ToUTF16(channel_id);
  text.push_back(u'\0');
  const base::TimeTicks stop_looking = base::TimeTicks::Now() + kLookAgainPeriod;
  for (;;) {
    HWND unanswered = nullptr;
    if (HasRemote()) {
      DWORD_PTR answer = 0;
      DWORD error = ERROR_SUCCESS;
      if (SendHandOver(text, &answer, &error))
        return answer ? HandOver::kTaken : HandOver::kRefused;
      // A service that hangs (or is very slow) may still take the id after this; one that
      // answers nothing because its window went has ended without it.
      if (error == ERROR_TIMEOUT) {
        LOG(WARNING) << "The running service did not answer the hand-over in "
                     << hand_over_timeout_.InMilliseconds() << " ms";
        return HandOver::kNoAnswer;
      }
      LOG(INFO) << "The running service went before it answered the hand-over (error " << error
                << "): looking again";
      unanswered = remote_window_;
    }
    if (base::TimeTicks::Now() >= stop_looking) {
      LOG(WARNING) << "No running service answered the hand-over within "
                   << kLookAgainPeriod.InMilliseconds() << " ms";
      return HandOver::kNoAnswer;
    }
    if (unanswered && IsWindow(unanswered)) base::PlatformThread::Sleep(kLookAgainPause);
    FindOrCreateWindow();
    // Neither window: creating the own one failed (a check said so). This process goes on
    // without one, as a first service whose window could not be made does.
    if (window_ || !remote_window_) return HandOver::kBecameInstance;
  }
}

bool ProcessSingleton::SendHandOver(const std::u16string& text, DWORD_PTR* answer,
                                    DWORD* error) const {
  DWORD process_id = 0;
  GetWindowThreadProcessId(remote_window_, &process_id);
  if (!process_id) {
    *error = GetLastError();
    return false;
  }
  AllowSetForegroundWindow(process_id);

  COPYDATASTRUCT cds{};
  cds.dwData = 0;
  // The id, the NUL appended to it and the string's own terminator.
  cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  cds.lpData = const_cast<char16_t*>(text.c_str());
  if (SendMessageTimeout(remote_window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                         SMTO_ABORTIFHUNG, static_cast<UINT>(hand_over_timeout_.InMilliseconds()),
                         answer)) {
    return true;
  }
  *error = GetLastError();
  return false;
}

void ProcessSingleton::SetCallback(const HandOverCallback& callback) {
  callback_ = callback;
  // The sending service has ended, sure that its page will be connected: its id must not be
  // lost because it came early.
  std::vector<std::string> early;
  early.swap(early_ids_);
  if (callback_.is_null()) return;
  for (const std::string& id : early) callback_.Run(id);
}

void ProcessSingleton::Cleanup() {
  if (window_ && IsWindow(window_)) {
    DestroyWindow(window_);
    UnregisterClass(kWindowClass, GetModuleHandle(nullptr));
  }
  window_ = nullptr;
}

LRESULT CALLBACK ProcessSingleton::WndProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  auto* singleton = reinterpret_cast<ProcessSingleton*>(GetWindowUserData(window));
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lparam);
    singleton = create ? static_cast<ProcessSingleton*>(create->lpCreateParams) : nullptr;
    CHECK(singleton);
    SetWindowUserData(window, singleton);
  }
  if (!singleton) return DefWindowProc(window, message, wparam, lparam);
  if (message == WM_COPYDATA)
    return singleton->OnCopyData(wparam, reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  return DefWindowProc(window, message, wparam, lparam);
}

LRESULT ProcessSingleton::OnCopyData(WPARAM /*wparam*/, const COPYDATASTRUCT* cds) {
  if (!cds || cds->cbData < 2 || (cds->cbData % 2) != 0) return 0;
  CHECK(cds->lpData);
  if (!cds->lpData) return 0;
  const auto* units = static_cast<const char16_t*>(cds->lpData);
  const size_t count = cds->cbData / 2;
  // The id is what comes before the first NUL. Only the first units that could hold an id are
  // looked at: a longer text without a NUL among them is no id, however long it is.
  std::u16string_view id(units, std::min(count, kLongestChannelId + 1));
  id = id.substr(0, id.find(u'\0'));
  if (!IsWellFormedChannelId(id)) {
    // Any process of the user can send this; its text is not repeated into the log.
    LOG(WARNING) << "Hand-over refused: " << cds->cbData << " bytes that are no channel id";
    return 0;
  }
  const std::u16string text(units, count);
  if (callback_.is_null())
    early_ids_.push_back(base::UTF16ToUTF8(text));
  else
    callback_.Run(base::UTF16ToUTF8(text));
  return 1;
}

}  // namespace content
