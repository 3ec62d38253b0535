#include "service/media/record/flv_stream_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/record/amf0_value.h"
#include "service/media/record/annexb_units.h"
#include "service/media/record/big_endian.h"
#include "service/media/record/encoder_headers.h"
#include "service/media/record/flv_tag_writer.h"
#include "service/media/record/record_tick_count.h"

namespace media {

namespace {

int64_t SaturatedDifference(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference))
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return difference;
}

bool IsParameterSetOrNoise(uint8_t type) {
  return type == H264_NAL_SPS || type == H264_NAL_PPS || type == H264_NAL_SEI ||
         type == H264_NAL_AUD || type == H264_NAL_FILLER;
}

bool HasBytes(const scoped_refptr<Buffer>& buffer) {
  return buffer && buffer->size() > 0;
}

}  // namespace

FlvStreamRecord::FlvStreamRecord(int32_t protocol, TickCountFunction tick_count)
    : engine_road_(protocol == kProtocolRtp),
      tick_count_(tick_count ? tick_count : &RecordTickCount) {}

FlvStreamRecord::~FlvStreamRecord() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (file_) {
    std::fclose(file_);
    LogFailedWrites();
  }
}

bool FlvStreamRecord::Open(const base::FilePath& folder) {
  DCHECK(thread_checker_.CalledOnValidThread());
  const std::string name = base::StringPrintf("%d", tick_count_());
  base::FilePath path = folder.Append(name + ".flv");
  int fd = -1;
  // Without a folder the name alone would land in whatever folder the service runs in.
  if (!folder.empty()) {
    for (int suffix = 0; suffix <= kMaxNameSuffix; ++suffix) {
      if (suffix > 0)
        path = folder.Append(name + "_" + std::to_string(suffix) + ".flv");
      // Never over an earlier recording, nor through a link someone left under the name.
      fd = open(path.value().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST)
        break;
    }
  }
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    if (fd >= 0)
      close(fd);
    LOG(INFO) << "Create File Failed! " << path.AsUTF8Unsafe();
    return false;
  }
  // Every piece goes to the file at once, so a failed write is known at the piece it hit.
  setvbuf(file, nullptr, _IONBF, 0);
  if (file_)
    std::fclose(file_);
  file_ = file;
  path_ = path;
  return true;
}

bool FlvStreamRecord::WriteHeader() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!file_)
    return false;
  if (!WritePiece(FlvTagWriter::BuildFileHeader())) {
    LOG(INFO) << "Write Flv header Failed! ";
    return false;
  }
  // A metadata tag cut short is taken off again, so that the tags go where a reader expects
  // them and the close has nothing to write over.
  const off_t offset = ftello(file_);
  if (WriteMetadata())
    metadata_offset_ = offset;
  else
    RollBack(offset);
  return true;
}

bool FlvStreamRecord::WriteMetadata() {
  const RecordMetadata metadata = RecordMetadata::From(params_, totals_);
  Amf0Value* name = Amf0Value::NewStringFromText("onMetaData");
  Amf0Value* array = metadata.ToEcmaArray();
  const size_t data_size = Amf0Value::EncodedSize(name) + Amf0Value::EncodedSize(array);
  bool written = name && array && data_size == RecordMetadata::kDataSize;
  uint8_t field[FlvTagWriter::kTagHeaderSize];
  if (written) {
    FlvTagWriter::WriteTagHeader(field, FlvTagWriter::kScriptDataTag, RecordMetadata::kDataSize,
                                 0);
    written = std::fwrite(field, 1, sizeof(field), file_) == sizeof(field);
  }
  for (const Amf0Value* value : {name, array}) {
    if (written)
      written = Amf0Value::Write(value, &Amf0WriteToFile, file_) ==
                Amf0Value::EncodedSize(value);
  }
  if (written) {
    WriteBigEndian(field, RecordMetadata::kDataSize + FlvTagWriter::kTagHeaderSize,
                   FlvTagWriter::kPreviousTagSizeSize);
    written = std::fwrite(field, 1, FlvTagWriter::kPreviousTagSizeSize, file_) ==
              FlvTagWriter::kPreviousTagSizeSize;
  }
  Amf0Value::Release(name);
  Amf0Value::Release(array);
  return written;
}

void FlvStreamRecord::Close(const Params& params) {
  DCHECK(thread_checker_.CalledOnValidThread());
  params_ = params;
  if (!file_)
    return;
  if (fseeko(file_, 0, SEEK_END) == 0)
    totals_.file_size = ftello(file_);
  // The same length as the first tag: the tags after it stay as they are.
  if (metadata_offset_ > 0 && fseeko(file_, metadata_offset_, SEEK_SET) == 0)
    WriteMetadata();
  std::fclose(file_);
  file_ = nullptr;
  if (totals_.video_pictures_written == 0) {
    if (unlink(path_.value().c_str()) == 0)
      LOG(INFO) << "Record removed: " << path_.value() << ": no picture written";
    else
      PLOG(INFO) << "Record " << path_.value() << " without a picture not removed";
  } else {
    LOG(INFO) << "Record closed: " << path_.value() << " " << totals_.video_pictures_written
              << " pictures written";
  }
  LogFailedWrites();
}

void FlvStreamRecord::NoteFailed(FailedWrites* failures) {
  if (failures->count++ == 0)
    LOG(INFO) << failures->text;
}

void FlvStreamRecord::LogFailedWrites() const {
  for (const FailedWrites* failures : {&failed_sequence_headers_, &failed_tags_}) {
    if (failures->count > 0)
      LOG(INFO) << "Record " << path_.value() << ": " << failures->count << " "
                << failures->what << " failed";
  }
}

bool FlvStreamRecord::WriteVideoHeader(const VideoHeader& header) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!file_)
    return false;
  // The RTP road's encoder makes no header: its pictures carry the parameter sets.
  if (engine_road_ && !HasBytes(header.sps) && !HasBytes(header.pps)) {
    sequence_header_from_stream_ = true;
    return true;
  }
  return TakeVideoHeader(header);
}

bool FlvStreamRecord::TakeVideoHeader(const VideoHeader& header) {
  if ((video_header_written_ || video_header_held_) && SameParameterSets(header, video_header_))
    return true;
  video_header_ = header;
  if (waiting_for_audio_)
    return WriteVideoHeaderTag(base::TimeDelta());
  // The pictures of the old configuration have all come: the next one is the new encoder's.
  video_header_held_ = true;
  waiting_for_key_frame_ = true;
  return true;
}

bool FlvStreamRecord::WriteVideoHeaderTag(base::TimeDelta time) {
  if (!WritePiece(FlvTagWriter::BuildAvcSequenceHeaderTag(video_header_, time))) {
    NoteFailed(&failed_sequence_headers_);
    return false;
  }
  video_header_written_ = true;
  video_header_held_ = false;
  return true;
}

bool FlvStreamRecord::WriteAudioHeader(const AudioHeader& header) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!file_)
    return false;
  if ((audio_header_written_ || audio_header_held_) && SameBytes(header.config, audio_config_))
    return true;
  audio_config_ = header.config;
  if (waiting_for_audio_)
    return WriteAudioHeaderTag(base::TimeDelta());
  audio_header_held_ = true;
  return true;
}

bool FlvStreamRecord::WriteAudioHeaderTag(base::TimeDelta time) {
  if (!WritePiece(FlvTagWriter::BuildAacSequenceHeaderTag(audio_config_, time))) {
    NoteFailed(&failed_tags_);
    return false;
  }
  audio_header_written_ = true;
  audio_header_held_ = false;
  return true;
}

bool FlvStreamRecord::WriteVideo(const VideoEncodeData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!file_)
    return false;
  ++totals_.video_frames;
  if (waiting_for_audio_)
    return true;
  // Pictures ahead of the first key picture refer to pictures the file does not have.
  if (waiting_for_key_frame_ && !data.key_frame)
    return true;
  std::vector<scoped_refptr<Buffer>> engine_units;
  if (engine_road_ && !CollectEngineUnits(data, &engine_units))
    return true;
  // A reader decodes no picture ahead of the decoder configuration.
  if (!video_header_written_ && !video_header_held_)
    return true;
  const int64_t time = ToMicroseconds(data.timestamp);
  const base::TimeDelta tag_time = TagTime(time, &video_times_);
  if (video_header_held_ && !WriteVideoHeaderTag(tag_time))
    return true;
  waiting_for_key_frame_ = false;
  totals_.end_us = time;
  if (engine_road_)
    WriteEnginePicture(engine_units, data.key_frame, tag_time);
  else
    WriteVideoUnits(data.units, data.key_frame, tag_time);
  return true;
}

bool FlvStreamRecord::CollectEngineUnits(const VideoEncodeData& data,
                                         std::vector<scoped_refptr<Buffer>>* units) {
  // The sets the picture brings, each in place of the one in force; the first of a kind counts.
  VideoHeader sets = video_header_;
  bool sps_seen = false;
  bool pps_seen = false;
  for (const scoped_refptr<Buffer>& buffer : data.units) {
    if (!HasBytes(buffer))
      continue;
    for (const NalUnitView& unit : SplitAnnexB(buffer->data(), buffer->size())) {
      scoped_refptr<Buffer> copy =
          Buffer::CopyFrom(unit.data, static_cast<uint32_t>(unit.size));
      if (unit.type() == H264_NAL_SPS) {
        if (!sps_seen)
          sets.sps = copy;
        sps_seen = true;
      } else if (unit.type() == H264_NAL_PPS) {
        if (!pps_seen)
          sets.pps = copy;
        pps_seen = true;
      } else if (!IsParameterSetOrNoise(unit.type())) {
        units->push_back(copy);
      }
    }
  }
  if (sequence_header_from_stream_ && HasBytes(sets.sps) && HasBytes(sets.pps) &&
      !TakeVideoHeader(sets))
    return false;
  // A picture that brings new sets is one a reader can begin at.
  return !waiting_for_key_frame_ || data.key_frame;
}

void FlvStreamRecord::WriteVideoUnits(const std::vector<scoped_refptr<Buffer>>& units,
                                      bool key_frame, base::TimeDelta time) {
  bool written = false;
  for (const scoped_refptr<Buffer>& unit : units) {
    if (!HasBytes(unit))
      continue;
    if (WritePiece(FlvTagWriter::BuildVideoTag(key_frame, unit, true, time))) {
      totals_.video_bytes += unit->size();
      written = true;
    } else {
      NoteFailed(&failed_tags_);
    }
  }
  if (written)
    ++totals_.video_pictures_written;
}

void FlvStreamRecord::WriteEnginePicture(const std::vector<scoped_refptr<Buffer>>& units,
                                         bool key_frame, base::TimeDelta time) {
  if (units.empty())
    return;
  if (!WritePiece(FlvTagWriter::BuildVideoTag(key_frame, units, true, time))) {
    NoteFailed(&failed_tags_);
    return;
  }
  for (const scoped_refptr<Buffer>& unit : units)
    totals_.video_bytes += unit->size();
  ++totals_.video_pictures_written;
}

bool FlvStreamRecord::WriteAudio(const AudioEncodeData& data) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!file_)
    return false;
  // Frames ahead of the AAC configuration are not decodable, and must not start the clock.
  if (!audio_header_written_ && !audio_header_held_)
    return true;
  const int64_t time = ToMicroseconds(data.timestamp);
  if (waiting_for_audio_) {
    totals_.start_us = time;
    waiting_for_audio_ = false;
  }
  for (const scoped_refptr<Buffer>& frame : data.frames) {
    if (!HasBytes(frame))
      continue;
    const base::TimeDelta tag_time = TagTime(time, &audio_times_);
    // Sound of the new configuration waits until the file has it.
    if (audio_header_held_ && !WriteAudioHeaderTag(tag_time))
      return true;
    if (!WritePiece(FlvTagWriter::BuildAudioTag(true, frame, tag_time)))
      NoteFailed(&failed_tags_);
  }
  return true;
}

base::TimeDelta FlvStreamRecord::TagTime(int64_t time, TagClock* clock) const {
  base::TimeDelta tag_time = std::max(
      base::TimeDelta(),
      base::TimeDelta::FromMicroseconds(SaturatedDifference(time, totals_.start_us)));
  // At least a whole millisecond past the last one: the tag keeps whole milliseconds only.
  if (clock->any)
    tag_time = std::max(tag_time, clock->last + base::TimeDelta::FromMilliseconds(1));
  clock->any = true;
  clock->last = tag_time;
  return tag_time;
}

bool FlvStreamRecord::WritePiece(const scoped_refptr<Buffer>& piece) {
  if (!piece)
    return false;
  const off_t start = ftello(file_);
  if (std::fwrite(piece->data(), 1, piece->size(), file_) == piece->size())
    return true;
  RollBack(start);
  return false;
}

void FlvStreamRecord::RollBack(off_t position) {
  if (position < 0)
    return;
  std::clearerr(file_);
  // A file that takes no write may take no truncation either, again at every tag.
  if (ftruncate(fileno(file_), position) != 0 && !rollback_failure_logged_) {
    PLOG(INFO) << "ftruncate";
    rollback_failure_logged_ = true;
  }
  fseeko(file_, position, SEEK_SET);
}

int64_t FlvStreamRecord::ToMicroseconds(int64_t time) const {
  if (!engine_road_)
    return time;
  int64_t microseconds = 0;
  if (__builtin_mul_overflow(time, int64_t{1000}, &microseconds))
    return time < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return microseconds;
}

}  // namespace media
