/*
 * Keeps one queue entry per setting, which goes from kArrived through kTookEffect to kDue, or
 * straight to kDue when refused. Answers leave only from the front of the queue, so a setting that
 * still waits holds back the finished ones behind it.
 */
#include "service/content/device_setting_answers.h"

#include "base/logging.h"

namespace content {

void DeviceSettingAnswers::Asked() { entries_.push_back(Entry()); }

void DeviceSettingAnswers::TookEffect() {
  for (Entry& entry : entries_) {
    if (entry.state == State::kArrived) entry.state = State::kTookEffect;
  }
}

void DeviceSettingAnswers::CaptureAnswered(const Answer& answer) {
  for (Entry& entry : entries_) {
    // Entries still in kArrived are left for a later capture; those already kDue keep the answer
    // they have.
    if (entry.state != State::kTookEffect) continue;
    entry.state = State::kDue;
    entry.answer = answer;
  }
}

void DeviceSettingAnswers::RefusedLast(const Answer& answer) {
  DCHECK(!entries_.empty());
  if (entries_.empty()) return;
  Entry& last = entries_.back();
  DCHECK(last.state == State::kArrived);
  last.state = State::kDue;
  last.answer = answer;
}

std::vector<DeviceSettingAnswers::Answer> DeviceSettingAnswers::TakeDue() {
  std::vector<Answer> due;
  while (!entries_.empty() && entries_.front().state == State::kDue) {
    due.push_back(entries_.front().answer);
    entries_.pop_front();
  }
  return due;
}

size_t DeviceSettingAnswers::waiting_for_capture() const {
  size_t count = 0;
  for (const Entry& entry : entries_) count += entry.state == State::kTookEffect;
  return count;
}

}  // namespace content
