// The page's answers to its device settings (MSG_Set_Device_Result), one per setting and in the
// order the page sent them. A setting waits for its answer from its arrival on; one that a
// later setting replaced before it took effect (superseded) is answered with the answer of the
// setting that took effect in its place, since that one's capture is what runs after both. A
// setting that took effect is answered once the capture answers (its size, or its failure); one
// refused at once is answered then, after every setting before it.
#ifndef SERVICE_CONTENT_DEVICE_SETTING_ANSWERS_H_
#define SERVICE_CONTENT_DEVICE_SETTING_ANSWERS_H_

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace content {

class DeviceSettingAnswers {
 public:
  struct Answer {
    bool ok = false;
    std::string error;
    std::string info;
  };

  // A setting arrived: it waits for its answer.
  void Asked();
  // The settings that arrived so far and wait, superseded or not, take effect now: the capture
  // that answers next answers them.
  void TookEffect();
  // The capture of the settings that took effect answers them all.
  void CaptureAnswered(const Answer& answer);
  // The setting that arrived last is refused with `answer` (it never takes effect).
  void RefusedLast(const Answer& answer);

  // The answers due now, in the page's order (those behind a setting that still waits stay).
  std::vector<Answer> TakeDue();

  // Settings that arrived and are not answered yet.
  size_t waiting() const { return entries_.size(); }
  // Of those, settings that took effect and wait for their capture's answer.
  size_t waiting_for_capture() const;

 private:
  enum class State { kArrived, kTookEffect, kDue };
  struct Entry {
    State state = State::kArrived;
    Answer answer;
  };
  std::deque<Entry> entries_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_DEVICE_SETTING_ANSWERS_H_
