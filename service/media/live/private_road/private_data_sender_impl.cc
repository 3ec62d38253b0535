#include "service/media/live/private_road/private_data_sender_impl.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "service/media/live/private_road/private_protocol.h"
#include "service/media/record/encoder_headers.h"
#include "service/media/live_event_handler.h"

namespace media {

PrivateDataSenderImpl::PrivateDataSenderImpl(LiveEventHandler* handler,
                                             const base::TickClock* clock,
                                             PublishConnect::DelaySource* delay_source)
    : event_handler_(handler),
      clock_(clock ? clock : base::DefaultTickClock::GetInstance()),
      connection_(std::make_unique<PublishConnect>(this, delay_source)),
      quality_controller_(std::make_unique<QualityController>(handler)) {
  CHECK(event_handler_);
}

PrivateDataSenderImpl::~PrivateDataSenderImpl() {
  DCHECK(thread_checker_.CalledOnValidThread());
  quality_controller_.reset();
  connection_.reset();
}

void PrivateDataSenderImpl::Init(bool auto_reduce, int32_t max_send_buffer_length) {
  DCHECK(thread_checker_.CalledOnValidThread());
  DCHECK(max_send_buffer_length >= kMinMaxBufferLength);
  auto_reduce_ = auto_reduce;
  // A smaller limit would make the free share meaningless (and 0 would divide by zero): the
  // limit in force stays.
  if (max_send_buffer_length >= kMinMaxBufferLength)
    max_buffer_length_ = static_cast<uint32_t>(max_send_buffer_length);
}

void PrivateDataSenderImpl::SetSocketBuffers(int32_t send_kib, int32_t receive_kib) {
  DCHECK(thread_checker_.CalledOnValidThread());
  connection_->SetSocketBuffers(static_cast<uint32_t>(std::max(send_kib, 0)),
                                static_cast<uint32_t>(std::max(receive_kib, 0)));
}

void PrivateDataSenderImpl::SetExpectedServer(const std::string& idc, const std::string& ip) {
  DCHECK(thread_checker_.CalledOnValidThread());
  expected_idc_ = idc;
  expected_ip_ = ip;
}

bool PrivateDataSenderImpl::Start(const LiveParams& params, bool use_resolved_stream) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A start while a connection runs (the page starts again while live) restarts the road as
  // a stop followed by a start would: the old connection, what waits for it and the packet it
  // has in flight go, and the new connection opens with its own header block. Connecting
  // again without that would leave the old in-flight packet's mark, whose completion never
  // comes once the old connection is gone, and nothing more would be sent.
  if (started_) Stop();
  started_ = true;
  pictures_queued_ = 0;
  pictures_dropped_before_ = send_buffers_.pictures_dropped();
  flv_bytes_sent_ = 0;
  live_params_ = params;
  live_params_.expected_idc = expected_idc_;
  live_params_.expected_ip = expected_ip_;
  use_resolved_stream_ = use_resolved_stream;
  return connection_->Connect(live_params_, use_resolved_stream_);
}

void PrivateDataSenderImpl::Stop() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // What still waits belongs to the live that stops. Kept for the next Start it would go out
  // before that connection's header block (no reader opens a stream that starts with media),
  // with times from this live's base time and perhaps to another stream: it is dropped, and
  // counted. A packet still in flight may or may not have reached the server: logged apart.
  // The pictures that never went out (dropped for the quality controller or the span rule,
  // left in the queue of a lost connection or of this stop) are counted apart from those
  // queued, so that what the server got can be told from what was lost.
  const size_t items_dropped = send_buffers_.size();
  const uint32_t in_flight_bytes = in_flight_ ? in_flight_flv_bytes_ : 0u;
  started_ = false;
  EndConnection();
  LOG(INFO) << "Private sender stopped: " << pictures_queued_ << " pictures queued, "
            << flv_bytes_sent_ << " FLV bytes sent, " << in_flight_bytes << " in flight, "
            << items_dropped << " queued items dropped, "
            << send_buffers_.pictures_dropped() - pictures_dropped_before_
            << " pictures dropped unsent";
  connection_->Disconnect();
}

void PrivateDataSenderImpl::EndConnection() {
  // The queue, the acceptance and the packet in flight belong to one connection, and so does
  // the drop level the quality controller asked for while that queue grew.
  send_buffers_.Clear();
  validated_ = false;
  header_block_queued_ = false;
  in_flight_ = false;
  quality_controller_->OnQueueEmptied();
}

void PrivateDataSenderImpl::SendVideoHeader(const VideoCaptureParams& params,
                                            const VideoHeader& header, int32_t /*bit_rate*/) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A new encoder of the same format: its stream goes on under the header block sent.
  if (params.width == data_send_header_.width && params.height == data_send_header_.height &&
      SameParameterSets(header, data_send_header_.video)) {
    LOG(INFO) << "Video header as sent: not sent again";
    return;
  }
  LOG(INFO) << "Video header send initialized!";
  data_send_header_.width = params.width;
  data_send_header_.height = params.height;
  data_send_header_.video = header;
  TrySendHeader();
}

void PrivateDataSenderImpl::SendAudioHeader(const AudioParameters& params,
                                            const AudioHeader& header) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (params.channels() == data_send_header_.channels &&
      params.sample_rate() == data_send_header_.sample_rate &&
      params.bits_per_sample() == data_send_header_.bits_per_sample &&
      SameBytes(header.config, data_send_header_.audio_config)) {
    LOG(INFO) << "Audio header as sent: not sent again";
    return;
  }
  LOG(INFO) << "Audio header send initialized!";
  data_send_header_.channels = params.channels();
  data_send_header_.sample_rate = params.sample_rate();
  data_send_header_.bits_per_sample = params.bits_per_sample();
  data_send_header_.audio_config = header.config;
  TrySendHeader();
}

void PrivateDataSenderImpl::SendVideo(const VideoEncodeData& data, bool* drop_advice) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (drop_advice) *drop_advice = false;
  if (!validated_ || !header_block_queued_) return;
  if (awaiting_key_picture_ && !data.key_frame) return;
  const std::optional<base::TimeDelta> tag_time = TagTimeOf(data.timestamp);
  if (!tag_time) {
    // A picture taken before the time base (x264 still held it when the sound that set the
    // base came): dated 0 it would share the time of the picture after it. The stream begins
    // at a key picture after the base, which the encoder is asked for.
    awaiting_key_picture_ = true;
    RequestKeyPicture();
    return;
  }
  std::vector<SendItem> items = BuildVideoItems(data, *tag_time);
  if (items.empty()) return;
  awaiting_key_picture_ = false;
  ++pictures_queued_;
  EnqueueMedia(std::move(items));
}

void PrivateDataSenderImpl::SendAudio(const AudioEncodeData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!validated_ || !header_block_queued_) return;
  if (const std::optional<base::TimeDelta> tag_time = TagTimeOf(data.timestamp))
    EnqueueMedia(BuildAudioItems(data, *tag_time));
}

std::optional<base::TimeDelta> PrivateDataSenderImpl::TagTimeOf(int64_t timestamp_us) {
  if (need_base_time_) {
    need_base_time_ = false;
    base_time_us_ = timestamp_us;
  }
  if (timestamp_us < base_time_us_) return std::nullopt;
  return base::TimeDelta::FromMicroseconds(timestamp_us - base_time_us_);
}

void PrivateDataSenderImpl::TrySendHeader() {
  if (!validated_ || !data_send_header_.IsPrepared()) return;
  need_base_time_ = true;
  awaiting_key_picture_ = true;
  scoped_refptr<Buffer> block = BuildHeaderBlock(data_send_header_);
  header_block_queued_ = block != nullptr;
  if (!block) {
    // Parameter sets our encoders would never make (a 2-byte SPS, a 64 KiB PPS): nothing a
    // reader could open goes out, and no media without it.
    LOG(ERROR) << "header block not built from the encoder headers";
    return;
  }
  Enqueue({SendItem::kHeaderBlock, false, std::move(block), 0});
  RequestKeyPicture();
  event_handler_->OnLiveStarted();
  if (auto_reduce_) quality_controller_->Start(this);
}

void PrivateDataSenderImpl::EnqueueMedia(std::vector<SendItem> items) {
  for (SendItem& item : items) Enqueue(std::move(item));
}

void PrivateDataSenderImpl::Enqueue(SendItem item) {
  encode_meter_.Add(item.data->size(), NowSeconds());
  if (const std::optional<int64_t> span = send_buffers_.Push(std::move(item))) {
    LOG(WARNING) << "queued media spans " << *span << " ms: queue emptied";
    // As for a queue that goes with its connection: the drop level asked for it goes too.
    quality_controller_->OnQueueEmptied();
  }
  SendNext();
}

void PrivateDataSenderImpl::SendNext() {
  SendNextItem();
  // The completion of the packet in flight needs this thread only when something waits for it.
  connection_->SetPacketWaiting(!send_buffers_.empty());
}

void PrivateDataSenderImpl::SendNextItem() {
  // Only an accepted stream gets packets.
  if (!validated_ || in_flight_ || send_buffers_.empty()) return;
  std::optional<SendItem> item = send_buffers_.TakeFront();
  TakeResolvedStream();
  scoped_refptr<Buffer> packet =
      BuildFlvData(live_params_.stream_id, item->data->data(), item->data->size());
  if (!packet) {
    LOG(ERROR) << "FLV piece of " << item->data->size() << " bytes does not fit a packet";
    SendNextItem();
    return;
  }
  in_flight_ = true;
  in_flight_flv_bytes_ = item->data->size();
  connection_->SendBuffer(packet);
  const int64_t now = NowSeconds();
  send_meter_.Add(packet->size(), now);
  average_send_meter_.Add(packet->size(), now);
}

void PrivateDataSenderImpl::TakeResolvedStream() {
  if (use_resolved_stream_) live_params_ = connection_->GetLiveParams();
}

float PrivateDataSenderImpl::GetSendSpeed(int32_t* first, int32_t* second) {
  DCHECK(thread_checker_.CalledOnValidThread());
  const uint32_t queued = static_cast<uint32_t>(send_buffers_.size());
  if (first) *first = static_cast<int32_t>(queued);
  if (connection_->IsConnected()) {
    if (second)
      *second = 100 - static_cast<int32_t>(uint64_t{queued} * 100 / max_buffer_length_);
  } else {
    if (second) *second = -1;
    send_meter_.ResetRate();
    average_send_meter_.ResetRate();
  }
  return average_send_meter_.rate();
}

std::string PrivateDataSenderImpl::GetSenderInfo() { return "0"; }

void PrivateDataSenderImpl::DropQueuedFrames(int32_t level) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (level == 0) return;
  send_buffers_.DropFirstPictureGroup(max_buffer_length_);
}

void PrivateDataSenderImpl::SetSsrc(uint32_t /*video_ssrc*/, uint32_t /*audio_ssrc*/) {}
bool PrivateDataSenderImpl::IsDropVideo() { return false; }
void PrivateDataSenderImpl::EnableInteractive(bool /*on*/) {}

void PrivateDataSenderImpl::OnStreamState(bool accepted, const std::string& text) {
  DCHECK(thread_checker_.CalledOnValidThread());
  TakeResolvedStream();
  if (!accepted) {
    event_handler_->OnLiveError(0, text);
    return;
  }
  LOG(INFO) << "validate stream success!id:" << live_params_.numeric_stream_id;
  validated_ = true;
  TrySendHeader();
}

void PrivateDataSenderImpl::OnDisconnected(int /*net_error*/, const std::string& /*text*/) {
  DCHECK(thread_checker_.CalledOnValidThread());
  EndConnection();
}

void PrivateDataSenderImpl::OnPublishFailed(int code, const std::string& text) {
  DCHECK(thread_checker_.CalledOnValidThread());
  OnDisconnected(code, text);
  event_handler_->OnUploadStatus(code, text);
  if (auto_reduce_) quality_controller_->Stop();
}

void PrivateDataSenderImpl::OnSendCompleted(bool ok) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (ok && in_flight_) flv_bytes_sent_ += in_flight_flv_bytes_;
  in_flight_ = false;
  SendNext();
}

void PrivateDataSenderImpl::OnUploadStatus(int code, const std::string& text) {
  DCHECK(thread_checker_.CalledOnValidThread());
  event_handler_->OnUploadStatus(code, text);
}

float PrivateDataSenderImpl::SendRate() const { return send_meter_.rate(); }
float PrivateDataSenderImpl::EncodeRate() const { return encode_meter_.rate(); }
int64_t PrivateDataSenderImpl::QueuedSpanMs() const { return send_buffers_.span_ms(); }

int64_t PrivateDataSenderImpl::NowSeconds() const {
  return (clock_->NowTicks() - base::TimeTicks()).InSeconds();
}

}  // namespace media
