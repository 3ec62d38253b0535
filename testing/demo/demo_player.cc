/*
 * Runs one playback against the two peers. The constructor points the adapter at the HTTP peer and
 * attaches the host, ScriptPlay turns the SDP found among the peer's recorded requests into the
 * answers for the player, and Start begins playing and waits for two signs of progress. Read
 * samples the figures; Stop takes the player down and finishes the file. ScriptPlay has to succeed
 * before Start, since its answers carry the ports and the SDP address to play from.
 */
#include "testing/demo/demo_player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "engine/sessions/download/play_statistics.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/ostrel/rtp_download.h"

namespace sorvetil::demo {
namespace {

using http_peer::Answer;

constexpr unsigned kServerFoundMessage = 1007;
constexpr char kSdpPath[] = "/sdp/";

}  // namespace

DemoPlayer::DemoPlayer(http_peer::HttpPeer* http, media_server::MediaServer* media,
                       Options options)
    : http_(http),
      media_(media),
      options_(std::move(options)),
      host_(options_.y4m_path, options_.frame_rate, options_.keep_every) {
  OstRtpPlayerParam param{};
  std::snprintf(param.alias, sizeof(param.alias), "%s", options_.alias.c_str());
  std::snprintf(param.app_id, sizeof(param.app_id), "%s", "road_app");
  std::snprintf(param.token, sizeof(param.token), "%s", "demo-play-host-token");
  std::snprintf(param.qapi_url, sizeof(param.qapi_url), "127.0.0.1:%u", http_->port());
  std::snprintf(param.device_id, sizeof(param.device_id), "%s", "road-device-0002");
  adapter_ = std::make_unique<OstPlayerEngineAdapter>(&param);
  host_.Attach(adapter_.get());
}

// After an explicit Stop this changes nothing more: the adapter is already null and FinishY4m
// returns early.
DemoPlayer::~DemoPlayer() {
  std::string ignored;
  Stop(&ignored);
}

bool DemoPlayer::ScriptPlay(std::string* error) {
  // The upload is one of the publisher's first requests; wait for new ones rather than poll.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.timeout_ms);
  int since = 0;
  std::string sdp;
  std::string sdp_target;
  while (sdp.empty() && std::chrono::steady_clock::now() < deadline) {
    const int left_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             deadline - std::chrono::steady_clock::now())
                                             .count());
    // The time left can round down to 0, or run out just after the loop's check, so the wait is
    // held to at least 1 ms.
    const auto requests = http_->Requests(since, 1, std::max(1, left_ms));
    if (!requests) {
      *error = "the live-API peer did not answer";
      return false;
    }
    // No early exit: if one batch holds two uploads, the later one wins, and body and path stay a
    // pair. An upload with an empty body leaves sdp empty, so the wait goes on.
    for (const http_peer::RecordedRequest& request : *requests) {
      since = std::max(since, request.seq);
      if (request.method == "PUT" && request.path.rfind(kSdpPath, 0) == 0) {
        sdp = request.body;
        sdp_target = request.path;
      }
    }
  }
  if (sdp.empty()) {
    *error = "the publisher never uploaded its SDP";
    return false;
  }
  const std::string schedule =
      "{\"Code\":\"Success\",\"Rtp\":[{\"Format\":\"Sdp\",\"StreamId\":\"" + options_.stream_id +
      "\",\"TcpPort\":" + std::to_string(media_->tcp_port()) +
      ",\"UdpPort\":" + std::to_string(media_->udp_port()) +
      ",\"PlayToken\":\"demo-play-token\",\"Url\":\"" + http_->Url(sdp_target) + "\"}]}";
  // The SDP goes first: if the peer refuses it, the schedule that points to it is not set.
  if (!http_->SetDefault(http_peer::kSdpFetchRoute, Answer::Status(200, sdp)) ||
      !http_->SetDefault(http_peer::kPlayScheduleRoute, Answer::Status(200, schedule))) {
    *error = "the live-API peer refused the play script";
    return false;
  }
  return true;
}

bool DemoPlayer::Start(std::string* error) {
  if (!adapter_) {
    *error = "the player has stopped";
    return false;
  }
  const int started = adapter_->startPlay("");
  if (started != 0) {
    *error = "startPlay returned " + std::to_string(started);
    return false;
  }
  // The host records messages from Attach on, so one that came before this call ends the wait at
  // once. This wait and the next have a full timeout each: at 15000 ms they can take 30 seconds
  // together.
  if (!host_.WaitForMessage(kServerFoundMessage, options_.timeout_ms)) {
    *error = "the play schedule never named the media server";
    return false;
  }
  const auto answers = media_->Packets(media_server::PacketQuery::Of(media_server::kPlayAnswer)
                                           .Sent()
                                           .Wait(1, options_.timeout_ms));
  if (!answers || answers->empty()) {
    *error = "the media server never answered the player";
    return false;
  }
  return true;
}

PlayFigures DemoPlayer::Read() {
  PlayFigures figures;
  // Once stopped there is no adapter, so playing stays false and the delay -1, while the host's
  // counts below can still be read.
  ostrel::RTPDownload* facade = adapter_ ? adapter_->getNetworkInterface() : nullptr;
  if (facade != nullptr) {
    figures.playing = true;
    if (const ostrel::ReceiverReport* report = facade->GetReceiverReport())
      figures.report = *report;
    figures.frame_rate = facade->GetVideoFps();
    figures.stutters = facade->GetVideoStutteringCount();
    if (ostrel::RTPDownloadInternal* session = facade->session())
      figures.play_delay_ms = session->statistics()->Snapshot().play_delay;
  }
  figures.host = host_.Figures();
  return figures;
}

bool DemoPlayer::Stop(std::string* error) {
  // The tap stays in place until stopPlay returns, so messages sent while stopping are still
  // counted. The file is finished last, when the adapter that feeds it is gone.
  if (adapter_) {
    adapter_->stopPlay();
    host_.Detach();
    adapter_.reset();
  }
  return host_.FinishY4m(error);
}

}  // namespace sorvetil::demo
