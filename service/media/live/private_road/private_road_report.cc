/*
 * Turns failures of the private road into records for the report library. Each public function
 * starts from EventRecord, which sets the kind, the event code and one integer, then adds its
 * texts through AddText and hands the record to DURavozu::Report.
 */
#include "service/media/live/private_road/private_road_report.h"

#include "platform/report/report_api.h"

namespace media {

namespace {

constexpr int32_t kKindEvent = 3;

// Takes entry 0 of the integers; the callers differ only in its key, "code" or "result".
ReportInfo EventRecord(int32_t event, const char* int_key, int32_t value) {
  ReportInfo info;
  info.kind = kKindEvent;
  info.code = event;
  info.ints[0].flag = true;
  info.ints[0].group = strErrorInfo;
  info.ints[0].key = int_key;
  info.ints[0].value = value;
  return info;
}

// Fills the next free text entry.
void AddText(ReportInfo* info, const char* key, const std::string& value) {
  // The first unflagged entry is taken, so texts stand in the order they were added; when no entry
  // is free, the text is left out.
  for (ReportTextEntry& entry : info->texts) {
    if (entry.flag) continue;
    entry.flag = true;
    entry.group = strErrorInfo;
    entry.key = key;
    entry.value = value;
    return;
  }
}

}  // namespace

void ReportDispatchFailure(int32_t event, int status_code, const std::string& blanked_body) {
  ReportInfo info = EventRecord(event, "code", status_code);
  AddText(&info, "response", blanked_body);
  DURavozu::Report(info, true);
}

void ReportStreamRefused(int32_t event, int32_t state, const std::string* received_id,
                         const std::string* local_id) {
  ReportInfo info = EventRecord(event, "result", state);
  // A null pointer means the id is not reported, and it leaves no gap: a local id alone takes the
  // next free entry.
  if (received_id) AddText(&info, "streamid", *received_id);
  if (local_id) AddText(&info, "localstreamid", *local_id);
  DURavozu::Report(info, true);
}

void ReportTransportError(int32_t event, int32_t net_error,
                          const std::optional<std::string>& peer_address,
                          const std::optional<std::string>& local_address) {
  ReportInfo info = EventRecord(event, "result", net_error);
  if (peer_address) AddText(&info, "peeraddr", *peer_address);
  if (local_address) AddText(&info, "localaddr", *local_address);
  DURavozu::Report(info, true);
}

}  // namespace media
