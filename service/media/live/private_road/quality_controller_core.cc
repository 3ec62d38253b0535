/*
 * Reduces the sampled seconds to a count of good ones, then picks a drop level from that count,
 * the queued span and, for long queues, the run of bad decisions and the send rate. Decide
 * consumes the samples, while the run of bad decisions carries over to later calls.
 */
#include "service/media/live/private_road/quality_controller_core.h"

#include <numeric>
#include <sstream>

namespace media {

namespace {

constexpr int32_t kFullGood = 3;
constexpr int64_t kLongSpanMs = 15000;
constexpr int64_t kShortSpanMs = 5000;
constexpr int32_t kDropP = 1;
constexpr int32_t kKeyFramesOnly = 100;

template <typename Value>
std::string Line(const char* head, int64_t span, const char* label, Value value) {
  std::ostringstream line;
  line << head << span << " " << label << value;
  return line.str();
}

}  // namespace

void QualityControllerCore::OnSecond(float send_rate, float encode_rate) {
  good_seconds_.push_back(send_rate >= encode_rate ? 1 : 0);
}

QualityControllerCore::Decision QualityControllerCore::Decide(int64_t queued_span_ms,
                                                              float send_rate) {
  const int32_t good = std::accumulate(good_seconds_.begin(), good_seconds_.end(), 0);
  // Updated before the span is looked at, so a bad decision counts even when the queue is short
  // and the level stays 0.
  if (good_seconds_.empty() || good < kFullGood) {
    ++terrible_count_;
  } else {
    terrible_count_ = 0;
  }
  good_seconds_.clear();

  Decision decision;
  decision.good = good;
  const int64_t span = queued_span_ms;
  // Exactly 5000 ms still drops nothing; 5001 ms is the first span that can.
  if (span < 0 || span <= kShortSpanMs) return decision;
  if (good == kFullGood) {
    decision.level = span >= kLongSpanMs ? kDropP : 2;
    decision.log = Line("PPP:", span, "drop P:", span >= kLongSpanMs ? 100 : 50);
    return decision;
  }
  // Two good seconds at 6000 ms give level 3 and log 33, from the integer division 100 / 3.
  if (span < kLongSpanMs) {
    decision.level = good + 1;
    decision.log = Line("PPP:", span, "drop P:", 100 / (good + 1));
  } else if (terrible_count_ >= 3) {
    decision.level = kKeyFramesOnly;
    decision.log = Line("III:", span, "terrible_count:", terrible_count_);
  } else if (send_rate < kTerribleSendSpeed) {
    decision.level = kKeyFramesOnly;
    decision.log = Line("III:", span, "kTerribleSendSpeed:", send_rate);
  } else {
    decision.level = kDropP;
    decision.log = Line("PPP:", span, "drop P:", 100);
  }
  return decision;
}

}  // namespace media
