// The status reporter: while the page publishes, every 5 seconds it sends a status text to the
// plug-in (MSG_StatusReport, the page's status event) and posts statistics to the statistics
// service. The first report of a run describes the machine (processor, memory, DNS servers,
// camera); every report describes the load and the sending speed; on the RTP road each report
// is followed by one of the encoder's settings. The media controller starts it when publishing
// starts and stops it when publishing stops.
//
// Reports are built on the main thread from the media controller's state (reached through the
// broadcast context) and the media provider's figures; each upload carries its own copy of its
// body to the thread "SendlogThread", where one HttpPostClient posts it with time-outs of one
// second and its answer is ignored. Stopping lets the uploads already queued finish there.
#ifndef SERVICE_CONTENT_STATUS_REPORT_H_
#define SERVICE_CONTENT_STATUS_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/threading/thread_checker.h"
#include "base/timer/timer.h"
#include "service/base_additions/thread_ex.h"
#include "service/content/status_report_texts.h"
#include "service/content/system_information.h"

namespace base {
class ProcessMetrics;
}  // namespace base

namespace content {

class MediaControllor;

class StatusReport final : public base::ThreadEx::Delegate {
 public:
  static constexpr int64_t kReportPeriodMicroseconds = 5 * 1000 * 1000;
  static constexpr long kUploadTimeoutSeconds = 1;
  static constexpr char kAppVersion[] = "6.0.0.1";

  static constexpr char kFlvStartPath[] = "/v1/log/app/upload/flv/start";
  static constexpr char kFlvReportPath[] = "/v1/log/app/upload/flv/report";
  static constexpr char kRtpStartPath[] = "/v1/log/app/upload/rtp/start";
  static constexpr char kRtpReportPath[] = "/v1/log/app/upload/rtp/report";
  static constexpr char kEncoderReportPath[] = "/v1/log/sdk/upload/rtp/windows_encoder";

  // Where the reports learn about the machine; the defaults are this machine's.
  struct Dependencies {
    Dependencies();
    Dependencies(Dependencies&& other);
    Dependencies& operator=(Dependencies&& other);
    ~Dependencies();

    // Holds "stat".
    base::FilePath proc_root;
    base::FilePath resolv_conf;
    std::function<std::vector<NetworkInterface>()> network_interfaces;
    std::function<MemoryFigures()> memory_figures;
    // The own process's processor share.
    std::function<std::unique_ptr<base::ProcessMetrics>()> process_metrics;
    // Milliseconds since 1970 (UTC).
    std::function<int64_t()> wall_clock_ms;
    // Of "SendlogThread"; 0 for the system's default.
    size_t sendlog_stack_size = 0;
    // Uploads ignore proxies named by the environment (tests on loopback).
    bool bypass_proxies = false;
  };

  StatusReport();
  explicit StatusReport(Dependencies dependencies);
  // Stops "SendlogThread" and waits for it.
  ~StatusReport();
  StatusReport(const StatusReport&) = delete;
  StatusReport& operator=(const StatusReport&) = delete;

  // Makes the process metrics and sets the OS version text; always true.
  bool Initialize();

  // Main thread. Begins a run: stops "SendlogThread" if it runs (waiting for it), starts it
  // anew and reports every 5 s from now. When the thread cannot start, logs
  // "Create Sendlog Thread Failed!" and reports nothing.
  void Start();
  // Stops the reports; uploads already queued still run.
  void Stop();

  // One report, as the timer makes it.
  void DoSendLog();

  bool IsRunning() const { return timer_.IsRunning(); }
  // The run's session; set at its first report.
  const ReportSession& session() const { return session_; }

 private:
  // base::ThreadEx::Delegate: the uploads need nothing set up on their thread.
  void OnInit(base::ThreadEx*) override {}
  void OnCleanUp(base::ThreadEx*) override {}

  void StartSession(const MediaControllor& controllor);
  void BuildSystemReport(const MediaControllor& controllor, std::string* body,
                         std::string* text);
  void BuildSendSpeedReport(const MediaControllor& controllor, std::string* body,
                            std::string* text);
  void BuildEncoderParamsReport(const MediaControllor& controllor, std::string* body);
  void SendStatusText(const std::string& text);
  // Hands the body to "SendlogThread" for the statistics host's `path`.
  void PostUpload(const char* path, std::string body);

  Dependencies dependencies_;
  base::ThreadChecker thread_checker_;

  bool first_report_sent_ = false;
  base::RepeatingTimer<StatusReport> timer_;
  std::unique_ptr<base::ProcessMetrics> process_metrics_;
  std::string os_version_;
  std::string header_;
  ReportSession session_;
  int32_t protocol_ = 0;
  SystemTimes previous_system_times_;
  base::ThreadEx sendlog_thread_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_STATUS_REPORT_H_
