/*
 * Cuts incoming bytes into whole packets with one buffer whose capacity tells the phase: 8 while a
 * header is awaited, then the size that header announces. The caller reads into the buffer and
 * passes the count to DidRead, which checks the header, grows the buffer or copies out a finished
 * packet.
 */
#include "service/media/live/private_road/proto_packet_reader.h"

#include "base/logging.h"
#include "service/media/live/private_road/private_protocol.h"

namespace media {

namespace {

bool IsTrustworthy(const ProtoHeader& header) {
  if (header.marker != kProtoMarker || header.version != kProtoVersion) return false;
  if (header.size < kProtoHeaderSize || header.size > kMaxReceivedPacketSize) return false;
  // Only the stream-state answer has a fixed size; other commands pass with 8 to 65536 bytes and
  // are handed on as packets.
  return header.command != kCommandStateAnswer || header.size == kStateAnswerSize;
}

}  // namespace

ProtoPacketReader::ProtoPacketReader() : buffer_(new net::GrowableIOBuffer()) { Reset(); }

ProtoPacketReader::~ProtoPacketReader() = default;

void ProtoPacketReader::Reset() {
  buffer_->SetCapacity(kProtoHeaderSize);
  buffer_->set_offset(0);
  bad_ = false;
}

ProtoPacketReader::Result ProtoPacketReader::DidRead(int bytes, scoped_refptr<Buffer>* packet) {
  // Checked before the offset moves, since a count above the free capacity would put it past the
  // buffer's end. The bad state lasts until Reset.
  if (bad_ || bytes <= 0 || bytes > free_capacity()) {
    bad_ = true;
    return Result::kBadFraming;
  }
  buffer_->set_offset(buffer_->offset() + bytes);
  const int filled = buffer_->offset();
  if (filled < static_cast<int>(kProtoHeaderSize)) return Result::kNeedMore;
  // For a size of 26 the capacity grows to 26 and 18 bytes stay free; a packet of 8 bytes is
  // already complete and falls through to the copy.
  if (buffer_->capacity() == static_cast<int>(kProtoHeaderSize)) {
    const ProtoHeader header =
        ReadProtoHeader(reinterpret_cast<const uint8_t*>(buffer_->StartOfBuffer()));
    if (!IsTrustworthy(header)) {
      LOG(WARNING) << "Unusable packet header from the publish server: marker "
                   << int{header.marker} << " version " << int{header.version} << " command "
                   << header.command << " size " << header.size;
      bad_ = true;
      return Result::kBadFraming;
    }
    // Growing moves the bytes: the start of the buffer is read again below.
    if (header.size != kProtoHeaderSize) buffer_->SetCapacity(static_cast<int>(header.size));
  }
  if (filled < buffer_->capacity()) return Result::kNeedMore;
  *packet = Buffer::CopyFrom(reinterpret_cast<const uint8_t*>(buffer_->StartOfBuffer()),
                             static_cast<uint32_t>(filled));
  // The packet has its own copy by now, so the buffer can shrink back and await the next header.
  buffer_->SetCapacity(kProtoHeaderSize);
  buffer_->set_offset(0);
  return Result::kPacket;
}

}  // namespace media
