// Cuts an Annex B H.264 elementary stream, as ffmpeg's "h264" muxer writes it, into access
// units: the bytes of one coded picture together with the parameter sets and SEI in front of
// it, start codes included. That is what an encoder hands to the publish adapter per frame.
#ifndef TESTING_PUBLISH_ROAD_ANNEXB_ACCESS_UNITS_H_
#define TESTING_PUBLISH_ROAD_ANNEXB_ACCESS_UNITS_H_

#include <cstdint>
#include <vector>

namespace sorvetil::publish_road {

using Bytes = std::vector<uint8_t>;

// The access units in stream order. A unit begins at the first NAL unit after a picture's
// slices that is an access unit delimiter, SEI, SPS or PPS, or at a slice whose
// first_mb_in_slice is 0, so pictures of several slices stay whole. The units put back
// together are the stream byte for byte; bytes before the first start code are dropped.
std::vector<Bytes> SplitAccessUnits(const Bytes& stream);

// Whether the access unit holds an IDR slice.
bool HasIdrSlice(const Bytes& access_unit);

}  // namespace sorvetil::publish_road

#endif  // TESTING_PUBLISH_ROAD_ANNEXB_ACCESS_UNITS_H_
