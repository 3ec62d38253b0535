#include "testing/publish_road/annexb_access_units.h"

#include <cstddef>

namespace sorvetil::publish_road {
namespace {

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSei = 6;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalDelimiter = 9;

struct NalStart {
  size_t cut;     // where the start code begins (a 4-byte code's zero byte included)
  size_t header;  // the NAL header byte
};

std::vector<NalStart> FindNalStarts(const Bytes& stream) {
  std::vector<NalStart> starts;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1)
      continue;
    // A zero in front belongs to this start code (the zero_byte of a 4-byte code), not to the
    // unit before it.
    const size_t cut = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
    starts.push_back({cut, i + 3});
    i += 2;
  }
  return starts;
}

bool IsSlice(int type) { return type == kNalSlice || type == kNalIdrSlice; }

// Types that may only come before the first slice of a picture.
bool OpensAccessUnit(int type) {
  return type == kNalDelimiter || type == kNalSei || type == kNalSps || type == kNalPps ||
         (type >= 14 && type <= 18);
}

}  // namespace

std::vector<Bytes> SplitAccessUnits(const Bytes& stream) {
  const std::vector<NalStart> starts = FindNalStarts(stream);
  std::vector<Bytes> units;
  if (starts.empty())
    return units;
  size_t unit_begin = starts[0].cut;
  bool slice_seen = false;
  for (const NalStart& start : starts) {
    const int type = stream[start.header] & 0x1F;
    // first_mb_in_slice is the first ue(v) field after the header: 0 is coded as one 1 bit.
    const bool first_slice = IsSlice(type) && start.header + 1 < stream.size() &&
                             (stream[start.header + 1] & 0x80) != 0;
    if (slice_seen && (OpensAccessUnit(type) || first_slice)) {
      units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(unit_begin),
                         stream.begin() + static_cast<std::ptrdiff_t>(start.cut));
      unit_begin = start.cut;
      slice_seen = false;
    }
    if (IsSlice(type))
      slice_seen = true;
  }
  units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(unit_begin), stream.end());
  return units;
}

bool HasIdrSlice(const Bytes& access_unit) {
  for (const NalStart& start : FindNalStarts(access_unit)) {
    if ((access_unit[start.header] & 0x1F) == kNalIdrSlice)
      return true;
  }
  return false;
}

}  // namespace sorvetil::publish_road
