#include "service/media/capture/video_capability_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/logging.h"

namespace media {

namespace {

constexpr int kDefaultFrameRate = 15;
// Aspect differences closer than this keep the camera's order.
constexpr float kAspectTolerance = 0.000001f;
// Aspect differences further than this from the best one are not considered.
constexpr float kAspectSpread = 0.15f;

struct Difference {
  const VideoCapability* capability;
  size_t position;  // in the camera's list
  float aspect;
  int64_t height;
  int64_t width;
  int64_t slack_above;  // maximum interval - requested interval
  int64_t slack_below;  // requested interval - minimum interval
};

// Device intervals may be anything; the slack saturates instead of overflowing.
int64_t SaturatingSubtract(int64_t a, int64_t b) {
  int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// A stable insertion sort that needs nothing of `before` but to be a predicate: the aspect
// comparison with its tolerance is not a strict weak order, which std::stable_sort requires.
template <class Before>
void StableSort(std::vector<Difference>* records, Before before) {
  for (size_t i = 1; i < records->size(); ++i) {
    for (size_t j = i; j > 0 && before((*records)[j], (*records)[j - 1]); --j)
      std::swap((*records)[j], (*records)[j - 1]);
  }
}

// The size steps: sorted by the distance, only the records at the first one's signed
// difference stay.
template <class Key>
void KeepClosest(std::vector<Difference>* records, Key key) {
  StableSort(records, [&](const Difference& a, const Difference& b) {
    return std::llabs(key(a)) < std::llabs(key(b));
  });
  const int64_t first = key(records->front());
  std::erase_if(*records, [&](const Difference& d) { return key(d) != first; });
}

// The frame-rate steps: sorted by the slack, records with a negative slack go, and of the
// others only those with the first one's slack stay. When none stays, `fallback` gets the
// last record removed (the one that comes closest to holding the rate).
template <class Slack>
void KeepFirstNonNegative(std::vector<Difference>* records, Slack slack,
                          const VideoCapability** fallback) {
  StableSort(records, [&](const Difference& a, const Difference& b) { return slack(a) < slack(b); });
  std::vector<Difference> kept;
  for (const Difference& record : *records) {
    if (slack(record) >= 0 && (kept.empty() || slack(record) == slack(kept.front())))
      kept.push_back(record);
    else
      *fallback = record.capability;
  }
  records->swap(kept);
}

// 10^7 / interval, or the requested rate when a device's interval cannot make one.
int RateOf(int64_t interval, int requested) {
  if (interval <= 0) return requested;
  return static_cast<int>(std::min<int64_t>(kIntervalUnitsPerSecond / interval,
                                            std::numeric_limits<int>::max()));
}

}  // namespace

VideoCapabilityList::VideoCapabilityList() = default;
VideoCapabilityList::~VideoCapabilityList() = default;

void VideoCapabilityList::Add(const VideoCapability& capability) {
  capabilities_.push_back(capability);
}

bool VideoCapabilityList::SelectFormats(int width, int height, int requested_frame_rate,
                                        std::vector<VideoCapability>* result,
                                        int* frame_rate) const {
  DCHECK(!capabilities_.empty());
  result->clear();
  const int rate = requested_frame_rate > 0 ? requested_frame_rate : kDefaultFrameRate;
  const int64_t interval = kIntervalUnitsPerSecond / rate;
  *frame_rate = rate;
  if (capabilities_.empty()) return true;

  const float requested_aspect = static_cast<float>(width) / static_cast<float>(height);
  std::vector<Difference> records;
  for (size_t i = 0; i < capabilities_.size(); ++i) {
    const VideoCapability& c = capabilities_[i];
    records.push_back(
        {&c, i,
         std::fabs(static_cast<float>(c.width) / static_cast<float>(c.height) - requested_aspect),
         static_cast<int64_t>(c.height) - height, static_cast<int64_t>(c.width) - width,
         SaturatingSubtract(c.max_frame_interval, interval),
         SaturatingSubtract(interval, c.min_frame_interval)});
  }

  // Aspect ratio.
  StableSort(&records, [](const Difference& a, const Difference& b) {
    return b.aspect - a.aspect > kAspectTolerance;
  });
  const float best_aspect = records.front().aspect;
  std::erase_if(records, [best_aspect](const Difference& d) {
    return std::fabs(d.aspect - best_aspect) > kAspectSpread;
  });
  // Height, then width.
  KeepClosest(&records, [](const Difference& d) { return d.height; });
  KeepClosest(&records, [](const Difference& d) { return d.width; });

  // Slowest rate: the range must reach down to the requested rate.
  const VideoCapability* fallback = nullptr;
  KeepFirstNonNegative(&records, [](const Difference& d) { return d.slack_above; }, &fallback);
  if (records.empty()) {
    result->push_back(*fallback);
    *frame_rate = RateOf(fallback->max_frame_interval, rate);
    return true;
  }
  // Fastest rate: the range must reach up to it.
  KeepFirstNonNegative(&records, [](const Difference& d) { return d.slack_below; }, &fallback);
  if (records.empty()) {
    result->push_back(*fallback);
    *frame_rate = RateOf(fallback->min_frame_interval, rate);
    return true;
  }

  std::sort(records.begin(), records.end(),
            [](const Difference& a, const Difference& b) { return a.position < b.position; });
  for (const Difference& record : records) result->push_back(*record.capability);
  *frame_rate = RateOf(interval, rate);
  return true;
}

}  // namespace media
