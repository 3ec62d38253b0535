#include "service/media/record/annexb_units.h"

namespace media {

namespace {

// Where the start code at or after `from` begins, and its length; `size` when there is none.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from, size_t* length) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0)
      continue;
    if (data[i + 2] == 1) {
      // A zero before 00 00 01 belongs to a 4-byte start code; the trimming below drops it.
      *length = 3;
      return i;
    }
  }
  *length = 0;
  return size;
}

void AddUnit(const uint8_t* data, size_t begin, size_t end, std::vector<NalUnitView>* units) {
  while (end > begin && data[end - 1] == 0)
    --end;
  if (end > begin)
    units->push_back({data + begin, end - begin});
}

}  // namespace

std::vector<NalUnitView> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnitView> units;
  if (!data)
    return units;
  size_t length = 0;
  size_t code = FindStartCode(data, size, 0, &length);
  AddUnit(data, 0, code, &units);
  while (code < size) {
    const size_t begin = code + length;
    code = FindStartCode(data, size, begin, &length);
    AddUnit(data, begin, code, &units);
  }
  return units;
}

}  // namespace media
