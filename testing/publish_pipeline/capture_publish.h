// A publish on the RTP road (protocol 1) fed by the service's capture pipeline: the synthetic
// camera and microphone of the device script go through the capture start-up and the dispatch
// router into the encode context, the live start-up and the RTP data sender, into
// libostrel.so, which publishes to the loopback peers. Everything the media server receives
// is mirrored to a capture, and the video optionally to a live ffprobe.
#ifndef TESTING_PUBLISH_PIPELINE_CAPTURE_PUBLISH_H_
#define TESTING_PUBLISH_PIPELINE_CAPTURE_PUBLISH_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/capture_pipeline/capture_pipeline_run.h"
#include "testing/publish_road/publish_peers.h"
#include "testing/publish_road/udp_capture.h"

namespace sorvetil::publish_pipeline {

// Runs the calling thread's message loop until `done` or for at most `timeout_ms`; false on
// the timeout.
bool RunLoopUntil(const std::function<bool()>& done, int timeout_ms);
// Runs the calling thread's message loop for `ms`.
void RunLoopFor(int ms);
// Writes an SDP file that describes H.264 as payload type 96 arriving at loopback `port`.
void WriteVideoSdp(const std::string& path, uint16_t port);

struct CapturePublishOptions {
  int seconds = 5;
  int width = 640;
  int height = 480;
  int frame_rate = 25;
  // When not empty, an SDP file for the video is written here and ffprobe counts the pictures.
  std::string probe_sdp;
};

struct CapturePublishResult {
  capture_pipeline::RunResult capture;  // The router's pictures are the encode context's input.
  bool live_started = false;
  int pictures_encoded = 0;
  int pictures_encoded_live = 0;  // Encoded while the live was on: those handed to the sender.
  // Of those, the ones from the first key frame on: the live starts over a running capture,
  // and the pictures before that key frame cannot be decoded.
  int pictures_decodable = 0;
  int audio_frames_encoded = 0;
  std::vector<std::string> live_events;
  std::string probed;  // ffprobe's "-of compact" report, when asked for.
  std::vector<publish_road::Bytes> mirrored;
  uint16_t mirror_port = 0;
  std::string error;  // Why the publish did not run, when it did not.

  // Pictures the router handed the encode context that it did not encode.
  int64_t pictures_dropped() const {
    return static_cast<int64_t>(capture.pictures_delivered) - pictures_encoded;
  }
};

// Publishes `options.seconds` of capture in real time to the started `peers` (the local
// profile's protocol is set to RTP for the run and put back to FLV afterwards).
CapturePublishResult PublishFromCapture(publish_road::PublishPeers* peers,
                                        const CapturePublishOptions& options);

}  // namespace sorvetil::publish_pipeline

#endif  // TESTING_PUBLISH_PIPELINE_CAPTURE_PUBLISH_H_
