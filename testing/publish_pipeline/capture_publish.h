// A publish fed by the service's capture pipeline: the synthetic camera and microphone of the
// device script go through the capture start-up and the dispatch router into the encode
// context and the live start-up, then
// - on the RTP road (protocol 1) into the RTP data sender and libostrel.so, which publishes to
//   the loopback peers; everything the media server receives is mirrored to a capture, and the
//   video optionally to a live ffprobe;
// - on the private road (any other protocol) into the private data sender, which asks http_peer
//   for the upload address and publishes to private_server; the server appends the stream to a
//   file, tshark may capture the connection, and the capture may be recorded as well.
#ifndef TESTING_PUBLISH_PIPELINE_CAPTURE_PUBLISH_H_
#define TESTING_PUBLISH_PIPELINE_CAPTURE_PUBLISH_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/media/base/publish_protocol.h"
#include "testing/capture_pipeline/capture_pipeline_run.h"
#include "testing/private_server/private_server_client.h"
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

// The private road's peer and what the run leaves of it.
struct PrivateRoadOptions {
  // Started by the caller; the run scripts it.
  private_server::PrivateServer* server = nullptr;
  // Where the server appends the stream's FLV payloads (required).
  std::string sink_path;
  // When not empty, tshark captures the server's port on lo into this pcap file.
  std::string pcap_path;
  // When not empty, the capture is also recorded into this folder (recording on).
  std::string record_folder;
};

struct CapturePublishOptions {
  int32_t protocol = media::kProtocolRtp;
  PrivateRoadOptions private_road;  // for a protocol other than 1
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
  // The private road: the pictures its sender queued (from the first key picture it sent), its
  // packets, and the quality controller's drop levels, one per decision.
  int pictures_queued = 0;
  std::vector<int32_t> quality_levels;
  // The recording, when one was asked for.
  std::string record_file;
  std::vector<std::string> live_events;
  std::string probed;  // ffprobe's "-of compact" report, when asked for.
  std::vector<publish_road::Bytes> mirrored;
  uint16_t mirror_port = 0;
  std::string error;  // Why the publish did not run, when it did not.

  // Pictures the encode context dropped, counted, while its encoder was a few hundred
  // milliseconds behind (a loaded machine).
  int64_t pictures_dropped_behind_encoder = 0;

  // Pictures the router handed the encode context that it neither encoded nor dropped behind
  // a slow encoder.
  int64_t pictures_dropped() const {
    return static_cast<int64_t>(capture.pictures_delivered) - pictures_encoded -
           pictures_dropped_behind_encoder;
  }
};

// Publishes `options.seconds` of capture in real time to the started `peers` (and on the private
// road to `options.private_road.server`). The local profile's protocol is set to
// `options.protocol` for the run and put back to FLV afterwards.
CapturePublishResult PublishFromCapture(publish_road::PublishPeers* peers,
                                        const CapturePublishOptions& options);

// What ffmpeg says while decoding the whole file, "" for a sound one. The pictures keep the
// file's own times: they are stamped with the capture clock, whose spacing wavers around the
// frame rate, and ffmpeg's default output time base of one frame period would put two of them
// on one tick and say so. `status`, when given, gets the shell's exit status.
std::string FfmpegDecodeComplaints(const std::string& path, int* status = nullptr);

}  // namespace sorvetil::publish_pipeline

#endif  // TESTING_PUBLISH_PIPELINE_CAPTURE_PUBLISH_H_
