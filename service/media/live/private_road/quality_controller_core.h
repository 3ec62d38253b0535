// The decisions of the quality controller, without its timers: a sample every second (was the
// send rate at least the encode rate?) and a decision every three seconds (how much media time
// waits in the send queue, and how many of the last seconds kept up) that gives the drop level
// the encoder is asked for:
//   0 nothing dropped; 1 drop P-frames fully; 2..4 drop P-frames in part (level = good + 1);
//   100 keep only key frames.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_QUALITY_CONTROLLER_CORE_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_QUALITY_CONTROLLER_CORE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace media {

class QualityControllerCore {
 public:
  // KiB/s below which a long queue means the link is lost rather than slow.
  static constexpr float kTerribleSendSpeed = 40.0f;

  struct Decision {
    int32_t level = 0;
    // The good seconds the decision counted.
    int32_t good = 0;
    // The reason as the service logs it; empty when the level is 0.
    std::string log;
  };

  // Every second.
  void OnSecond(float send_rate, float encode_rate);
  // Every three seconds; empties the good seconds.
  Decision Decide(int64_t queued_span_ms, float send_rate);

  uint32_t terrible_count() const { return terrible_count_; }
  size_t seconds_sampled() const { return good_seconds_.size(); }

 private:
  std::vector<int32_t> good_seconds_;
  uint32_t terrible_count_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_QUALITY_CONTROLLER_CORE_H_
