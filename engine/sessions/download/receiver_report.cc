/*
 * Copies the figures of a transport's audio and video receive sessions, then merges the copies
 * into the host's record: losses by the larger value, amounts by sum. ReadFigures takes the
 * transport's mutex once per medium, so the two halves can be from slightly different moments.
 */
#include "engine/sessions/download/receiver_report.h"

#include <algorithm>
#include <mutex>

#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/rtp_trans/rtp_trans.h"

namespace ostrel {
namespace {

struct ReceiveFigures {
  uint32_t fraction_lost = 0;
  uint32_t lost_count = 0;
  uint32_t packets = 0;
  uint32_t remote_estimate = 0;
  uint32_t bitrate_kbps = 0;
  uint64_t bytes = 0;
};

ReceiveFigures ReadFigures(RTPTrans* transport, bool video) {
  ReceiveFigures figures;
  // Held over the lookup and the reads, so the session pointer is not used outside the lock.
  std::lock_guard<std::mutex> lock(transport->mutex());
  const RTPSession* session =
      video ? transport->FindVideoSession() : transport->FindAudioSession();
  // Returning zeros lets the merge treat a missing medium like a silent one.
  if (session == nullptr || session->dead()) return figures;
  figures.fraction_lost = session->fraction_lost();
  figures.lost_count = session->lost_count();
  figures.packets = session->packets();
  figures.remote_estimate = session->peer_bitrate();
  figures.bitrate_kbps = session->bitrate();
  figures.bytes = session->bytes();
  return figures;
}

}  // namespace

void FillReceiverReport(RTPTrans* transport, ReceiverReport* report) {
  if (transport == nullptr || report == nullptr) return;
  const ReceiveFigures audio = ReadFigures(transport, false);
  const ReceiveFigures video = ReadFigures(transport, true);
  const uint32_t fraction = std::max(audio.fraction_lost, video.fraction_lost);
  // A fraction of 51 gives 0.2.
  report->loss_rate = static_cast<float>(fraction / 255.0);
  report->lost_packets = std::max(audio.lost_count, video.lost_count);
  report->received_packets = audio.packets + video.packets;
  report->fraction_lost = fraction;
  report->remote_estimate = audio.remote_estimate + video.remote_estimate;
  // The sessions count in kbit/s, the record in bit/s.
  report->bitrate_bps = (audio.bitrate_kbps + video.bitrate_kbps) * 1000;
  report->received_bytes = audio.bytes + video.bytes;
}

}  // namespace ostrel
