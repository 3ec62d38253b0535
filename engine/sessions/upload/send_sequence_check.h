// Watches the sequence numbers of the packets a publisher hands over, per medium, and tells
// when one does not follow the last of its kind. Each publish session has its own: two
// publishers in one process number their packets independently. A gap means packets were lost before they
// reached the engine (or the packetizer was misused); the packet is sent anyway.
#ifndef ENGINE_SESSIONS_UPLOAD_SEND_SEQUENCE_CHECK_H_
#define ENGINE_SESSIONS_UPLOAD_SEND_SEQUENCE_CHECK_H_

#include <cstdint>
#include <mutex>

namespace ostrel {

class SendSequenceCheck {
 public:
  struct Result {
    bool gap = false;
    // The last numbers of both kinds as they were before this packet (-1: none yet).
    int last_video = -1;
    int last_audio = -1;
  };

  // Checks `sequence` of a packet of `payload_type` (96 video, any other audio) and remembers
  // it. A restart of the packetizer (sequence 0), the first packet of a kind and the wrap after
  // 0xffff never count as gaps.
  Result Check(int payload_type, uint16_t sequence);

 private:
  std::mutex mutex_;
  int last_video_ = -1;  // guarded by mutex_
  int last_audio_ = -1;  // guarded by mutex_
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_SEND_SEQUENCE_CHECK_H_
