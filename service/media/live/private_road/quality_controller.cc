/*
 * Turns timer ticks into drop levels: a tick samples both rates into core_, and the third since
 * the last decision also has core_ decide and hands the level to the event handler. Start sets the
 * source before any tick reads it.
 */
#include "service/media/live/private_road/quality_controller.h"

#include "base/location.h"
#include "base/logging.h"

namespace media {

namespace {

constexpr int kSecondsPerDecision = 3;

}  // namespace

QualityController::QualityController(LiveEventHandler* event_handler)
    : event_handler_(event_handler) {
  CHECK(event_handler_);
}

QualityController::~QualityController() { Stop(); }

void QualityController::Start(const Source* source) {
  DCHECK(thread_checker_.CalledOnValidThread());
  source_ = source;
  seconds_since_decision_ = 0;
  timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::QualityController::Start"),
               base::TimeDelta::FromSeconds(1), this, &QualityController::OnSecond);
}

void QualityController::Stop() {
  DCHECK(thread_checker_.CalledOnValidThread());
  timer_.Stop();
}

bool QualityController::IsRunning() const { return timer_.IsRunning(); }

void QualityController::OnQueueEmptied() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // Zero means the handler already asks for no drop, so repeated calls stay silent.
  if (level_ == 0) return;
  level_ = 0;
  event_handler_->OnQualityLevel(0);
}

void QualityController::OnSecond() {
  const float send_rate = source_->SendRate();
  const float encode_rate = source_->EncodeRate();
  // Sampling comes before the count check so that the third second belongs to the decision it
  // triggers.
  core_.OnSecond(send_rate, encode_rate);
  LOG(INFO) << "send_speed:" << send_rate << " " << "encode_speed:" << encode_rate;
  if (++seconds_since_decision_ < kSecondsPerDecision) return;
  seconds_since_decision_ = 0;
  Decide();
}

void QualityController::Decide() {
  const QualityControllerCore::Decision decision =
      core_.Decide(source_->QueuedSpanMs(), source_->SendRate());
  if (!decision.log.empty()) LOG(INFO) << decision.log;
  // The handler is told even when the level is unchanged; level_ lets OnQueueEmptied know whether
  // a drop is in force.
  level_ = decision.level;
  event_handler_->OnQualityLevel(decision.level);
  LOG(INFO) << "sum:" << decision.good;
}

}  // namespace media
