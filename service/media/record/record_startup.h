// Records the encoded stream of every capture session while the settings switch recording on.
// It observes the encode context on the service's main thread and moves each encoder event,
// with its own copy of the data, to "RecordThread", where an FlvStreamRecord writes the file
// in the record folder of the local profile.
//
// The media provider calls Start when capture starts and Stop when it stops. Because the
// observer is added only in Start, a file gets the sequence headers that the encoders announce
// after it, as they do when capture starts. A file takes only the headers and records of the
// capture session it was started for: the tail of an earlier capture that the encoder still
// works off after the next capture started belongs to no file.
//
// A file's pictures begin at its first sound, and from a key picture. So that they begin
// there and not at the encoder's next key picture, seconds later, the record start-up asks
// the encoder for one at the first sound of each file (an encoder that cannot be asked, the
// RTP road's, goes on to its next key picture).
#ifndef SERVICE_MEDIA_RECORD_RECORD_STARTUP_H_
#define SERVICE_MEDIA_RECORD_RECORD_STARTUP_H_

#include <cstdint>
#include <memory>
#include <utility>

#include "base/callback.h"
#include "base/files/file_path.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread_checker.h"
#include "service/base_additions/thread_ex.h"
#include "service/media/base/local_profile.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/encoder/encode_observer.h"
#include "service/media/record/stream_record.h"
#include "service/media/record_startup_component.h"

namespace media {

class RecordStartup : public RecordStartupComponent,
                      public EncodeObserver,
                      public base::ThreadEx::Delegate {
 public:
  // `observers` is the encode context's list and `profile` the settings; both outlive this
  // object. Must be made on a thread with a message loop; nothing starts yet.
  explicit RecordStartup(EncodeObserverList* observers,
                         LocalProfile* profile = LocalProfile::GetInstance());
  // Joins `context`'s observers and asks its encoder for the key pictures.
  explicit RecordStartup(EncodeContext* context,
                         LocalProfile* profile = LocalProfile::GetInstance());
  // Stops recording first.
  ~RecordStartup() override;
  RecordStartup(const RecordStartup&) = delete;
  RecordStartup& operator=(const RecordStartup&) = delete;

  // False when the settings have recording off or the thread cannot start ("Create Stream
  // Persist Thread Failed!"). Otherwise a new file is opened on the record thread and the
  // encoder events go to it; true. Does nothing more while recording.
  bool Start(uint32_t capture_session) override;
  // Closes the file with its final metadata and ends the thread; the events posted before
  // still reach the file. Does nothing while not recording.
  void Stop() override;

  // How a file asks the encoder for a key picture; creating thread. Without one a file's
  // pictures begin at the encoder's next key picture.
  void set_key_picture_request(base::Closure request) {
    key_picture_request_ = std::move(request);
  }

  bool started() const { return started_; }
  uint32_t capture_session() const { return capture_session_; }

  // EncodeObserver:
  void OnVideoEncodeHeader(const VideoCaptureParams& params, const VideoHeader& header,
                           int32_t bit_rate) override;
  void OnVideoEncodeCompleted(const VideoEncodeData& data) override;
  void OnAudioEncodeHeader(const AudioParameters& params, const AudioHeader& header) override;
  void OnAudioEncodeCompleted(const AudioEncodeData& data) override;

  // base::ThreadEx::Delegate:
  void OnInit(base::ThreadEx* thread) override;
  void OnCleanUp(base::ThreadEx* thread) override;

 private:
  // On the record thread.
  void OpenOnRecordThread(const base::FilePath& folder, int32_t protocol);
  void CloseOnRecordThread(const StreamRecord::Params& params);
  void WriteVideoHeaderOnRecordThread(const VideoHeader& header);
  void WriteVideoOnRecordThread(const VideoEncodeData& data);
  void WriteAudioHeaderOnRecordThread(const AudioHeader& header);
  void WriteAudioOnRecordThread(const AudioEncodeData& data);
  bool OnRecordThread() const;

  // The creating thread's.
  scoped_refptr<base::MessageLoopProxy> creator_loop_;
  bool started_ = false;
  uint32_t capture_session_ = 0;  // Of the file being written.
  EncodeObserverList* const observers_;
  LocalProfile* const profile_;
  StreamRecord::Params params_;  // From the header events.
  base::Closure key_picture_request_;
  // Of the file being written: its sound can begin once the audio header is there, and its
  // first sound asks for the key picture.
  bool audio_header_seen_ = false;
  bool key_picture_asked_ = false;
  // AAC frames posted to the record thread since the last post that woke it.
  int audio_unwoken_ = 0;
  base::ThreadChecker thread_checker_;

  base::ThreadEx record_thread_;
  // Made, used and deleted on the record thread.
  std::unique_ptr<StreamRecord> record_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_RECORD_STARTUP_H_
