// Cuts the byte stream from the server into packets by their header. Every read lands in the
// reader's buffer and takes at most its free capacity, so a read never crosses a packet
// boundary: while a header is awaited the capacity is 8, then the packet's total size.
// A header that cannot be trusted (marker, version, a size below 8 or above 64 KiB, a stream
// state answer of another size than 26) ends the stream: nothing after it can be cut.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PROTO_PACKET_READER_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PROTO_PACKET_READER_H_

#include "base/memory/ref_counted.h"
#include "net/io_buffer.h"
#include "service/media/base/buffer.h"

namespace media {

class ProtoPacketReader {
 public:
  enum class Result {
    kNeedMore,    // read again
    kPacket,      // *packet holds a complete packet, header included
    kBadFraming,  // the stream cannot be cut any further
  };

  ProtoPacketReader();
  ~ProtoPacketReader();
  ProtoPacketReader(const ProtoPacketReader&) = delete;
  ProtoPacketReader& operator=(const ProtoPacketReader&) = delete;

  // The next read goes to read_buffer()->data() and takes at most free_capacity() bytes.
  net::GrowableIOBuffer* read_buffer() const { return buffer_.get(); }
  int free_capacity() const { return buffer_->RemainingCapacity(); }

  // After a read of `bytes` (1 to free_capacity()).
  Result DidRead(int bytes, scoped_refptr<Buffer>* packet);

  // Back to awaiting a header.
  void Reset();

 private:
  scoped_refptr<net::GrowableIOBuffer> buffer_;
  bool bad_ = false;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PROTO_PACKET_READER_H_
