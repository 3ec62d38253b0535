// The play facade's report entry points: the host's and the outside engine's milestones and
// events, handed to the session's reports with the session as it is at that moment.
#include <array>
#include <string>
#include <utility>

#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/download/rtp_download_schedule.h"
#include "engine/sessions/ostrel/rtp_download.h"

namespace ostrel {

void RTPDownload::SendReportCindral(const char* json, const char* category, void* user) {
  if (user == nullptr || json == nullptr)
    return;
  auto* self = static_cast<RTPDownload*>(user);
  if (self->stopped_ || self->download_ == nullptr)
    return;
  RTPDownloadInternal* session = self->download_;
  session->report()->SendReportCindral(session->ReportContext(),
                                       category != nullptr ? category : "", json);
}

void RTPDownload::SendTimeCost(uint64_t start_ms) {
  // Only the live-API schedule measures its play-list request; without one the report leaves
  // that milestone out.
  RequestTiming play_list;
  if (auto* schedule = dynamic_cast<RTPDownloadSchedule*>(download_->schedule()))
    play_list = schedule->play_list_timing();
  download_->report()->SendTimeCost(download_->ReportContext(), start_ms, play_list);
}

void RTPDownload::SendAppTimeCost(std::string t0, std::string t1, std::string t2,
                                  std::string t3, std::string t4, std::string t5,
                                  std::string t6, std::string t7, std::string t8,
                                  std::string t9, std::string t10, std::string t11,
                                  std::string t12, std::string t13) {
  const std::array<std::string, 14> t = {
      std::move(t0), std::move(t1), std::move(t2),  std::move(t3),  std::move(t4),
      std::move(t5), std::move(t6), std::move(t7),  std::move(t8),  std::move(t9),
      std::move(t10), std::move(t11), std::move(t12), std::move(t13)};
  download_->report()->SendAppTimeCost(download_->ReportContext(), t);
}

void RTPDownload::rtcSendAppEvent(const char* /*x*/, const char* /*y*/, const char* /*z*/,
                                  int event_id, const char* triggered) {
  download_->report()->SendAppEvent(download_->ReportContext(), event_id,
                                    triggered != nullptr ? triggered : "");
}

void RTPDownload::SaveWholeTimeCost(uint64_t start_ms) {
  download_->report()->SaveWholeTimeCost(start_ms);
}

}  // namespace ostrel
