#include "service/media/record/record_startup.h"

#include <atomic>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "service/media/record/flv_stream_record.h"

namespace media {

namespace {

// AAC frames that may wait for the record thread's next wake-up: a picture's (there is one
// about every 67 ms), or every this many frames when no picture comes (a live whose pictures
// are all dropped). Their writes only come a little later; the file is the same.
constexpr int kAudioFramesPerWake = 8;

// Read by posts that need not wake the record thread.
const std::atomic<bool> kNothingWaits{false};

}  // namespace

RecordStartup::RecordStartup(EncodeObserverList* observers, LocalProfile* profile)
    : creator_loop_(base::MessageLoopProxy::current()),
      observers_(observers),
      profile_(profile),
      record_thread_("RecordThread", this) {
  CHECK(creator_loop_.get());
}

RecordStartup::RecordStartup(EncodeContext* context, LocalProfile* profile)
    : RecordStartup(context->observers(), profile) {
  set_key_picture_request(base::Bind(&EncodeContext::RequestKeyPicture, context->AsWeakPtr()));
}

RecordStartup::~RecordStartup() {
  Stop();
  // The thread's clean-up has deleted a record that no close reached; nothing runs there now.
  record_.reset();
}

bool RecordStartup::Start(uint32_t capture_session) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (started_)
    return true;
  if (!profile_->IsRecordEnabled())
    return false;
  if (!record_thread_.StartWithOptions(
          base::Thread::Options(base::MessageLoop::TYPE_UI, 0))) {
    LOG(INFO) << "Create Stream Persist Thread Failed!";
    return false;
  }
  record_thread_.PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RecordStartup::Start"),
      base::Bind(&RecordStartup::OpenOnRecordThread, base::Unretained(this),
                 profile_->GetRecordPath(), profile_->GetProtocol()));
  started_ = true;
  capture_session_ = capture_session;
  // The file's metadata tells of its own stream only.
  params_ = StreamRecord::Params();
  audio_header_seen_ = false;
  key_picture_asked_ = false;
  observers_->AddObserver(this);
  return true;
}

void RecordStartup::Stop() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!started_)
    return;
  observers_->RemoveObserver(this);
  record_thread_.PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RecordStartup::Stop"),
                          base::Bind(&RecordStartup::CloseOnRecordThread,
                                     base::Unretained(this), params_));
  started_ = false;
  // The tasks already posted, the close among them, run before the thread ends.
  record_thread_.Stop();
}

void RecordStartup::OnVideoEncodeHeader(const VideoCaptureParams& params,
                                        const VideoHeader& header, int32_t /*bit_rate*/) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!started_ || header.capture_session != capture_session_)
    return;
  params_.width = params.width;
  params_.height = params.height;
  record_thread_.PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RecordStartup::OnVideoEncodeHeader"),
      base::Bind(&RecordStartup::WriteVideoHeaderOnRecordThread, base::Unretained(this),
                 header));
}

void RecordStartup::OnVideoEncodeCompleted(const VideoEncodeData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A record without units writes nothing, and would only wake the record thread for it.
  if (!started_ || data.capture_session != capture_session_ || data.units.empty())
    return;
  record_thread_.PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RecordStartup::OnVideoEncodeCompleted"),
      base::Bind(&RecordStartup::WriteVideoOnRecordThread, base::Unretained(this), data));
  audio_unwoken_ = 0;
}

void RecordStartup::OnAudioEncodeHeader(const AudioParameters& params,
                                        const AudioHeader& header) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!started_ || header.capture_session != capture_session_)
    return;
  params_.audio_sample_rate = params.sample_rate();
  params_.audio_bits_per_sample = params.bits_per_sample();
  audio_header_seen_ = true;
  record_thread_.PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RecordStartup::OnAudioEncodeHeader"),
      base::Bind(&RecordStartup::WriteAudioHeaderOnRecordThread, base::Unretained(this),
                 header));
}

void RecordStartup::OnAudioEncodeCompleted(const AudioEncodeData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // The encoder hands over a record for every audio packet, most of them without an AAC frame
  // yet; such a record writes nothing.
  if (!started_ || data.capture_session != capture_session_ || data.frames.empty())
    return;
  const auto from = FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RecordStartup::OnAudioEncodeCompleted");
  const base::Closure write =
      base::Bind(&RecordStartup::WriteAudioOnRecordThread, base::Unretained(this), data);
  if (++audio_unwoken_ < kAudioFramesPerWake) {
    record_thread_.message_loop_proxy()->PostTaskWakingIf(from, write, kNothingWaits);
  } else {
    audio_unwoken_ = 0;
    record_thread_.PostTask(from, write);
  }
  // The file's first sound: from here on it takes pictures, and its next is to be a key one.
  if (audio_header_seen_ && !key_picture_asked_) {
    key_picture_asked_ = true;
    if (!key_picture_request_.is_null())
      key_picture_request_.Run();
  }
}

void RecordStartup::OnInit(base::ThreadEx* thread) {
  CHECK(thread);
}

void RecordStartup::OnCleanUp(base::ThreadEx* thread) {
  CHECK(thread);
  record_.reset();
}

bool RecordStartup::OnRecordThread() const {
  return record_thread_.message_loop() == base::MessageLoop::current();
}

void RecordStartup::OpenOnRecordThread(const base::FilePath& folder, int32_t protocol) {
  DCHECK(OnRecordThread());
  record_.reset();
  record_ = std::make_unique<FlvStreamRecord>(protocol);
  if (record_->Open(folder))
    record_->WriteHeader();
}

void RecordStartup::CloseOnRecordThread(const StreamRecord::Params& params) {
  DCHECK(OnRecordThread());
  if (!record_)
    return;
  record_->Close(params);
  record_.reset();
}

void RecordStartup::WriteVideoHeaderOnRecordThread(const VideoHeader& header) {
  DCHECK(OnRecordThread());
  if (record_)
    record_->WriteVideoHeader(header);
}

void RecordStartup::WriteVideoOnRecordThread(const VideoEncodeData& data) {
  DCHECK(OnRecordThread());
  if (record_ && !data.units.empty())
    record_->WriteVideo(data);
}

void RecordStartup::WriteAudioHeaderOnRecordThread(const AudioHeader& header) {
  DCHECK(OnRecordThread());
  if (record_)
    record_->WriteAudioHeader(header);
}

void RecordStartup::WriteAudioOnRecordThread(const AudioEncodeData& data) {
  DCHECK(OnRecordThread());
  if (record_ && !data.frames.empty())
    record_->WriteAudio(data);
}

}  // namespace media
