/*
 * Turns mirrored datagrams into a text of faults. They are written to a pcap, tshark prints four
 * fields for each packet, and the fields are sorted into one record per SSRC, which is then
 * checked alone and together with the others. Media and FEC packets are kept apart in a record, so
 * a lost media number shows even when an FEC packet carries it. The judging works on the text
 * alone, so it can run without tshark. Packets must stay in arrival order, because each sequence
 * number is unwrapped against the one before it.
 */
#include "testing/publish_pipeline/mirrored_rtp_judge.h"

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "testing/media_tools/outside_tool.h"
#include "testing/pcap/pcap_writer.h"

namespace sorvetil::publish_pipeline {
namespace {

constexpr int kVideoPayloadType = 96;
constexpr int kAudioPayloadType = 97;
constexpr int kGroupFecPayloadType = 126;
constexpr int kXorFecPayloadType = 127;
// The mirror's datagrams are written as sent from this port.
constexpr uint16_t kSourcePort = 40000;

// One SSRC of the mirror as tshark read it. Sequence numbers are unwrapped in arrival order, so
// a stream that starts near 65535 keeps counting.
struct MirroredStream {
  std::set<int> media_types;
  std::set<int64_t> media_numbers;  // a retransmission or a key-picture copy repeats a number
  std::set<uint32_t> media_stamps;
  // Counts arrivals, so repeated packets make it larger than media_numbers.
  int media_packets = 0;
  // FEC payload type -> (number, time stamp) of each FEC packet.
  std::map<int, std::vector<std::pair<int64_t, uint32_t>>> fec;

  bool have_number = false;
  uint16_t last_sequence = 0;
  int64_t last_number = 0;

  // The step from the last sequence is taken modulo 65536 and read as signed, so the shorter way
  // round wins: 0 after 65535 is +1 and becomes 65536, and a late 65533 after that is -3 and stays
  // 65533.
  int64_t Unwrap(uint16_t sequence) {
    last_number = have_number
                      ? last_number + static_cast<int16_t>(static_cast<uint16_t>(
                                          sequence - last_sequence))
                      : sequence;
    have_number = true;
    last_sequence = sequence;
    return last_number;
  }
};

// Any other type counts as media, so an unexpected one lands in media_types and fails the type
// checks.
bool IsFec(int payload_type) {
  return payload_type == kGroupFecPayloadType || payload_type == kXorFecPayloadType;
}

// tshark's fields of every RTP packet, by SSRC; `error` gets a line that is not one.
std::map<std::string, MirroredStream> ReadStreams(const std::string& fields, std::string* error) {
  std::map<std::string, MirroredStream> streams;
  std::istringstream lines(fields);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream values(line);
    std::string ssrc;
    int payload_type = 0;
    unsigned sequence = 0;
    uint32_t stamp = 0;
    if (!(values >> ssrc >> payload_type >> sequence >> stamp)) {
      *error = "tshark wrote a line that is no RTP packet: " + line.substr(0, 120);
      return streams;
    }
    MirroredStream& stream = streams[ssrc];
    // FEC packets are unwrapped too: they share the media's numbering and are later looked up
    // among the unwrapped media numbers.
    const int64_t number = stream.Unwrap(static_cast<uint16_t>(sequence));
    if (IsFec(payload_type)) {
      stream.fec[payload_type].emplace_back(number, stamp);
      continue;
    }
    stream.media_types.insert(payload_type);
    stream.media_numbers.insert(number);
    stream.media_stamps.insert(stamp);
    ++stream.media_packets;
  }
  return streams;
}

// The early return also guards begin() below: one media type means at least one stored number.
std::string Faults(const std::string& ssrc, const MirroredStream& stream) {
  std::ostringstream faults;
  if (stream.media_types.size() != 1) {
    faults << ssrc << ": " << stream.media_types.size() << " media payload types\n";
    return faults.str();
  }
  // The numbers between the first and the last media packet, each carried by a media packet.
  int64_t expected = *stream.media_numbers.begin();
  // The set is sorted: with 7, 8 and 11, the step to 11 still expects 9, reports 9 to 10 and goes
  // on from 12. Losses before the first or after the last number leave no gap here.
  for (int64_t number : stream.media_numbers) {
    if (number != expected) {
      faults << ssrc << ": media packets " << (expected & 0xFFFF) << " to "
             << ((number - 1) & 0xFFFF) << " are missing\n";
    }
    expected = number + 1;
  }
  for (const auto& [payload_type, packets] : stream.fec) {
    for (const auto& [number, stamp] : packets) {
      // Number and stamp are looked up separately because they come from different packets: FEC
      // over 7 to 10 has the number of 10 and the stamp of 7.
      if (!stream.media_numbers.count(number) || !stream.media_stamps.count(stamp)) {
        faults << ssrc << ": FEC " << payload_type << " packet " << (number & 0xFFFF)
               << " (time stamp " << stamp << ") names no media packet of its stream\n";
      }
    }
  }
  return faults.str();
}

}  // namespace

std::string JudgeMirroredRtp(const std::vector<std::vector<uint8_t>>& mirrored,
                             uint16_t mirror_port, const std::string& pcap_path) {
  {
    // The block ends the writer's life before tshark opens the file.
    pcap::PcapWriter writer;
    if (!writer.Open(pcap_path))
      return "cannot write " + pcap_path;
    for (const auto& datagram : mirrored) {
      if (!writer.WriteUdp(datagram.data(), datagram.size(), kSourcePort, mirror_port))
        return "cannot write a datagram of " + std::to_string(datagram.size()) + " bytes";
    }
    if (!writer.Close())
      return "cannot finish " + pcap_path;
  }
  int status = -1;
  // The -d option makes tshark decode this port as RTP.
  const std::string fields = media_tools::RunCapture(
      "timeout 120 tshark -r '" + pcap_path + "' -d udp.port==" + std::to_string(mirror_port) +
          ",rtp -T fields -e rtp.ssrc -e rtp.p_type -e rtp.seq -e rtp.timestamp 2>/dev/null",
      &status);
  if (status != 0)
    return "tshark exits " + std::to_string(status) + " on " + pcap_path;
  return JudgeMirroredRtpFields(fields);
}

std::string JudgeMirroredRtpFields(const std::string& fields) {
  std::string error;
  const std::map<std::string, MirroredStream> streams = ReadStreams(fields, &error);
  if (!error.empty())
    return error;

  std::string faults;
  std::set<int> media_types;
  std::ostringstream counts;
  for (const auto& [ssrc, stream] : streams) {
    counts << ssrc << ":";
    for (int payload_type : stream.media_types)
      counts << " " << payload_type;
    counts << " " << stream.media_packets << " media packets";
    for (const auto& [payload_type, packets] : stream.fec)
      counts << ", FEC " << payload_type << " " << packets.size();
    counts << "\n";
    if (stream.media_types.empty()) {
      faults += ssrc + ": FEC packets without media\n";
      continue;
    }
    media_types.insert(stream.media_types.begin(), stream.media_types.end());
    faults += Faults(ssrc, stream);
  }
  // An empty mirror fails here too, since no stream leaves the set empty.
  if (media_types != std::set<int>{kVideoPayloadType, kAudioPayloadType}) {
    std::ostringstream types;
    for (int payload_type : media_types)
      types << " " << payload_type;
    faults += "media payload types" + types.str() + ", not the video's 96 and the audio's 97\n";
  }
  return faults.empty() ? "" : faults + counts.str();
}

}  // namespace sorvetil::publish_pipeline
