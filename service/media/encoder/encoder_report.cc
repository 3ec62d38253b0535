/*
 * Builds event records and hands them to the report library, with kind and code filled in one
 * place for both roads.
 */
#include "service/media/encoder/encoder_report.h"

#include "platform/report/report_api.h"

namespace media {

namespace {

constexpr int32_t kKindEvent = 3;

ReportInfo EventRecord(int32_t code) {
  ReportInfo info;
  info.kind = kKindEvent;
  info.code = code;
  return info;
}

}  // namespace

void ReportEncoderEvent(int32_t code) {
  DURavozu::Report(EventRecord(code), true);
}

void ReportRtpEncoderEvent(int32_t code) {
  ReportInfo info = EventRecord(code);
  // Codes 10 and 12 occur on both roads, so this entry tells them apart.
  info.texts[0].flag = true;
  info.texts[0].group = strErrorInfo;
  info.texts[0].key = "protocol";
  info.texts[0].value = "rtp";
  DURavozu::Report(info, true);
}

}  // namespace media
