/*
 * Derives loss, grade and speed in whole-number steps, so each fraction is cut off before use.
 */
#include "service/media/live/send_speed.h"

namespace media {

void ReadSendSpeed(const ostrel::SenderReport* report, float* speed, int32_t* loss_percent,
                   int32_t* grade) {
  if (loss_percent)
    *loss_percent = 0;
  if (report == nullptr)
    return;
  const int32_t loss = static_cast<int32_t>(report->loss_rate * 100.0f);
  // Whole kilobytes only: 7999 bit/s becomes 999 bytes, then 0.
  if (speed)
    *speed = static_cast<float>(report->bitrate / 8u / 1000u);
  if (grade)
    *grade = loss > 35 ? 85 : (loss < 15 ? 100 : 93);
  if (loss_percent)
    *loss_percent = loss;
}

}  // namespace media
