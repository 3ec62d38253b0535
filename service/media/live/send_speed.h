// The RTP road's send speed for the status report, read from the engine's sender report.
#ifndef SERVICE_MEDIA_LIVE_SEND_SPEED_H_
#define SERVICE_MEDIA_LIVE_SEND_SPEED_H_

#include <cstdint>

#include "engine/sessions/upload/sender_report.h"

namespace media {

// `loss_percent` := 0, then with a report: the loss as a whole percentage, `grade` := 85 above
// 35 %, 100 below 15 %, 93 otherwise, and `speed` := the send bit rate in kilobytes per
// second. Without a report `speed` and `grade` keep their values. Any output may be null.
void ReadSendSpeed(const ostrel::SenderReport* report, float* speed, int32_t* loss_percent,
                   int32_t* grade);

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_SEND_SPEED_H_
