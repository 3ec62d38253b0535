// The interface the player offers the outside engine: the engine gets the player back as the
// user value of every callback and may ask it for these settings at any time while it plays.
// The class holds no data; the slot order of the operations is part of the interface.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_BASE_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_BASE_H_

#include <cstdint>

#include "engine/ostrel_export.h"

class OSTREL_EXPORT WebrtcPlayerBase {
 public:
  WebrtcPlayerBase();
  // There is nothing to copy: a copy only gets the interface.
  WebrtcPlayerBase(const WebrtcPlayerBase& other);
  WebrtcPlayerBase& operator=(const WebrtcPlayerBase& other);

  virtual int GetAudioStutterThreshold() = 0;
  virtual int GetVideoStutterThreshold() = 0;
  virtual int GetPlayoutDelay() = 0;
  virtual bool IsYuvDump() = 0;
  virtual uint8_t IsInteractive() = 0;
  // Needs a play session; 0 without one.
  virtual int GetAudioFrameSize() = 0;
  virtual uint8_t GetReserved10() = 0;
  // Behind the seven getters, so that their slots stay where the engine expects them.
  virtual ~WebrtcPlayerBase();
};

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_BASE_H_
