// The play session's down thread: its state machine and the connection steps.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/common/rtp_d2p_state.h"
#include "engine/transport/log/log.h"
#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/network/tcp.h"
#include "engine/transport/network/udp.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/util/base_exception.h"
#include "engine/transport/util/data_buffer.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {

// Everything from the first request to closing the transport happens on this thread, in this
// order. OnStopping comes after the loop, so no cycle can still be using the transport when it is
// closed.
void RTPDownloadInternal::DownThreadMain() {
  down_thread_id_.store(std::this_thread::get_id());
  RtpLoop();
  OnStopping();
  OSTREL_LOGI("down thread exit");
}

// The time is noted here for each request, and ReceiveLoop measures its interval from it.
void RTPDownloadInternal::RequestLogLevelNow() {
  const SessionInfo id = identity();
  RequestLogLevel(id.stream_id.ToString(), id.alias, false);
  last_log_level_request_ms_ = clock_->NowMs();
}

// The loop is governed by the stop flag and not by the state. After the SDP is given up the state
// is already stopping, yet the thread stays here, asleep in WaitForNextCycle, until the flag is
// raised.
void RTPDownloadInternal::RtpLoop() {
  RequestLogLevelNow();
  data_timeout_.store(false);
  while (stop_flag_.load() == kDownloadRunning) {
    RunCycle();
    WaitForNextCycle();
  }
  StopLogLevelRequest();
  // A play that has shown neither a video nor an audio frame sends no last minute report.
  if (statistics_.first_video_frame() || statistics_.first_audio_frame()) SendMinuteReport();
  OSTREL_LOGI("rtp_loop exit");
  SendStopEventReport(0);
}

// Carries out at most one step of the state machine. The normal path is SDP, channel, connected,
// play request, receiving. A step that fails throws, and the catch below turns that into a
// reconnect.
void RTPDownloadInternal::RunCycle() {
  try {
    const std::shared_ptr<network::BaseNetworkChannel> current = channel();
    if (current) current->Flush();
    // The host's protocol switch is carried out here, so that the transport is never replaced
    // under the down thread's feet.
    const int requested = requested_protocol_.exchange(0);
    // The exchange takes the request and clears it in one go, so it is carried out once. If two
    // requests arrive between cycles, the later one counts.
    if (requested != 0) DoSwitchProtocol(requested);
    // Placed before the switch so that a time-out found by ReceiveLoop leads to ReconnectWait in
    // this same cycle.
    if (data_timeout_.load()) SetStateUnlessStopping(kDownloadStateReconnectPending);
    switch (state_.load()) {
      case kDownloadStateRequestingSdp:
        RequestSdp(true);
        break;
      case kDownloadStateSettingUpChannel:
        SetupChannel();
        break;
      case kDownloadStateConnecting:
        CheckConnected();
        break;
      case kDownloadStateConnected:
        SendPlayRequest();
        break;
      case kDownloadStatePlayRequestSent: {
        // The state moves on if it is still the expected one, so a stop set from another thread is
        // not overwritten. The play delay is reset here and not in the receiving case, which is
        // entered many times.
        int expected = kDownloadStatePlayRequestSent;
        state_.compare_exchange_strong(expected, kDownloadStateReceiving);
        statistics_.ResetPlayDelay();
        ReceiveLoop();
        break;
      }
      case kDownloadStateReceiving:
        ReceiveLoop();
        break;
      case kDownloadStateSwitching:
        OSTREL_LOGD("wait for switching ...");
        break;
      case kDownloadStateReconnectPending:
        ReconnectWait();
        break;
      default:
        break;
    }
  } catch (const BaseException& error) {
    // GiveUpSdp sets the stopping state before it throws, so its exception passes through here
    // without starting a reconnect.
    SetStateUnlessStopping(kDownloadStateReconnectPending);
    OSTREL_LOGE("rtp_loop error %s", error.ToString().c_str());
    SendExceptionReport(error);
  }
}

void RTPDownloadInternal::WaitForNextCycle() {
  const int state = state_.load();
  if (state >= kDownloadStateStopping) {
    // The final states have nothing to do until the stop flag is raised (after the SDP was
    // given up it stays 0 until the host stops the play), and raising it wakes the thread.
    WaitUntilWoken([] { return false; });
    return;
  }
  // The state is read after the cycle, so the wait suits the step that comes next. The SDP step
  // alone has a wait of its own.
  WaitOnDownThread(state == kDownloadStateRequestingSdp ? SdpRetryWaitMs() : kCycleMs);
}

int RTPDownloadInternal::SdpRetryWaitMs() {
  // Until the pacer lets the next try start, or the connect time-out ends the tries; no
  // shorter than a cycle.
  int64_t wait_ms = static_cast<int64_t>(
      std::min<uint64_t>(sdp_pacer_.WaitMs(clock_->WallTimeMs()), INT_MAX));
  const int64_t window_ms = LoadConfigField(config_->download_connect_timeout_ms);
  // A negative start means that no first-connection request has been made yet. With 5000 ms from
  // the pacer, a window of 8000 and 6000 already gone, the wait is cut to 2000, so the time-out is
  // noticed when it falls due.
  if (window_ms > 0 && sdp_window_start_ms_ >= 0)
    wait_ms = std::min(wait_ms, window_ms - (clock_->NowMs() - sdp_window_start_ms_));
  // A window that has run out gives a negative wait. It is raised to one cycle, and the next
  // RequestSdp then gives up.
  return static_cast<int>(std::max<int64_t>(wait_ms, kCycleMs));
}

void RTPDownloadInternal::ReconnectWait() {
  if (!PauseUnlessStopped(kReconnectWaitMs)) return;
  Reconnect();
  // Cleared after the reconnect. Left set, it would make RunCycle put the new connection straight
  // back into the reconnect state.
  data_timeout_.store(false);
}

// Makes a new channel for the chosen protocol and publishes it before opening it, so channel() can
// already return it while Open runs.
void RTPDownloadInternal::SetupChannel() {
  const DownloadServerInfo info = server_info();
  const int protocol = network_proto_.load();
  std::shared_ptr<network::BaseNetworkChannel> next;
  uint16_t port = 0;
  try {
    // Protocol 1 is TCP, and any other value takes the UDP branch.
    if (protocol == 1) {
      next = std::make_shared<network::CMDTCPChannel>();
      port = info.tcp_port;
      OSTREL_LOGI("download server ip:%s,tcp port:%d.", info.ip.c_str(), port);
    } else {
      next = std::make_shared<network::SimpleUDPChannel>();
      port = info.udp_port;
      OSTREL_LOGI("download server ip:%s,udp port:%d.", info.ip.c_str(), port);
    }
    {
      std::lock_guard<std::mutex> lock(session_mutex_);
      channel_ = next;
    }
    next->Open(info.ip, port, true);
    next->DebugLost(send_lost_percent_.load(), receive_lost_percent_.load());
  } catch (const BaseException& error) {
    {
      std::lock_guard<std::mutex> lock(session_mutex_);
      // Without this, later cycles would flush and poll a channel that failed to open. The rethrow
      // below lets RunCycle send the exception report.
      channel_.reset();
    }
    OSTREL_LOGE("setup channel failed, reconnecting..., %s", error.GetMessage().c_str());
    SetStateUnlessStopping(kDownloadStateReconnectPending);
    throw;
  }
  OSTREL_LOGI("setup channel success, waiting for connected.");
  SetStateUnlessStopping(kDownloadStateConnecting);
  // Needed after each setup: a protocol switch brings a new transport without a channel, and a
  // reconnect brings a new channel for the old transport.
  if (std::shared_ptr<RTPRecvTrans> current = transport()) current->SetChannel(next);
}

// Asks once and does not wait. A non-zero answer leaves the state alone, so the question is put
// again on the next cycle.
void RTPDownloadInternal::CheckConnected() {
  const std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (!current) {
    SetStateUnlessStopping(kDownloadStateSettingUpChannel);
    return;
  }
  try {
    if (current->CheckConnected() != 0) return;
  } catch (const BaseException& error) {
    OSTREL_LOGE("check connected error");
    // A failed connection is reported with its error before the rethrow starts the reconnect.
    PlayerBeginConnectReport(&error);
    throw;
  }
  OSTREL_LOGI("RTP Download SDK connected.");
  int expected = kDownloadStateConnecting;
  state_.compare_exchange_strong(expected, kDownloadStateConnected);
  PlayerBeginConnectReport(nullptr);
}

// Builds the request in data_buffer_, which ReceiveLoop also uses. Both run on the down thread one
// after the other, so clearing it first is enough and no lock is taken.
void RTPDownloadInternal::SendPlayRequest() {
  const DownloadServerInfo info = server_info();
  const SessionInfo id = identity();
  data_buffer_->Clear();
  RtpD2pReqState request;
  request.stream_id = id.stream_id;
  request.SetToken(info.token);
  request.SetUserAgent(id.user_agent);
  if (encode_rtp_d2p_req_state(&request, GetDeviceId(), data_buffer_.get()) != 0) {
    OSTREL_LOGE("encode_rtp_d2p_req_state failed");
    throw ParameterException("encode_rtp_d2p_req_state failed");
  }
  const std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (!current) {
    SetStateUnlessStopping(kDownloadStateSettingUpChannel);
    return;
  }
  try {
    current->Send(data_buffer_->data(), static_cast<int>(data_buffer_->pending()));
  } catch (const BaseException& error) {
    OSTREL_LOGE("network error, reconnect, %s", error.GetMessage().c_str());
    throw;
  }
  OSTREL_LOGI("CMD_RTP_D2P_REQ_STATE send out.");
  int expected = kDownloadStateConnected;
  // Sending is what advances the state. The server's answer is merely logged by
  // HandleServerPacket, and receiving starts without waiting for it.
  state_.compare_exchange_strong(expected, kDownloadStatePlayRequestSent);
}

// Does its work once, because a session already in the stopped state skips the block.
void RTPDownloadInternal::OnStopping() {
  if (state_.load() != kDownloadStateStopped) {
    OSTREL_LOGI("RTPDownloadSDK stopping");
    state_.store(kDownloadStateStopping);
    // Wakes the data-callback thread, which may otherwise sleep out its one-second wait.
    SignalData();
    std::shared_ptr<RTPRecvTrans> closing;
    {
      std::lock_guard<std::mutex> lock(session_mutex_);
      // Taking the transport out under the lock makes transport() return null for others from here
      // on, while Close itself runs without the lock held.
      closing.swap(transport_);
    }
    if (closing) closing->Close();
    state_.store(kDownloadStateStopped);
  }
  OSTREL_LOGI("RTPDownloadSDK stopped");
}

}  // namespace ostrel
