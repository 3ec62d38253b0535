/*
 * Picks one stored audio format by narrowing a list of signed differences from the wanted values.
 * SelectFormat builds a record per stored format and passes the list through CutAtFirstOther for
 * channels, then bits, then sample rate. After a pass the survivors share the same difference for
 * that criterion, so a later sort cannot undo an earlier choice. The order of the three calls is
 * therefore the order of importance.
 */
#include "service/media/capture/audio_capability_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "base/logging.h"

namespace media {

namespace {

struct Difference {
  const AudioCapability* capability;
  int64_t channels;
  int64_t sample_rate;
  int64_t bits;
};

// Sorts by the distance and drops, from the first record whose signed difference is not the
// closest one's, that record and every one after it.
template <class Key>
void CutAtFirstOther(std::vector<Difference>* records, Key key) {
  // The sort must be stable: equal distances keep the order of adding, which decides ties. Wanting
  // 2 channels from formats with 1, 3 and 1 gives -1, +1, -1; nothing moves, the cut falls at +1,
  // and the last format goes too although its difference is -1.
  std::stable_sort(records->begin(), records->end(),
                   [&](const Difference& a, const Difference& b) {
                     return std::llabs(key(a)) < std::llabs(key(b));
                   });
  // Needs a non-empty list. The front record matches its own key, so at least one record survives
  // the cut and the next pass can rely on it.
  const int64_t first = key(records->front());
  auto other = std::find_if(records->begin(), records->end(),
                            [&](const Difference& d) { return key(d) != first; });
  records->erase(other, records->end());
}

}  // namespace

AudioCapabilityList::AudioCapabilityList() = default;
AudioCapabilityList::~AudioCapabilityList() = default;

void AudioCapabilityList::Add(const AudioCapability& capability) {
  capabilities_.push_back(capability);
}

AudioCapability AudioCapabilityList::SelectFormat(int channels, int sample_rate,
                                                  int bits_per_sample) const {
  DCHECK(!capabilities_.empty());
  // Where the check does not stop the program, this keeps CutAtFirstOther from reading the front
  // of an empty list.
  if (capabilities_.empty()) return AudioCapability();
  std::vector<Difference> records;
  for (const AudioCapability& c : capabilities_) {
    // Widened before subtracting, so that extreme int values cannot overflow. The records point
    // into capabilities_, which stays unchanged during this const call.
    records.push_back({&c, static_cast<int64_t>(c.channels) - channels,
                       static_cast<int64_t>(c.sample_rate) - sample_rate,
                       static_cast<int64_t>(c.bits_per_sample) - bits_per_sample});
  }
  CutAtFirstOther(&records, [](const Difference& d) { return d.channels; });
  CutAtFirstOther(&records, [](const Difference& d) { return d.bits; });
  CutAtFirstOther(&records, [](const Difference& d) { return d.sample_rate; });
  return *records.front().capability;
}

}  // namespace media
