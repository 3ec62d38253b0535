// The FLV recording of one capture session: the file header, an "onMetaData" tag that Close
// writes again with the final values, the AVC and AAC sequence headers and one tag per NAL unit
// or AAC frame. All tag times count from the first audio frame; video is written from the
// first key picture after it, so the file starts with a picture a player can decode.
//
// The two publishing roads hand over different records, told apart by the protocol:
//   the service's own road: capture-clock microseconds, one NAL unit per buffer without start
//     code, SPS and PPS in the video header;
//   the RTP road: milliseconds since the first unit, each picture one Annex B buffer with its
//     parameter sets (and SEI, delimiters, filler) inline, and an empty video header. Its
//     buffers are split into units, the parameter sets, SEI, delimiters and filler are not
//     written, and the first SPS and PPS of the stream make the sequence header. The engine's
//     encoder cuts a picture into several slices; they go into one tag, each behind its
//     length, since a reader takes every tag for a picture of its own.
//
// No frame tag goes before the sequence header of its kind, and the frames of each kind have
// rising tag times: a frame stamped no later than the one before it (capture times of a burst,
// the tail of another clock) is placed a millisecond after it, as readers want every frame's
// time later than the last.
//
// A sequence header comes again when an encoder is made anew (a microphone changed while
// live, the RTP road's parameter sets in a picture). One with the very bytes of the header in
// force writes nothing. Another one, once the file has begun (its first sound set its time),
// is held until the next frame of its kind and written just ahead of it with that frame's
// time, so that the file's times never go back; the pictures after a new video header begin
// at a key picture. Before that, headers go in at once, dated 0.
//
// A recording that ends without a picture is no recording a player opens (a capture stopped
// within a second, a device setting that came right after another): Close takes its file away.
//
// Files are created, never opened over: "<tick count>.flv", or "<tick count>_N.flv" when that
// name is taken (the tick count starts again at every boot). A tag that cannot be written
// whole is taken off the file again, so the tags after it stay where a reader looks for them.
// A folder that has filled fails every tag from then on: the first failed write of each kind
// is logged, the others are counted and told in one line when the file closes.
// Used on one thread.
#ifndef SERVICE_MEDIA_RECORD_FLV_STREAM_RECORD_H_
#define SERVICE_MEDIA_RECORD_FLV_STREAM_RECORD_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/files/file_path.h"
#include "base/threading/thread_checker.h"
#include "service/media/record/record_metadata.h"
#include "service/media/record/stream_record.h"

namespace media {

class FlvStreamRecord : public StreamRecord {
 public:
  using TickCountFunction = int32_t (*)();

  // How many "_N" names are tried after the plain one before Open gives up.
  static constexpr int kMaxNameSuffix = 999;

  // `protocol` is the local profile's publishing protocol when recording started;
  // `tick_count` names the files.
  explicit FlvStreamRecord(int32_t protocol, TickCountFunction tick_count = nullptr);
  // Closes a file still open, without writing the metadata again.
  ~FlvStreamRecord() override;
  FlvStreamRecord(const FlvStreamRecord&) = delete;
  FlvStreamRecord& operator=(const FlvStreamRecord&) = delete;

  // StreamRecord:
  bool Open(const base::FilePath& folder) override;
  bool WriteHeader() override;
  void Close(const Params& params) override;
  bool WriteVideoHeader(const VideoHeader& header) override;
  bool WriteVideo(const VideoEncodeData& data) override;
  bool WriteAudioHeader(const AudioHeader& header) override;
  bool WriteAudio(const AudioEncodeData& data) override;

  // The file Open created; empty before.
  const base::FilePath& path() const { return path_; }
  const RecordTotals& totals() const { return totals_; }

 private:
  // Writes the whole piece or, taking back what part of it reached the file, nothing.
  bool WritePiece(const scoped_refptr<Buffer>& piece);
  // The metadata tag of the totals so far, at the current position; true when every piece
  // went to the file whole.
  bool WriteMetadata();
  // Cuts the file back to `position` and writes on from there.
  void RollBack(off_t position);
  // The writes of one kind that failed in this recording.
  struct FailedWrites {
    const char* text;  // Logged at the first.
    const char* what;  // Counted in the line of the close.
    uint32_t count = 0;
  };
  void NoteFailed(FailedWrites* failures);
  // The counts of the failed writes, when there were any.
  void LogFailedWrites() const;
  // Frame times of either road in microseconds.
  int64_t ToMicroseconds(int64_t time) const;
  // Makes `header` the video header in force, unless it already is: written at once while
  // the file has not begun, else held for the next picture. False when a write failed.
  bool TakeVideoHeader(const VideoHeader& header);
  // The header in force, dated `time`; false (logged) when it could not be written.
  bool WriteVideoHeaderTag(base::TimeDelta time);
  bool WriteAudioHeaderTag(base::TimeDelta time);
  // The RTP road's units of one picture; its parameter sets, when it brings any, become the
  // header in force. False when the picture cannot be written (no sequence header yet).
  bool CollectEngineUnits(const VideoEncodeData& data,
                          std::vector<scoped_refptr<Buffer>>* units);
  // The service's own road: each unit a tag.
  void WriteVideoUnits(const std::vector<scoped_refptr<Buffer>>& units, bool key_frame,
                       base::TimeDelta time);
  // The times given to one kind's frames so far.
  struct TagClock {
    bool any = false;
    base::TimeDelta last;
  };
  // The tag time of a frame (a picture's units share it) at `time` microseconds: from the
  // file's start, and later than the kind's last frame (`clock`, updated).
  base::TimeDelta TagTime(int64_t time, TagClock* clock) const;
  // The RTP road: the slices of one picture in one tag.
  void WriteEnginePicture(const std::vector<scoped_refptr<Buffer>>& units, bool key_frame,
                          base::TimeDelta time);

  const bool engine_road_;
  const TickCountFunction tick_count_;

  FILE* file_ = nullptr;
  base::FilePath path_;
  Params params_;  // Filled by Close.
  RecordTotals totals_;
  bool waiting_for_audio_ = true;
  bool waiting_for_key_frame_ = true;
  // The sequence headers in force: written, or held for the next frame of their kind.
  VideoHeader video_header_;
  bool video_header_written_ = false;
  bool video_header_held_ = false;
  scoped_refptr<Buffer> audio_config_;
  bool audio_header_written_ = false;
  bool audio_header_held_ = false;
  TagClock video_times_;
  TagClock audio_times_;
  off_t metadata_offset_ = 0;  // 0 while no metadata tag stands in the file.
  FailedWrites failed_tags_{"Write Tag Data Failed! ", "tag writes"};
  FailedWrites failed_sequence_headers_{"Write AVC sequence header Tag Data Failed! ",
                                        "AVC sequence header writes"};
  bool rollback_failure_logged_ = false;

  // The RTP road: the parameter sets come with the pictures.
  bool sequence_header_from_stream_ = false;

  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_FLV_STREAM_RECORD_H_
