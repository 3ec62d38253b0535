#include "engine/transport/log/reporter.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/report.h"
#include "engine/transport/network/http_client.h"
#include "engine/transport/util/base_exception.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {

namespace {

// The Reporter's lines carry the tag "report".
constexpr char kReporterSource[] = "report.cc";

constexpr char kDefaultUploadPath[] = "/v1/upload_file";
// Longest directory probe path and longest log file path (without the NUL).
constexpr size_t kMaxProbePathLength = 127;
constexpr size_t kMaxLogFilePathLength = 1023;
// Longest name of a file being written that is compared.
constexpr size_t kMaxCurrentFileNameLength = 254;
// A device id of exactly this text switches the log upload off.
constexpr char kNoUploadDeviceId[] = "null";

#define REPORTER_LOG(level, ...)                                                  \
  do {                                                                            \
    if (static_cast<int>(::ostrel::LogGetLevel()) <= static_cast<int>(level))     \
      ::ostrel::LogPrintf(static_cast<int>(level), kReporterSource, __LINE__, __VA_ARGS__); \
  } while (0)

// Blocks, for the calling thread and for as long as it lives, every signal but those a fault
// raises on the faulting thread itself: a thread started meanwhile inherits that mask.
class ScopedHostSignalsBlocked {
 public:
  ScopedHostSignalsBlocked() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
      sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~ScopedHostSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  ScopedHostSignalsBlocked(const ScopedHostSignalsBlocked&) = delete;
  ScopedHostSignalsBlocked& operator=(const ScopedHostSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Creates and removes "test.test" in the directory. A probe path that would not fit is not
// tried: cut short it would name some other file, which the probe would replace and delete.
bool ProbeDirectory(const std::string& directory) {
  std::string probe = directory + "/test.test";
  if (probe.size() > kMaxProbePathLength) return false;
  std::FILE* file = std::fopen(probe.c_str(), "wb");
  if (file == nullptr) return false;
  std::fclose(file);
  std::remove(probe.c_str());
  return true;
}

}  // namespace

std::vector<std::string> ListLogFiles(const std::string& directory) {
  std::vector<std::string> names;
  if (!ProbeDirectory(directory)) {
    REPORTER_LOG(kLogErr, "not found path %s", directory.c_str());
    return names;
  }
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (!Contains(name, "rtp_upload") && !Contains(name, "rtp_download") &&
        !Contains(name, "ostrtp")) {
      continue;
    }
    // Only files: a folder of a matching name has nothing to compress.
    if (IsRegularFile(directory + "/" + name)) names.push_back(std::move(name));
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

Reporter::Reporter(std::unique_ptr<ReporterClock> clock)
    : clock_(clock != nullptr ? std::move(clock) : CreateSystemReporterClock()),
      base_url_("http://" + GetDeploymentSetting(DeploymentSetting::kStatsHost)),
      upload_path_(kDefaultUploadPath) {
  work_buffer_.reset(new (std::nothrow) char[kWorkBufferSize]);
  if (work_buffer_ == nullptr) REPORTER_LOG(kLogErr, "no enough memory!\n");
}

Reporter::~Reporter() {
  Stop();
  REPORTER_LOG(kLogInf, "~Reporter()");
}

void Reporter::Start() {
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (started_ || stopped_) return;
  started_ = true;
  // The library starts this thread as it loads, before the host's main can choose which of its
  // threads take the signals sent to the process; left open here, a signal the host waits for
  // (the service's SIGCONT, say) could be handed to this thread instead. Faults stay open, so a
  // crash on this thread still reaches the host's crash handler.
  ScopedHostSignalsBlocked host_signals;
  thread_ = std::thread(&Reporter::Run, this);
}

void Reporter::Stop() {
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (stopped_) return;
  stopped_ = true;
  REPORTER_LOG(kLogInf, "Reporter Stopping");
  stopping_.store(true);
  clock_->Wake();
  Clear();
  if (thread_.joinable()) thread_.join();
  work_buffer_.reset();
  REPORTER_LOG(kLogInf, "Reporter Stopped");
}

void Reporter::PostReport(int category, const std::string& body) {
  auto item = std::make_shared<ReportItem>();
  item->method = ReportItem::kPost;
  item->url = base_url() + GetReportPath(category);
  item->body = body;
  Enqueue(std::move(item));
}

void Reporter::Enqueue(std::shared_ptr<ReportItem> item) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.push_back(std::move(item));
  if (queue_.size() > kMaxQueuedItems) {
    queue_.erase(queue_.begin(), queue_.begin() + kItemsDroppedWhenFull);
  }
}

void Reporter::Clear() {
  REPORTER_LOG(kLogTrc, "Reporter Clear()");
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.clear();
}

size_t Reporter::QueuedCount() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return queue_.size();
}

std::vector<std::shared_ptr<ReportItem>> Reporter::QueuedItemsForTesting() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return std::vector<std::shared_ptr<ReportItem>>(queue_.begin(), queue_.end());
}

void Reporter::SetUrls(const std::string& base_url, const std::string& upload_path) {
  std::lock_guard<std::mutex> lock(url_mutex_);
  base_url_ = base_url;
  upload_path_ = upload_path;
}

std::string Reporter::base_url() const {
  std::lock_guard<std::mutex> lock(url_mutex_);
  return base_url_;
}

std::string Reporter::upload_path() const {
  std::lock_guard<std::mutex> lock(url_mutex_);
  return upload_path_;
}

void Reporter::Run() {
  while (!stopping()) {
    // The whole queue in one step, so the mutex is never held while sending.
    std::deque<std::shared_ptr<ReportItem>> items;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      items.swap(queue_);
    }
    if (!items.empty()) {
      for (const std::shared_ptr<ReportItem>& item : items) {
        if (stopping()) break;  // what is left is dropped
        Send(*item);
        clock_->Sleep(kSleepAfterItemMs);
      }
      continue;
    }
    if (clock_->NowSeconds() - last_upload_round_seconds_ > kUploadRoundSpacingSeconds) {
      if (!OstrelGetReportMultiTest()) UploadLogFiles();
      last_upload_round_seconds_ = clock_->NowSeconds();
    }
    clock_->Sleep(kIdleSleepMs);
  }
  REPORTER_LOG(kLogInf, "_report_loop exit");
}

void Reporter::Send(const ReportItem& item) {
  http_client_ = std::make_shared<CHttpClient>();
  http_client_->SetTimeout(kHttpTimeoutSeconds);
  std::string response;
  int http_status = 0;
  try {
    switch (item.method) {
      case ReportItem::kPost:
        http_client_->Post(item.url, item.body, &response, &http_status, kHttpRetryCount);
        break;
      case ReportItem::kGet:
        http_client_->Get(item.url, &response, &http_status, kHttpRetryCount);
        break;
      case ReportItem::kPut:
        http_client_->Put(item.url, item.body, &response, &http_status, kHttpRetryCount);
        break;
      default:
        break;
    }
  } catch (const BaseException& error) {
    REPORTER_LOG(kLogWrn, "%s", BlankUrlTokens(error.ToString()).c_str());
  }
}

int Reporter::UploadFile(const std::string& file_path, const std::string& device_id) {
  http_client_ = std::make_shared<CHttpClient>();
  http_client_->SetTimeout(kHttpTimeoutSeconds);
  try {
    return http_client_->UploadFile(base_url(), upload_path(), file_path, device_id);
  } catch (const BaseException& error) {
    REPORTER_LOG(kLogWrn, "%s", BlankUrlTokens(error.ToString()).c_str());
    return -1;
  }
}

void Reporter::UploadLogFiles() {
  clock_->Sleep(kSleepBeforeUploadMs);
  if (stopping() || OstrelGetReportMultiTest()) return;
  std::string directory = CopyLogFilePath();
  if (directory.empty() || GetDeviceId() == kNoUploadDeviceId) return;

  std::vector<std::string> names = ListLogFiles(directory);
  REPORTER_LOG(kLogTrc, "logpath  %s", directory.c_str());
  std::string current_main = GetCurrentMainLogFileName().substr(0, kMaxCurrentFileNameLength);
  std::string current_trace =
      GetCurrentTraceLogFileName().substr(0, kMaxCurrentFileNameLength);

  for (const std::string& name : names) {
    if (stopping()) return;
    // The two files being written stay, and so do their compressed names.
    if (Contains(name, current_main) || Contains(name, current_trace)) continue;
    UploadLogFile(name);
    REPORTER_LOG(kLogTrc, "%s", (directory + "/" + name).c_str());
  }
}

void Reporter::UploadLogFile(const std::string& file_name) {
  std::string path = CopyLogFilePath() + "/" + file_name;
  if (path.size() > kMaxLogFilePathLength) {
    // Cut short, the path would name some other file.
    REPORTER_LOG(kLogWrn, "cant open file %s", path.c_str());
    return;
  }
  if (Contains(path, ".gz")) {
    // Compressed in an earlier round whose upload failed.
    SendCompressedFile(path);
    return;
  }
  if (work_buffer_ == nullptr) return;
  std::string compressed_path = path + ".gz";
  if (!CompressFile(path, compressed_path)) return;
  // The source goes only once its compressed copy is complete on disk.
  RemoveFile(path);
  SendCompressedFile(compressed_path);
}

bool Reporter::CompressFile(const std::string& source, const std::string& target) {
  std::FILE* input = std::fopen(source.c_str(), "rb");
  if (input == nullptr) {
    REPORTER_LOG(kLogWrn, "cant open file %s", source.c_str());
    return false;
  }
  gzFile output = gzopen(target.c_str(), "wb");
  bool written = output != nullptr;
  while (written) {
    size_t count = std::fread(work_buffer_.get(), 1, kWorkBufferSize, input);
    if (count > 0) {
      written = gzwrite(output, work_buffer_.get(), static_cast<unsigned>(count)) ==
                static_cast<int>(count);
    }
    if (count < kWorkBufferSize) {
      written = written && std::ferror(input) == 0;
      break;
    }
  }
  std::fclose(input);
  if (output != nullptr && gzclose(output) != Z_OK) written = false;
  if (!written) {
    REPORTER_LOG(kLogErr, "compress log file %s failed", source.c_str());
    unlink(target.c_str());  // a partial file only, never a folder of that name
  }
  return written;
}

void Reporter::RemoveFile(const std::string& path) {
  if (std::remove(path.c_str()) != 0) REPORTER_LOG(kLogErr, "remove file %s failed", path.c_str());
}

void Reporter::SendCompressedFile(const std::string& path) {
  if (stopping()) return;  // kept for the next run
  if (UploadFile(path, GetDeviceId()) == 0) {
    RemoveFile(path);
  } else {
    REPORTER_LOG(kLogErr, "upload log file %s failed", path.c_str());
  }
}

// ---- The process-wide Reporter ----

namespace {

// Both constant-initialised and trivially destructible: the log module starts and stops the
// Reporter from its own static constructor and destructor, whatever the order of the others.
std::mutex g_process_reporter_mutex;
Reporter* g_process_reporter = nullptr;  // guarded by g_process_reporter_mutex

Reporter* TakeProcessReporter() {
  std::lock_guard<std::mutex> lock(g_process_reporter_mutex);
  return std::exchange(g_process_reporter, nullptr);
}

}  // namespace

void StartProcessReporter() {
  std::lock_guard<std::mutex> lock(g_process_reporter_mutex);
  if (g_process_reporter != nullptr) return;
  g_process_reporter = new Reporter();
  g_process_reporter->Start();
}

void StopProcessReporter() {
  // Stopped outside the lock: reporting threads must not wait for the join.
  Reporter* reporter = TakeProcessReporter();
  delete reporter;
}

void PostProcessReport(int category, const std::string& body) {
  std::lock_guard<std::mutex> lock(g_process_reporter_mutex);
  if (g_process_reporter != nullptr) g_process_reporter->PostReport(category, body);
}

void SetProcessReporterUrls(const std::string& base_url, const std::string& upload_path) {
  std::lock_guard<std::mutex> lock(g_process_reporter_mutex);
  if (g_process_reporter != nullptr) g_process_reporter->SetUrls(base_url, upload_path);
}

void ReplaceProcessReporterForTesting(std::unique_ptr<Reporter> reporter) {
  delete TakeProcessReporter();
  std::lock_guard<std::mutex> lock(g_process_reporter_mutex);
  g_process_reporter = reporter.release();
}

}  // namespace ostrel
