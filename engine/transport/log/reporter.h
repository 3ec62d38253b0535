// The engine library's one background sender. Its thread POSTs the queued statistics reports
// one by one and, whenever the queue has been empty for a while, compresses the finished log
// files of the log directory and uploads them with HTTP PUT. Callers only queue; every network
// wait falls on the Reporter thread.
#ifndef ENGINE_TRANSPORT_LOG_REPORTER_H_
#define ENGINE_TRANSPORT_LOG_REPORTER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/log/reporter_clock.h"

namespace ostrel {

class CHttpClient;

// One queued request.
struct ReportItem {
  static constexpr int32_t kGet = 1;
  static constexpr int32_t kPost = 2;  // every report
  static constexpr int32_t kPut = 3;

  int32_t method = kPost;
  std::string url;   // the full request URL
  std::string path;  // empty for reports
  std::string body;
};

class Reporter {
 public:
  static constexpr size_t kWorkBufferSize = 4194304;
  // Beyond this many waiting items the oldest ones go.
  static constexpr size_t kMaxQueuedItems = 1000;
  static constexpr size_t kItemsDroppedWhenFull = 100;
  static constexpr int kHttpTimeoutSeconds = 3;
  static constexpr int kHttpRetryCount = 2;
  static constexpr int64_t kUploadRoundSpacingSeconds = 60;
  static constexpr int kSleepAfterItemMs = 1;
  static constexpr int kIdleSleepMs = 100;
  static constexpr int kSleepBeforeUploadMs = 2000;

  // A null clock means the system clock. The queue is empty and the URLs are the defaults:
  // "http://" + the statistics host of the deployment, and "/v1/upload_file".
  explicit Reporter(std::unique_ptr<ReporterClock> clock = nullptr);
  // Stops first.
  ~Reporter();

  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Starts the thread; once in the Reporter's life, and not after Stop.
  void Start();
  // From here on nothing more is sent: queued items are dropped, the thread is woken from any
  // wait and joined (a request already on the wire is finished first).
  void Stop();

  // Queues a POST of `body` to the base URL followed by the category's report path.
  void PostReport(int category, const std::string& body);
  // Appends under the queue mutex; beyond kMaxQueuedItems the kItemsDroppedWhenFull oldest
  // items are dropped.
  void Enqueue(std::shared_ptr<ReportItem> item);
  // Drops every queued item.
  void Clear();
  size_t QueuedCount() const;
  // A copy of the queue, oldest first.
  std::vector<std::shared_ptr<ReportItem>> QueuedItemsForTesting() const;

  void SetUrls(const std::string& base_url, const std::string& upload_path);
  std::string base_url() const;
  std::string upload_path() const;

  // PUTs a local file to the upload path (see CHttpClient::UploadFile); 0 on success.
  int UploadFile(const std::string& file_path, const std::string& device_id);

  // One log-upload round over the log directory: every finished log file is compressed and
  // sent, the files being written are left alone. Runs on the Reporter thread; tests may call
  // it directly on a Reporter that is not started.
  void UploadLogFiles();
  // Compresses (unless it already is) and sends one file of the log directory.
  void UploadLogFile(const std::string& file_name);

 private:
  void Run();
  void Send(const ReportItem& item);
  // Writes the whole of `source` gzip-compressed to `target`; true once every byte was written
  // and the compressed file closed cleanly. A partial target is removed.
  bool CompressFile(const std::string& source, const std::string& target);
  // Removes a file, logging when that fails.
  void RemoveFile(const std::string& path);
  // Sends the compressed file and removes it after success; kept for a later round otherwise.
  void SendCompressedFile(const std::string& path);
  bool stopping() const { return stopping_.load(); }

  const std::unique_ptr<ReporterClock> clock_;

  mutable std::mutex queue_mutex_;
  std::deque<std::shared_ptr<ReportItem>> queue_;  // guarded by queue_mutex_

  mutable std::mutex url_mutex_;
  std::string base_url_;     // guarded by url_mutex_
  std::string upload_path_;  // guarded by url_mutex_

  // Set by Stop; every send and every file step checks it first.
  std::atomic<bool> stopping_{false};

  // Held while the thread is started or joined.
  std::mutex lifecycle_mutex_;
  std::thread thread_;   // guarded by lifecycle_mutex_
  bool started_ = false;  // guarded by lifecycle_mutex_
  bool stopped_ = false;  // guarded by lifecycle_mutex_

  // Used only by the Reporter thread (or by a test caller of a Reporter that is not started).
  std::unique_ptr<char[]> work_buffer_;
  std::shared_ptr<CHttpClient> http_client_;
  int64_t last_upload_round_seconds_ = 0;
};

// Names of the log files of `directory` that the upload rounds consider (those containing
// "rtp_upload", "rtp_download" or "ostrtp"), sorted; empty when the directory cannot be
// written to.
std::vector<std::string> ListLogFiles(const std::string& directory);

// ---- The process-wide Reporter ----

// Called by the log module: after the log state is set up at library load, and before the log
// files close at unload.
void StartProcessReporter();
void StopProcessReporter();

// Queue a report on, or set the URLs of, the process-wide Reporter; with none running the
// report is dropped.
void PostProcessReport(int category, const std::string& body);
void SetProcessReporterUrls(const std::string& base_url, const std::string& upload_path);

// Stops and deletes the process-wide Reporter and puts `reporter` (possibly null) in its place.
void ReplaceProcessReporterForTesting(std::unique_ptr<Reporter> reporter);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_LOG_REPORTER_H_
