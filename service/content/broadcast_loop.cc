/*
 * Brings the service up on the main thread, runs its loop and takes it down again. BroadcastMain
 * drives the order: EarlyInitialization decides whether this process serves at all,
 * MainMessageLoopStart makes the loop, the threads and the root, RunMainMessageLoop blocks until
 * the loop quits, and ShutdownThreads shuts the root down before the destructor frees the rest.
 * The singleton made in the first step is lent to the root, so it has to outlive it.
 */
#include "service/content/broadcast_loop.h"

#include <clocale>
#include <cstdlib>

#include "base/logging.h"
#include "base/run_loop.h"
#include "base/threading/platform_thread.h"
#include "platform/report/report_api.h"
#include "platform/winstub/win32.h"
#include "service/content/broadcast.h"
#include "service/content/broadcast/broadcast_sub_thread.h"
#include "service/content/broadcast/broadcast_thread_impl.h"
#include "service/content/broadcast/message_only_window.h"
#include "service/content/broadcast/process_singleton.h"
#include "service/content/broadcast/win_util.h"
#include "service/content/broadcast/window_message_dispatcher.h"

namespace content {

namespace {

constexpr char kChannelIdSwitch[] = "channel_id";
constexpr char kMainThreadName[] = "DVBroadcastMain";
constexpr char kProgramVersion[] = "6.0.0.1";
constexpr int kStartupReportType = 8;

// Set only by a test build of the program, never by the service itself.
BroadcastLoop::ShutdownHook g_before_shutdown = nullptr;

}  // namespace

std::string CommandLineWithoutSecret(const base::CommandLine& command_line) {
  // The line is made again from its parts with every channel id cut after its backslash: a
  // switch given twice is on the line twice, each time with a secret of its own.
  const base::CommandLine::StringVector& argv = command_line.argv();
  // The arguments are taken to be the last entries of argv. With four entries and one argument
  // this is 4 - 1 = 3: index 0 is the program, 1 and 2 are switches, 3 is the argument.
  const size_t switch_end = argv.size() - command_line.GetArgs().size();
  const std::string channel_switch = std::string("--") + kChannelIdSwitch + "=";
  base::CommandLine::StringVector blanked;
  for (size_t i = 0; i < argv.size(); ++i) {
    std::string arg = argv[i];
    if (i == switch_end) blanked.push_back("--");  // what follows stays an argument
    // Only real switches are cut; the program name and plain arguments stay as they are, even when
    // they look like the channel switch.
    if (i > 0 && i < switch_end && arg.compare(0, channel_switch.size(), channel_switch) == 0) {
      const size_t backslash = arg.find('\\', channel_switch.size());
      if (backslash != std::string::npos) arg.resize(backslash + 1);
    }
    blanked.push_back(std::move(arg));
  }
  return base::CommandLine(blanked).GetCommandLineString();
}

BroadcastLoop::BroadcastLoop() = default;

BroadcastLoop::~BroadcastLoop() {
  // Each member is tested because a refused start gets here with only some of them made. The log
  // line follows its reset, so the last one written shows how far a hanging teardown came.
  if (broadcast_) {
    broadcast_.reset();
    LOG(INFO) << "Teardown: root deleted";
  }
  if (io_thread_) {
    io_thread_.reset();
    LOG(INFO) << "Teardown: IO thread stopped";
  }
  // This object was given the loop's pointer, so it goes before the loop does.
  if (main_thread_) {
    main_thread_.reset();
    LOG(INFO) << "Teardown: UI thread object deleted";
  }
  // The dispatcher's watch is registered with the main loop and has to end while that loop still
  // exists.
  window_messages_.reset();
  if (main_message_loop_) {
    main_message_loop_.reset();
    LOG(INFO) << "Teardown: main message loop deleted";
  }
  if (signature_window_) {
    signature_window_.reset();
    LOG(INFO) << "Teardown: signature window destroyed";
  }
  if (process_singleton_) {
    process_singleton_.reset();
    LOG(INFO) << "Teardown: process singleton deleted";
  }
}

bool BroadcastLoop::EarlyInitialization() {
  const base::CommandLine& command_line = *base::CommandLine::ForCurrentProcess();
  LOG(INFO) << "Start Command Line:" << CommandLineWithoutSecret(command_line);

  // Only the presence of the switch is tested here; its value is first used in the hand-over
  // below.
  if (!command_line.HasSwitch(kChannelIdSwitch)) {
    MessageBox(nullptr, u"启动直播插件失败,请进入直播间", u"提示", MB_OK);
    return false;
  }

  std::setlocale(LC_ALL, "");

  process_singleton_ = std::make_unique<ProcessSingleton>();
  // Not HasRemote() again: a service found may have ended since, and the hand-over then looks
  // for the service that is to take the id, which may be this one.
  if (!process_singleton_->own_window()) {
    // Every answer but kBecameInstance ends the start. BroadcastMain then skips the loop, and the
    // destructor finds only the singleton to delete.
    switch (process_singleton_->NotifyOtherProcess(
        command_line.GetSwitchValueASCII(kChannelIdSwitch))) {
      case ProcessSingleton::HandOver::kTaken:
        LOG(INFO) << "Another service runs: channel handed over";
        return false;
      case ProcessSingleton::HandOver::kRefused:
        LOG(WARNING) << "Another service runs and refused the channel id";
        return false;
      case ProcessSingleton::HandOver::kNoAnswer:
        LOG(WARNING) << "Another service runs and did not take the channel";
        return false;
      case ProcessSingleton::HandOver::kBecameInstance:
        // Its page is nobody else's to serve: this process is the service now.
        LOG(INFO) << "The running service ended before it took the channel: this one serves it";
        break;
    }
  }

  // The service runs without this privilege too: a failure is logged and the start goes on.
  if (!EnablePrivilege(u"SeIncreaseBasePriorityPrivilege", true))
    LOG(INFO) << "EnablePrivilege Failed!";
  signature_window_ = std::make_unique<MessageOnlyWindow>(u"tovani_signature", false);
  InitCommonControls();

  ReportUI_Param startup;
  startup.type = kStartupReportType;
  startup.texts[0] = kProgramVersion;
  DVReport::Report(startup, true);
  return true;
}

// Inside the class this name hides the Win32 function of the same name; the call below is to the
// Ex variant.
void BroadcastLoop::InitCommonControls() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = 0xFF;
  if (!InitCommonControlsEx(&controls)) {
    LOG(FATAL) << "InitCommonControlsEx failed, GetLastError = " << GetLastError();
    // Makes sure that the process ends here, whatever the log macro does after writing its line.
    std::abort();
  }
}

void BroadcastLoop::MainMessageLoopStart() {
  // A loop that the thread already has is used but not owned: main_message_loop_ then stays null
  // and the destructor leaves that loop alone.
  if (!base::MessageLoop::current()) main_message_loop_ = std::make_unique<base::MessageLoopForUI>();
  // The UI thread object and the IO thread are set up before the root, so that they are in place
  // when its Init runs.
  InitializeMainThread();
  CreateThreads();
  broadcast_ = std::make_unique<Broadcast>();
  broadcast_->Init(process_singleton_.get());
}

void BroadcastLoop::InitializeMainThread() {
  base::PlatformThread::SetName(kMainThreadName);
  if (main_message_loop_) main_message_loop_->set_thread_name(kMainThreadName);
  base::MessageLoop* loop = base::MessageLoop::current();
  main_thread_ = std::make_unique<BroadcastThreadImpl>(BroadcastThread::UI, loop);
  // MessageLoopForUI::current() is valid only on a UI loop. With a loop of another type there is
  // no dispatcher, and window_messages_ stays null.
  if (loop && loop->type() == base::MessageLoop::TYPE_UI)
    window_messages_ = std::make_unique<WindowMessageDispatcher>(base::MessageLoopForUI::current());
}

void BroadcastLoop::CreateThreads() {
  io_thread_ = std::make_unique<BroadcastSubThread>(BroadcastThread::IO);
  // A failed start is only logged; the root is still made and initialized afterwards.
  if (!io_thread_->StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0)))
    LOG(ERROR) << "Broadcast_IOThread could not be started";
}

// Runs whichever loop is current on this thread, whether made here or found.
void BroadcastLoop::RunMainMessageLoop() { base::RunLoop().Run(); }

void BroadcastLoop::ShutdownThreads() {
  // The hook comes before the root's Shutdown, so one that never returns keeps that from being
  // reached.
  if (g_before_shutdown) g_before_shutdown();
  if (broadcast_) broadcast_->Shutdown();
}

void BroadcastLoop::SetBeforeShutdownHookForTesting(ShutdownHook hook) { g_before_shutdown = hook; }

int BroadcastMain(const base::CommandLine& /*command_line*/) {
  auto loop = std::make_unique<BroadcastLoop>();
  if (loop->EarlyInitialization()) {
    loop->MainMessageLoopStart();
    loop->RunMainMessageLoop();
    loop->ShutdownThreads();
  }
  // Reached after a refused start as well as after a full run; both end with exit code 0.
  loop.reset();
  return 0;
}

}  // namespace content
