/*
 * Chooses each post from one remembered bit, unwoken_.
 */
#include "service/media/encoder/encoder_wake_rule.h"

namespace media {

EncoderWakeRule::Post EncoderWakeRule::Next(EncodeBacklog::Kind kind, bool run_needed) {
  const bool wake = kind != EncodeBacklog::Kind::kAudio || unwoken_;
  // Even with no run needed, a run still waiting unwoken calls for a waking post.
  if (!run_needed && !(wake && unwoken_))
    return Post::kNone;
  unwoken_ = !wake;
  return wake ? Post::kWaking : Post::kUnwoken;
}

}  // namespace media
