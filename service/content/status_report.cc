/*
 * Builds the periodic reports on the main thread and uploads them from a second one. Start
 * restarts that thread and the timer; each tick runs DoSendLog, which at the first report of a run
 * also fixes the session and describes the machine. The Build methods gather facts and leave the
 * formatting to the Write functions; bodies then go to PostUpload and texts to SendStatusText.
 * Initialize has to come before Start, or the process's own processor share and the OS version
 * stay unfilled.
 */
#include "service/content/status_report.h"

#include <chrono>
#include <utility>

#include "base/bind.h"
#include "base/logging.h"
#include "base/process/process_metrics.h"
#include "base/strings/string_number_conversions.h"
#include "ipc_messages/broadcast_messages.h"
#include "service/base_additions/string_to_int_default.h"
#include "service/content/broadcast_context.h"
#include "service/content/http_post_client.h"
#include "service/content/media_controllor.h"
#include "service/content/send_to_plugin.h"
#include "service/content/statistics_host.h"
#include "service/media/media_provider.h"

namespace content {

namespace {

// The local profile's protocol that selects the RTP road; every other value is the service's
// own road, as the publishers are chosen.
constexpr int32_t kRtpProtocol = 1;

// The system clock can jump when it is set, so these values serve as time stamps, not for
// measuring intervals.
int64_t SystemWallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// On "SendlogThread": one POST whose result and answer nobody needs.
void Upload(const std::string& url, bool bypass_proxies, const std::string& body) {
  // The POST blocks this thread, so uploads run one after another and a slow host delays those
  // queued behind.
  HttpPostClient client;
  client.SetTimeout(StatusReport::kUploadTimeoutSeconds);
  if (bypass_proxies) client.BypassProxies();
  std::string response;
  long response_code = 0;
  client.Post(url, body, &response, &response_code);
}

}  // namespace

StatusReport::Dependencies::Dependencies()
    : proc_root("/proc"),
      resolv_conf("/etc/resolv.conf"),
      network_interfaces(&ListNetworkInterfaces),
      memory_figures(&CurrentMemoryFigures),
      process_metrics(&base::ProcessMetrics::CreateCurrentProcessMetrics),
      wall_clock_ms(&SystemWallClockMs) {}
StatusReport::Dependencies::Dependencies(Dependencies&& other) = default;
StatusReport::Dependencies& StatusReport::Dependencies::operator=(Dependencies&& other) =
    default;
StatusReport::Dependencies::~Dependencies() = default;

StatusReport::StatusReport() : StatusReport(Dependencies()) {}

// Reading the counters here gives the first report a starting point for the system-wide processor
// share.
StatusReport::StatusReport(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      previous_system_times_(ReadSystemTimes(dependencies_.proc_root)),
      sendlog_thread_("SendlogThread", this) {}

StatusReport::~StatusReport() {
  // The timer stops first so that no tick posts to a stopping thread. The thread must end here
  // because it holds this object as its delegate.
  timer_.Stop();
  sendlog_thread_.Stop();
}

bool StatusReport::Initialize() {
  process_metrics_ = dependencies_.process_metrics();
  os_version_ = GetOsVersionName();
  return true;
}

void StatusReport::Start() {
  DCHECK(thread_checker_.CalledOnValidThread());
  first_report_sent_ = false;
  // Waits for the thread of an earlier run, which Stop only asks to end.
  sendlog_thread_.Stop();
  if (!sendlog_thread_.StartWithOptions(
          base::Thread::Options(base::MessageLoop::TYPE_IO, dependencies_.sendlog_stack_size))) {
    LOG(INFO) << "Create Sendlog Thread Failed!";
    // A run started before must not tick on into a thread that is gone.
    timer_.Stop();
    return;
  }
  timer_.Start(FROM_HERE, base::TimeDelta::FromMicroseconds(kReportPeriodMicroseconds), this,
               &StatusReport::DoSendLog);
}

void StatusReport::Stop() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Does not wait, so slow uploads cannot hold up the main thread; the next Start or the
  // destructor joins the thread.
  sendlog_thread_.StopSoon();
  timer_.Stop();
}

void StatusReport::DoSendLog() {
  DCHECK(thread_checker_.CalledOnValidThread());
  BroadcastContext* context = GetBroadcastContext();
  const MediaControllor* controllor = context ? context->media_controllor() : nullptr;
  // Leaves first_report_sent_ alone, so the start report is made at the first tick that finds a
  // controller.
  if (!controllor) return;
  session_.room = controllor->room();
  session_.sc = controllor->cs_id();

  std::string body;
  std::string text;
  if (!first_report_sent_) {
    // Must come first: it fills session_ and sets protocol_, on which the report and the upload
    // path below depend.
    StartSession(*controllor);
    BuildSystemReport(*controllor, &body, &text);
    SendStatusText(text);
    first_report_sent_ = true;
    PostUpload(protocol_ == kRtpProtocol ? kRtpStartPath : kFlvStartPath, std::move(body));
  }

  // Runs on the first tick too, which therefore sends two texts and makes three uploads on the RTP
  // road, two otherwise. Later ticks send one text and make two uploads or one. The body was moved
  // from, so the builder must overwrite it, not append.
  BuildSendSpeedReport(*controllor, &body, &text);
  SendStatusText(text);
  if (protocol_ == kRtpProtocol) {
    PostUpload(kRtpReportPath, std::move(body));
    BuildEncoderParamsReport(*controllor, &body);
    PostUpload(kEncoderReportPath, std::move(body));
  } else {
    PostUpload(kFlvReportPath, std::move(body));
  }
}

void StatusReport::StartSession(const MediaControllor& controllor) {
  // Read once per run: a change of protocol, alias or stream while publishing shows only after the
  // next Start. Only room and sc are refreshed at each tick.
  session_.app_id = base::StringToIntDefault(controllor.app_id(), 0);
  protocol_ = controllor.protocol();
  session_.alias = controllor.alias();
  session_.stream_id = controllor.stream_id();
  session_.app_version = kAppVersion;
  session_.os_version = os_version_;
  const std::vector<NetworkInterface> interfaces = dependencies_.network_interfaces();
  session_.device_token = GetMacAddress(interfaces, ':');
  // Kept for every status text of the run. At this point device_id and session_id are not yet set
  // for this run.
  header_ = AppHeader(session_);
  session_.device_id = AliasPart(session_.alias) + "_" + GetMacAddress(interfaces, '_');
  // With the clock at 1700000000000 and the alias "abc" this gives "1700000000000_abc".
  session_.session_id =
      base::Int64ToString(dependencies_.wall_clock_ms()) + "_" + session_.alias;
}

void StatusReport::BuildSystemReport(const MediaControllor& controllor, std::string* body,
                                     std::string* text) {
  SystemFacts facts;
  facts.cpu_info = GetCpuInfo();
  facts.memory_info = GetMemoryInfo(dependencies_.memory_figures());
  facts.dns = GetDnsServers(dependencies_.resolv_conf);
  facts.camera_name = controllor.video_device_name();
  facts.logtime_ms = dependencies_.wall_clock_ms();
  WriteSystemReport(session_, facts, body, text);
}

void StatusReport::BuildSendSpeedReport(const MediaControllor& controllor, std::string* body,
                                        std::string* text) {
  SendSpeedFacts facts;
  // Without a prior Initialize there are no metrics, and the share is reported as zero.
  facts.app_cpu_usage = process_metrics_ ? process_metrics_->GetCPUUsage() : 0.0;
  const SystemTimes now = ReadSystemTimes(dependencies_.proc_root);
  // The share covers the time since the previous report. Start does not reset the counters, so the
  // first report of a later run also spans the pause before it.
  facts.all_cpu_usage = GetSystemCpuUsage(previous_system_times_, now);
  previous_system_times_ = now;
  facts.memory = GetMemoryUsage(dependencies_.memory_figures());
  if (media::MediaProvider* provider = controllor.media_provider()) {
    // The provider leaves both untouched while nothing is sent.
    facts.send_speed = provider->GetSendSpeed(&facts.send_list, &facts.send_status);
  }
  facts.logtime_ms = dependencies_.wall_clock_ms();
  WriteSendSpeedReport(session_, facts, body, text);
}

void StatusReport::BuildEncoderParamsReport(const MediaControllor& controllor,
                                            std::string* body) {
  EncoderFacts facts;
  // Without a provider the facts keep their initial values, and the report is still written.
  if (media::MediaProvider* provider = controllor.media_provider()) {
    facts.frame_rate = provider->GetFrameRate();
    facts.bit_rate = provider->GetBitrate();
  }
  WriteEncoderParamsReport(session_, facts, body);
}

void StatusReport::SendStatusText(const std::string& text) {
  // Without a channel the text is dropped, and the reports go on until stopped.
  SendToPlugin(new MSG_StatusReport(IPC::MSG_ROUTING_NONE, header_, text));
}

void StatusReport::PostUpload(const char* path, std::string body) {
  const std::string url = "http://" + StatisticsHost() + path;
  // Upload is a free function bound to values only, so the upload thread reads no member of this
  // object.
  sendlog_thread_.PostTask(
      FROM_HERE, base::Bind(&Upload, url, dependencies_.bypass_proxies, std::move(body)));
}

}  // namespace content
