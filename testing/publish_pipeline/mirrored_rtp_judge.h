// tshark's verdict on what the media server mirrored of one publish: every stream carries one
// media payload type, together the video's 96 and the audio's 97, and each stream's media
// packets are numbered without a gap. The engine's FEC packets (XOR 127, group 126) share the
// SSRC of the stream they protect and are numbered and stamped after its packets, so they are
// counted apart: each must carry the number of a media packet of its stream (the last one it
// protects) and the time stamp of one (the first one); a media number seen only on an FEC
// packet is a lost media packet.
#ifndef TESTING_PUBLISH_PIPELINE_MIRRORED_RTP_JUDGE_H_
#define TESTING_PUBLISH_PIPELINE_MIRRORED_RTP_JUDGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace sorvetil::publish_pipeline {

// The mirrored datagrams, as they arrived at `mirror_port`, are written to the pcap file at
// `pcap_path` for tshark. Returns "" when the mirror is whole, else each fault found, and a
// line per stream with its packet counts.
std::string JudgeMirroredRtp(const std::vector<std::vector<uint8_t>>& mirrored,
                             uint16_t mirror_port, const std::string& pcap_path);

// The same judgement of tshark's fields of the mirror's packets in arrival order, one packet a
// line: SSRC, payload type, sequence number, time stamp (-T fields -e rtp.ssrc -e rtp.p_type
// -e rtp.seq -e rtp.timestamp).
std::string JudgeMirroredRtpFields(const std::string& fields);

}  // namespace sorvetil::publish_pipeline

#endif  // TESTING_PUBLISH_PIPELINE_MIRRORED_RTP_JUDGE_H_
