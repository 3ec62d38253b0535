// GStreamer as a second receiver of the same stream: gst-launch-1.0 takes the media server's
// plain-RTP mirror on a loopback UDP port through rtpjitterbuffer, rtph264depay and
// avdec_h264 and writes the decoded I420 pictures to two pipes: one branch as soon as each is
// decoded (fdsink sync=false, which is what our player does with its pictures), one when the
// pipeline clock says it is due (sync=true, which is what a GStreamer video sink would show).
// A reader thread per pipe stamps each whole picture on arrival and logs its frame number.
#ifndef BENCH_PLAY_LATENCY_GST_RECEIVER_H_
#define BENCH_PLAY_LATENCY_GST_RECEIVER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <thread>

#include "bench/play_latency_picture_log.h"

namespace sorvetil::bench {

class GstPictureReceiver {
 public:
  struct Options {
    uint16_t rtp_port = 0;
    int latency_ms = 0;  // rtpjitterbuffer's latency
    int width = 0;
    int height = 0;
  };

  // The pipeline description given to gst-launch-1.0.
  static std::string Pipeline(const Options& options);

  GstPictureReceiver() = default;
  ~GstPictureReceiver();
  GstPictureReceiver(const GstPictureReceiver&) = delete;
  GstPictureReceiver& operator=(const GstPictureReceiver&) = delete;

  // Starts gst-launch-1.0 and waits (at most `bind_timeout_ms`) until it listens on the port.
  // Both logs must outlive Stop.
  bool Start(const Options& options, PictureLog* decoded, PictureLog* due, int bind_timeout_ms,
             std::string* error);
  // SIGINT, a bounded wait, then SIGKILL; joins the readers.
  void Stop();

 private:
  void ReadPictures(int fd, PictureLog* log);

  Options options_;
  pid_t pid_ = -1;
  int read_fds_[2] = {-1, -1};
  std::thread readers_[2];
};

}  // namespace sorvetil::bench

#endif  // BENCH_PLAY_LATENCY_GST_RECEIVER_H_
