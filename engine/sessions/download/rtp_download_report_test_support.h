// Test-only: sends the engine's reports to the loopback HTTP peer with a real, started
// Reporter, and reads back what arrived there, decoded by python3 (urllib.parse.parse_qs and
// json), so the verdict on what went over the wire does not come from our own decoder.
#ifndef ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_TEST_SUPPORT_H_
#define ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_TEST_SUPPORT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sessions/upload/rtp_upload_report_test_support.h"
#include "engine/transport/log/report.h"
#include "engine/transport/log/reporter.h"
#include "engine/transport/log/reporter_clock.h"
#include "engine/transport/util/time_utils.h"
#include "gtest/gtest.h"
#include "json/value.h"
#include "testing/http_peer/http_peer_client.h"

namespace ostrel {
namespace download_testing {

inline constexpr char kReportPathPrefix[] = "/v1/log/sdk/";
inline constexpr char kDownloadEventPath[] = "/v1/log/sdk/download/rtp/event";

// Real sleeps, which Stop cuts short, and a wall clock that stands at 0, so that no log-upload
// round ever starts: the test process's log folder is left alone.
class NoUploadReporterClock : public ReporterClock {
 public:
  NoUploadReporterClock() : system_(CreateSystemReporterClock()) {}
  int64_t NowSeconds() override { return 0; }
  void Sleep(int milliseconds) override { system_->Sleep(milliseconds); }
  void Wake() override { system_->Wake(); }

 private:
  const std::unique_ptr<ReporterClock> system_;
};

struct ArrivedReport {
  std::string path;
  Json::Value body;  // decoded by python3
};

// While it lives, the process-wide Reporter POSTs every report to `peer`, which answers 200.
class PeerReportSink {
 public:
  explicit PeerReportSink(sorvetil::http_peer::HttpPeer* peer) : peer_(peer) {
    ResetReportStateForTesting();
    EXPECT_TRUE(peer_->SetDefault(sorvetil::http_peer::kReportRoute,
                                  sorvetil::http_peer::Answer::Status(200, "{}")));
    auto reporter = std::make_unique<Reporter>(std::make_unique<NoUploadReporterClock>());
    reporter->SetUrls(peer_->Url(), "/v1/upload_file");
    reporter->Start();
    ReplaceProcessReporterForTesting(std::move(reporter));
  }
  ~PeerReportSink() {
    ReplaceProcessReporterForTesting(nullptr);
    ResetReportStateForTesting();
  }
  PeerReportSink(const PeerReportSink&) = delete;
  PeerReportSink& operator=(const PeerReportSink&) = delete;

  // The reports that arrived since the last call, waiting (bounded) until `count` are there.
  // Reports are sent one by one in the order they were made.
  std::vector<ArrivedReport> Take(size_t count) {
    std::vector<ArrivedReport> reports;
    std::vector<std::string> bodies;
    for (int round = 0; round < 200 && reports.size() < count; ++round) {
      auto requests = peer_->Requests(seen_, 1, 100);
      if (!requests.has_value()) break;
      for (const auto& request : *requests) {
        seen_ = request.seq;
        if (request.path.rfind(kReportPathPrefix, 0) != 0) continue;
        reports.push_back(ArrivedReport{request.path, Json::Value()});
        bodies.push_back(request.body);
      }
    }
    EXPECT_EQ(reports.size(), count) << "reports that arrived at the peer";
    if (bodies.empty()) return reports;
    Json::Value decoded = upload_testing::DecodeWithPython("form", bodies);
    EXPECT_TRUE(decoded.isArray()) << "python3 could not decode the report bodies";
    for (Json::ArrayIndex i = 0; decoded.isArray() && i < decoded.size(); ++i) {
      reports[i].body = decoded[i];
    }
    return reports;
  }

  // The one report that arrives next.
  ArrivedReport TakeOne() {
    std::vector<ArrivedReport> reports = Take(1);
    return reports.empty() ? ArrivedReport{} : reports.front();
  }

  // Every report that arrived so far (none waited for); for checking that nothing was sent.
  // A report made before is on the wire within a few milliseconds; `settle_ms` bounds the
  // wait for a stray one.
  size_t CountArrived(int settle_ms = 300) {
    auto requests = peer_->Requests(seen_, 1, settle_ms);
    size_t count = 0;
    if (!requests.has_value()) return count;
    for (const auto& request : *requests) {
      if (request.path.rfind(kReportPathPrefix, 0) == 0) ++count;
    }
    return count;
  }

 private:
  sorvetil::http_peer::HttpPeer* const peer_;
  int seen_ = 0;
};

// A percent-encoded text decoded by python3 (parse_qs of "v=" + text).
inline std::string PercentDecodedByPython(const std::string& text) {
  Json::Value decoded = upload_testing::DecodeWithPython("query", {"v=" + text});
  if (!decoded.isArray() || decoded.size() != 1 || !decoded[0]["v"].isArray()) return "<failed>";
  return decoded[0]["v"][0].asString();
}

}  // namespace download_testing
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_TEST_SUPPORT_H_
