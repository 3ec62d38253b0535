// The time-cost and application reports of RTPDownloadReport.
#include <memory>
#include <string>

#include "engine/sessions/download/rtp_download_report.h"
#include "engine/sessions/download/rtp_download_report_members.h"
#include "engine/sessions/upload/rtp_upload_report.h"
#include "engine/transport/avformat/sdp_text_reader.h"
#include "engine/transport/log/report.h"
#include "json/reader.h"

namespace ostrel {

namespace {

using download_report::kPayloadType;
using download_report::MillisecondsText;
using download_report::SetIdentity;
using download_report::Signed;
using download_report::Unsigned;

// The name from the caller is appended to this prefix, and the 36 characters here count toward
// kMaxCindralEventLength when the text is cut.
constexpr char kCindralEventPrefix[] = "ReportCategorySDKDownloadRTPCindral_";

// The session states in which the outside engine's reports are not sent: not yet playing,
// requesting the SDP, or waiting to reconnect.
bool IsCindralQuietState(int state) {
  // A number not listed here lets the report through, so a new state that should hold these
  // reports back has to be added to this line.
  return state == 1 || state == 4 || state == 6 || state == 7 || state == 15;
}

// The SDP-request, first-packet and first-frame milestones, as both time-cost reports carry
// them.
void AddMilestones(const DownloadTimeCost& record, Json::Value* object) {
  (*object)["elapse_requestsdp"] = Signed(record.elapse_requestsdp);
  (*object)["timestamp_requestsdp"] = MillisecondsText(record.timestamp_requestsdp);
  (*object)["elapse_receivertp"] = Signed(record.elapse_receivertp);
  (*object)["timestamp_receivertp"] = MillisecondsText(record.timestamp_receivertp);
  (*object)["elapse_decodertp"] = Signed(record.elapse_decodertp);
  (*object)["timestamp_decodertp"] = MillisecondsText(record.timestamp_decodertp);
}

// The leading decimal integer of a host's text, 0 without digits, kept within the int range.
Json::Value LeadingInteger(const std::string& text) {
  // Only the digits at the start count: " 250ms" gives 250, "-12" gives -12, "abc" gives 0 and
  // "99999999999" stops at 2147483647.
  return Signed(avformat::ReadNumber<int32_t>(text));
}

}  // namespace

// Measures from request_sdp_time, so the SDP report has to come first for the figure to mean
// anything. The new receive_rtp_time becomes the base for SendFirstFrameReport. With the SDP
// report at 0 ms and this call at 300 ms, "elapse" is 300.
void RTPDownloadReport::SendFirstPacketReport(const DownloadReportContext& context) {
  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["payload_type"] = kPayloadType;
  {
    // The lock covers the reading and writing of time_cost_ and ends with this block, so the send
    // below runs without mutex_ held.
    std::lock_guard<std::mutex> lock(mutex_);
    const TimeOfDay now = Now();
    const int64_t elapse = ElapsedMs(time_cost_.request_sdp_time, now);
    body["elapse"] = Unsigned(static_cast<uint32_t>(elapse));
    // One clock reading serves the elapse, the base of the next milestone and the timestamp, so
    // the three agree to the millisecond.
    time_cost_.receive_rtp_time = now;
    time_cost_.elapse_receivertp = static_cast<int32_t>(elapse);
    time_cost_.timestamp_receivertp = static_cast<uint64_t>(WallTimeMs(now));
  }
  OstrelSendReport(kFirstPacketCategory, nullptr, nullptr, &body, nullptr);
}

// Second link of the chain: "elapse" runs from the first packet, not from the SDP request. A
// packet at 300 ms and a frame at 750 ms give 450. No base time is stored here, since no later
// milestone measures from the first frame.
void RTPDownloadReport::SendFirstFrameReport(const DownloadReportContext& context) {
  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["payload_type"] = kPayloadType;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const TimeOfDay now = Now();
    const int64_t elapse = ElapsedMs(time_cost_.receive_rtp_time, now);
    body["elapse"] = Unsigned(static_cast<uint32_t>(elapse));
    time_cost_.elapse_decodertp = static_cast<int32_t>(elapse);
    time_cost_.timestamp_decodertp = static_cast<uint64_t>(WallTimeMs(now));
  }
  OstrelSendReport(kFirstFrameCategory, nullptr, nullptr, &body, nullptr);
}

// Fixes the whole time at the moment of this call, for SendAppTimeCost to read later. SendTimeCost
// does not use it and works out its own figure.
void RTPDownloadReport::SaveWholeTimeCost(uint64_t start_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t now_ms = static_cast<uint64_t>(WallTimeMs(Now()));
  time_cost_.whole_start = start_ms;
  // The difference cut to 32 bits, as the record has always held it.
  time_cost_.elapse_whole = static_cast<int32_t>(static_cast<uint32_t>(now_ms - start_ms));
}

void RTPDownloadReport::SendTimeCost(const DownloadReportContext& context, uint64_t start_ms,
                                     const RequestTiming& play_list_timing) {
  // A copy of the record, so the milestones are written from one snapshot even if another one is
  // reached while the JSON is built.
  const DownloadTimeCost record = GetTimeCost();
  const uint64_t now_ms = static_cast<uint64_t>(WallTimeMs(Now()));

  Json::Value times(Json::objectValue);
  // Runs up to this call and is not stored in the record: a start 1000 ms before the base time and
  // a call 800 ms after it give 1800.
  times["elapse_whole"] = Unsigned(now_ms - start_ms);
  // Left out while no play-list request has completed (scheduling off, or not yet answered).
  if (play_list_timing.done_ms != 0) {
    times["elapse_getplaylist"] = Signed(play_list_timing.elapse_ms);
    times["timestamp_getplaylist"] =
        MillisecondsText(static_cast<uint64_t>(play_list_timing.done_ms));
  }
  AddMilestones(record, &times);

  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["payload_type"] = kPayloadType;
  body["sdkdecodertptime"] = times;
  OstrelSendReport(kTimeCostCategory, nullptr, nullptr, &body, nullptr);
}

// The array is read by position: t[3] to t[8] are timestamps passed on as the host's own text, and
// t[9] to t[13] are durations turned into integers. The first three entries are not used, so
// moving an entry silently changes which member it fills.
void RTPDownloadReport::SendAppTimeCost(const DownloadReportContext& context,
                                        const std::array<std::string, 14>& t) {
  Json::Value app_time(Json::objectValue);
  app_time["timestamp_get_mic_info"] = t[3];
  app_time["timestamp_get_mic_info_ok"] = t[4];
  app_time["timestamp_get_playlist"] = t[5];
  app_time["timestamp_get_playlist_ok"] = t[6];
  app_time["timestamp_prepare_to_play"] = t[7];
  app_time["timestamp_first_frame"] = t[8];
  app_time["elapse_whole1"] = LeadingInteger(t[9]);
  app_time["elapse_get_mic_info_ok1"] = LeadingInteger(t[10]);
  app_time["elapse_get_playlist_ok1"] = LeadingInteger(t[11]);
  app_time["elapse_prepare_to_play1"] = LeadingInteger(t[12]);
  app_time["elapse_first_frame1"] = LeadingInteger(t[13]);

  const DownloadTimeCost record = GetTimeCost();
  Json::Value sdk_time(Json::objectValue);
  // Taken from the record, so SaveWholeTimeCost has to run before this report; until then the
  // member is -1.
  sdk_time["elapse_whole"] = Signed(record.elapse_whole);
  AddMilestones(record, &sdk_time);

  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["apptime"] = app_time;
  body["decodertptime"] = sdk_time;
  OstrelSendReport(kAppTimeCostCategory, nullptr, nullptr, &body, nullptr);
}

void RTPDownloadReport::SendAppEvent(const DownloadReportContext& context, int event_id,
                                     const std::string& triggered) {
  static const char* const kEventNames[] = {"EnterBackGround", "EnterForeGround", "ScreenLocked",
                                            "ScreenUnLocked"};
  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  // Ids start at 1 and the array at 0, so id 3 picks index 2, "ScreenLocked". Another id leaves
  // "eventId" out and the report still goes. The upper bound has to grow together with
  // kEventNames.
  if (event_id >= 1 && event_id <= 4) body["eventId"] = kEventNames[event_id - 1];
  body["eventId_triggered"] = triggered;
  OstrelSendReport(kAppEventCategory, nullptr, nullptr, &body, nullptr);
}

void RTPDownloadReport::SendReportCindral(const DownloadReportContext& context,
                                          const std::string& name, const std::string& json) {
  if (IsCindralQuietState(context.state) || json.empty()) return;

  // Whatever the reader took is sent, even from a text that breaks off after a good start;
  // only a text that yields no value at all (or the literal null) sends nothing.
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  // The result of parse is not consulted; the value left in parsed decides. The broken text
  // {"a":1,"b": still goes out as {"a":1,"b":null}.
  reader->parse(json.data(), json.data() + json.size(), &parsed, &errors);
  if (parsed.isNull()) return;

  std::string event = kCindralEventPrefix + name;
  // Cut before the event is used, so the body and the argument of the send carry the same
  // shortened text.
  if (event.size() > kMaxCindralEventLength) event.resize(kMaxCindralEventLength);

  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["payload_type"] = kPayloadType;
  body["transprotocol"] = UploadTransProtocolText(context.protocol);
  body["cindral"] = parsed;
  body["event"] = event;
  body["direction"] = "download";
  OstrelSendReport(kCindralCategory, "download", event.c_str(), &body, nullptr);
}

}  // namespace ostrel
