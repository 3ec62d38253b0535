/*
 * Drives a running MediaServer through plain loopback sockets and checks both the bytes it sends
 * and the packets it records. Requests and RTP are built with the engine's encoders, sent through
 * WireClient, and what comes back is compared byte by byte or given to the engine's decoders. The
 * fixture's tests share one server, which is reset before each of them, so streams, settings and
 * faults have to be set inside the test that needs them. Answers are awaited before the next step,
 * because a later step relies on the server having handled the earlier one. The lifetime test at
 * the end owns a separate server, since it stops it.
 */
#include "testing/media_server/media_server_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/common/rtp_d2p_state.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/common/rtp_u2r_state.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/util/data_buffer.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace sorvetil::media_server {
namespace {

using ::testing::ElementsAre;

// Tests compare this text with StreamId::ToString(), so it has to stay in the spelling that
// ToString() gives back.
constexpr char kStream[] = "00112233445566778899aabbccddeeff";
// Rtp() writes these four bytes by hand and the NACK test compares them as a literal, so a new
// value must be changed there too.
constexpr uint32_t kVideoSsrc = 0x01020304;
// Limit for things that should arrive; a wait ends early once they do. Checks that nothing arrives
// use 300 ms instead, because they spend the whole wait.
constexpr int kWaitMs = 5000;

ostrel::StreamId StreamIdOf(const std::string& text) {
  ostrel::StreamId id;
  id.FromString(text);
  return id;
}

// The length is passed explicitly, so zero bytes in a packet do not cut the string short.
std::string Pending(const ostrel::DataBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.pending());
}

// The engine's own encodings of what a publisher and a player send.
std::string PublishRequest(const std::string& token, const std::string& device_id) {
  ostrel::RtpU2rReqState state;
  state.stream_id = StreamIdOf(kStream);
  state.SetToken(token);
  ostrel::DataBuffer buffer(65536);
  // ASSERT_ macros return without a value and cannot be used in a function that returns a string.
  // A failed encoding therefore marks the test as failed but lets it run on.
  EXPECT_EQ(ostrel::encode_rtp_u2r_req_state(&state, device_id, &buffer), 0);
  return Pending(buffer);
}

std::string PlayRequest(const std::string& token) {
  ostrel::RtpD2pReqState state;
  state.stream_id = StreamIdOf(kStream);
  state.SetToken(token);
  state.SetUserAgent("sorvetil-test/1");
  ostrel::DataBuffer buffer(65536);
  EXPECT_EQ(ostrel::encode_rtp_d2p_req_state(&state, "", &buffer), 0);
  return Pending(buffer);
}

// Builds a 12-byte RTP header (version 2, payload type 96, numbers high byte first) and 4 payload
// bytes. The last byte repeats the low byte of seq, so neighbouring packets differ in payload too.
// Rtp(7, 9000) has sequence bytes 00 07, timestamp bytes 00 00 23 28 and ends in 07.
std::string Rtp(uint16_t seq, uint32_t timestamp) {
  uint8_t packet[16] = {0x80, 96, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                        static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
                        static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
                        0x01, 0x02, 0x03, 0x04, 0x65, 0xAA, 0xBB, static_cast<uint8_t>(seq)};
  return std::string(reinterpret_cast<char*>(packet), sizeof(packet));
}

// Wraps an RTP packet the way a publisher sends it for kStream. The size is narrowed to 16 bits,
// so rtp must not exceed 65535 bytes.
std::string PublishRtp(const std::string& rtp) {
  ostrel::StreamId id = StreamIdOf(kStream);
  ostrel::DataBuffer buffer(65536);
  EXPECT_EQ(ostrel::encode_rtp_u2r_packet(&id, reinterpret_cast<const uint8_t*>(rtp.data()),
                                          static_cast<uint16_t>(rtp.size()), &buffer),
            0);
  return Pending(buffer);
}

// One client connection to the server, reading whole control packets with a bounded wait.
class WireClient {
 public:
  // A constructor cannot return a failure, so the result is kept for connected(). Over UDP,
  // connect only fixes the peer address for send and recv; success there does not show that a
  // server is listening.
  WireClient(Transport transport, uint16_t port) : transport_(transport) {
    fd_ = socket(AF_INET, transport == Transport::kTcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~WireClient() { close(fd_); }
  // A copy would close the same descriptor a second time.
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool connected() const { return connected_; }

  // MSG_NOSIGNAL makes writing to a closed connection return an error instead of raising SIGPIPE,
  // which would end the whole test program. A partial write counts as failure.
  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // The next control packet of `command`; empty when none came in time or the peer closed.
  std::string Receive(uint16_t command, int timeout_ms = kWaitMs) {
    // Packets of other commands are dropped for good, so a test must ask for packets in the order
    // they arrive. The timeout starts again for each packet, so it limits a silence and not the
    // whole call.
    for (;;) {
      std::string packet = NextPacket(timeout_ms);
      if (packet.empty()) return packet;
      // The command is in bytes 2 and 3, high byte first: 02 5A gives 0x025A. Without the casts, a
      // byte of 0x80 or more would be sign-extended where char is signed and spoil the result.
      if ((static_cast<uint8_t>(packet[2]) << 8 | static_cast<uint8_t>(packet[3])) == command) {
        return packet;
      }
    }
  }

  // Turns true only when a Receive call reads the end of the connection, so call Receive first.
  bool closed_by_peer() const { return closed_by_peer_; }

 private:
  // Serves from pending_ before touching the socket. A TCP read may bring part of a packet or
  // several at once: if 44 bytes hold packets of 14 and 30, the first call returns 14 and the next
  // returns 30 without polling.
  std::string NextPacket(int timeout_ms) {
    for (;;) {
      if (pending_.size() >= 8) {
        uint32_t total = 0;
        // Bytes 4 to 7 hold the length of the whole packet, header included, high byte first: 00
        // 00 00 1E is 30 bytes, 22 of them after the header.
        for (int i = 4; i < 8; ++i) total = total << 8 | static_cast<uint8_t>(pending_[i]);
        if (transport_ == Transport::kUdp || pending_.size() >= total) {
          // A datagram is one packet, so over UDP all pending bytes are taken whatever length the
          // header states. That lets a test see a datagram as it was sent.
          size_t size = transport_ == Transport::kUdp ? pending_.size() : total;
          std::string packet = pending_.substr(0, size);
          pending_.erase(0, size);
          return packet;
        }
      }
      pollfd entry{fd_, POLLIN, 0};
      // A timeout and a poll error both end as an empty string and leave closed_by_peer_ as it
      // was, which is how a test tells silence from a closed connection.
      if (poll(&entry, 1, timeout_ms) <= 0) return std::string();
      // Large enough for any UDP datagram; with a smaller buffer recv would throw away the rest of
      // a longer one.
      char chunk[65536];
      ssize_t got = recv(fd_, chunk, sizeof(chunk), 0);
      if (got <= 0) {
        // Zero bytes means the peer ended the TCP connection in order. An error such as a reset
        // gives -1 and does not count as closed.
        closed_by_peer_ = got == 0;
        return std::string();
      }
      pending_.append(chunk, static_cast<size_t>(got));
    }
  }

  Transport transport_;
  int fd_ = -1;
  bool connected_ = false;
  bool closed_by_peer_ = false;
  // Bytes received but not yet handed out; over TCP this may be the start of a packet whose rest
  // is still to come.
  std::string pending_;
};

class MediaServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new MediaServer();
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    // Tests below count records exactly, so packets left from an earlier test would break them.
    ASSERT_TRUE(server_->Reset());
  }

  std::unique_ptr<WireClient> Connect(Transport transport) {
    auto client = std::make_unique<WireClient>(
        transport, transport == Transport::kTcp ? server_->tcp_port() : server_->udp_port());
    EXPECT_TRUE(client->connected());
    return client;
  }

  // A publisher whose request the server accepted.
  std::unique_ptr<WireClient> AcceptedPublisher(Transport transport) {
    // Waiting for the answer ensures the server has handled the request before the test sends
    // media or asks for feedback. The callers add no stream first, so the server also takes
    // publishers of streams it was not told about.
    auto client = Connect(transport);
    EXPECT_TRUE(client->Send(PublishRequest("token", "")));
    EXPECT_FALSE(client->Receive(kPublishAnswer).empty());
    return client;
  }

  static MediaServer* server_;
};

MediaServer* MediaServerTest::server_ = nullptr;

// Follows one stream from end to end: a publisher over UDP, a player over TCP, and one RTP packet
// relayed between them, so the relay also crosses transports.
TEST_F(MediaServerTest, ReadsEngineRequestsAndAnswersInTheEngineFormat) {
  StreamConfig stream;
  stream.stream_id = kStream;
  stream.publish_token = "publish-secret";
  stream.play_token = "play-secret";
  ASSERT_TRUE(server_->AddStream(stream));

  auto publisher = Connect(Transport::kUdp);
  ASSERT_TRUE(publisher->Send(PublishRequest("publish-secret", "abc")));
  std::string answer = publisher->Receive(kPublishAnswer);
  ostrel::DataBuffer buffer(65536);
  buffer.Append(answer.data(), static_cast<uint32_t>(answer.size()));
  ostrel::RtpU2rRspState decoded;
  ASSERT_EQ(ostrel::decode_rtp_u2r_rsp_state(&decoded, &buffer), 0);
  EXPECT_EQ(decoded.result, 0);
  EXPECT_EQ(decoded.stream_id.ToString(), kStream);

  // No Wait is needed: the answer received above shows that the request has already been read.
  auto requests = server_->Packets(PacketQuery::Of(kPublishRequest));
  ASSERT_TRUE(requests.has_value());
  ASSERT_EQ(requests->size(), 1u);
  EXPECT_EQ((*requests)[0].error, "");
  EXPECT_EQ((*requests)[0].token, "publish-secret");
  EXPECT_EQ((*requests)[0].device_id, "abc");
  EXPECT_EQ((*requests)[0].stream_id, kStream);

  auto player = Connect(Transport::kTcp);
  ASSERT_TRUE(player->Send(PlayRequest("play-secret")));
  EXPECT_FALSE(player->Receive(kPlayAnswer).empty());
  auto plays = server_->Packets(PacketQuery::Of(kPlayRequest));
  ASSERT_TRUE(plays.has_value());
  ASSERT_EQ(plays->size(), 1u);
  EXPECT_EQ((*plays)[0].error, "");
  EXPECT_EQ((*plays)[0].user_agent, "sorvetil-test/1");

  ASSERT_TRUE(publisher->Send(PublishRtp(Rtp(7, 9000))));
  std::string relayed = player->Receive(kPlayRtp);
  // The buffer still belongs to the publish answer; unread bytes left in it would stand in front
  // of the relayed packet.
  buffer.Clear();
  buffer.Append(relayed.data(), static_cast<uint32_t>(relayed.size()));
  ostrel::StreamId relayed_id;
  // Decoding takes the wrapping off the front, so what Pending returns next is the bare RTP
  // packet.
  ASSERT_EQ(ostrel::decode_rtp_d2p_packet(&relayed_id, &buffer), 0);
  EXPECT_EQ(relayed_id.ToString(), kStream);
  EXPECT_EQ(Pending(buffer), Rtp(7, 9000));

  auto media = server_->Packets(PacketQuery::Of(kPublishRtp).Wait(1, kWaitMs));
  ASSERT_TRUE(media.has_value());
  ASSERT_EQ(media->size(), 1u);
  EXPECT_TRUE((*media)[0].has_rtp);
  EXPECT_EQ((*media)[0].ssrc, kVideoSsrc);
  EXPECT_EQ((*media)[0].rtp_seq, 7);
  EXPECT_EQ((*media)[0].rtp_timestamp, 9000u);
  // The recorded payload is the whole RTP packet, its header included, without the control
  // wrapping.
  EXPECT_EQ((*media)[0].payload, Rtp(7, 9000));
}

TEST_F(MediaServerTest, RefusesByTokenAndConfiguredResult) {
  // A wrong token gets wrong_token_result (9) although publish_result is 0; a right one gets
  // publish_result, here 0 or 4. In the last row the token is right but the mode holds the answer
  // back.
  struct Case {
    const char* token_sent;
    uint16_t publish_result;
    PublishAnswer mode;
    int expected;  // -1: no 501 at all
  } cases[] = {
      {"right", 0, PublishAnswer::kAnswer, 0},
      {"wrong", 0, PublishAnswer::kAnswer, 9},
      {"right", 4, PublishAnswer::kAnswer, 4},
      {"right", 0, PublishAnswer::kNoAnswer, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token_sent);
    // Each row adds the same stream again and expects exactly one sent answer, so it needs an
    // empty server.
    ASSERT_TRUE(server_->Reset());
    StreamConfig stream;
    stream.stream_id = kStream;
    stream.publish_token = "right";
    stream.publish_result = c.publish_result;
    stream.wrong_token_result = 9;
    stream.publish_answer = c.mode;
    ASSERT_TRUE(server_->AddStream(stream));
    auto client = Connect(Transport::kTcp);
    ASSERT_TRUE(client->Send(PublishRequest(c.token_sent, "")));
    std::string answer = client->Receive(kPublishAnswer, c.expected < 0 ? 300 : kWaitMs);
    if (c.expected < 0) {
      EXPECT_TRUE(answer.empty());
      continue;
    }
    ASSERT_EQ(answer.size(), 30u);
    // The result is the last two bytes of the 30, high byte first: 00 09 reads as 9.
    EXPECT_EQ(static_cast<uint8_t>(answer[28]) << 8 | static_cast<uint8_t>(answer[29]),
              c.expected);
    auto sent = server_->Packets(PacketQuery::Of(kPublishAnswer).Sent());
    ASSERT_TRUE(sent.has_value());
    ASSERT_EQ(sent->size(), 1u);
    EXPECT_EQ((*sent)[0].result, c.expected);
  }
}

// The undecodable answer is whole as a control packet on either transport, yet the engine's
// decoders take it neither as a publish answer nor as RTCP of the stream.
TEST_F(MediaServerTest, UndecodableAnswerIsNeitherAnAnswerNorRtcp) {
  StreamConfig stream;
  stream.stream_id = kStream;
  stream.publish_answer = PublishAnswer::kUndecodable;
  ASSERT_TRUE(server_->AddStream(stream));
  for (Transport transport : {Transport::kUdp, Transport::kTcp}) {
    SCOPED_TRACE(transport == Transport::kUdp ? "udp" : "tcp");
    auto client = Connect(transport);
    ASSERT_TRUE(client->Send(PublishRequest("any", "")));
    const std::string answer = client->Receive(kPublishAnswer, kWaitMs);
    ASSERT_EQ(answer.size(), 14u);
    EXPECT_EQ(static_cast<uint8_t>(answer[7]), 14);  // its length field holds
    ostrel::DataBuffer buffer(65536);
    buffer.Append(reinterpret_cast<const uint8_t*>(answer.data()),
                  static_cast<uint32_t>(answer.size()));
    ostrel::RtpU2rRspState decoded;
    EXPECT_NE(ostrel::decode_rtp_u2r_rsp_state(&decoded, &buffer), 0);
    ostrel::StreamId id;
    EXPECT_NE(ostrel::decode_rtcp_u2r_packet(&id, &buffer), 0);
  }
}

// close_on_request: a request over TCP ends its connection with no answer; over UDP the request
// is recorded and left unanswered. Either way the client is nobody's publisher or player.
TEST_F(MediaServerTest, CloseOnRequestEndsTheTcpConnectionUnanswered) {
  Faults faults;
  faults.close_on_request = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  for (const std::string& request : {PublishRequest("any", ""), PlayRequest("")}) {
    auto tcp = Connect(Transport::kTcp);
    ASSERT_TRUE(tcp->Send(request));
    EXPECT_TRUE(tcp->Receive(0, kWaitMs).empty());
    // Receive is empty after a timeout as well; this check shows that the connection really ended.
    EXPECT_TRUE(tcp->closed_by_peer());
    auto udp = Connect(Transport::kUdp);
    ASSERT_TRUE(udp->Send(request));
    EXPECT_TRUE(udp->Receive(0, 300).empty());
  }
  auto requests = server_->Packets(PacketQuery::Of(kPublishRequest));
  ASSERT_TRUE(requests.has_value());
  // One publish request over each transport; the play requests have another command and are not
  // counted.
  EXPECT_EQ(requests->size(), 2u);
  auto clients = server_->Clients();
  ASSERT_TRUE(clients.has_value());
  EXPECT_TRUE(clients->empty());

  // Default faults put normal behaviour back, and a new publisher gets its answer on the same
  // running server.
  ASSERT_TRUE(server_->SetFaults(Faults()));
  auto again = AcceptedPublisher(Transport::kTcp);
  EXPECT_FALSE(again->closed_by_peer());
}

TEST_F(MediaServerTest, ReceiverReportCountsALossPattern) {
  // Reports start only once every packet is in, so the first one covers the whole pattern.
  Settings settings;
  settings.receiver_report_interval_ms = 0;
  ASSERT_TRUE(server_->Configure(settings));
  auto publisher = AcceptedPublisher(Transport::kUdp);
  // 20 packets, 3 and 4 and 12 missing.
  for (uint16_t seq = 1000; seq < 1020; ++seq) {
    if (seq == 1003 || seq == 1004 || seq == 1012) continue;
    ASSERT_TRUE(publisher->Send(PublishRtp(Rtp(seq, seq * 3000u))));
  }
  // 17 is the 20 numbers less the 3 skipped. Turning reports on before all have arrived could give
  // a first report with other loss figures.
  ASSERT_TRUE(server_->Packets(PacketQuery::Of(kPublishRtp).Wait(17, kWaitMs))
                  .has_value());
  // Marks the newest record so far, so the query below looks only for reports recorded later.
  int since = server_->Packets()->back().seq;
  settings.receiver_report_interval_ms = 200;
  ASSERT_TRUE(server_->Configure(settings));
  auto reports = server_->Packets(
      PacketQuery::Of(kPublishRtcp).Since(since).Sent().Ssrc(kVideoSsrc).Wait(1, kWaitMs));
  ASSERT_TRUE(reports.has_value());
  ASSERT_FALSE(reports->empty());
  const PacketRecord& report = reports->front();
  ASSERT_GE(report.rtcp.size(), 2u);
  // RTCP type 201 is a receiver report; the 202 checked below is the source description that
  // follows it in the same compound packet.
  EXPECT_EQ(report.rtcp[0].packet_type, 201);
  EXPECT_EQ(report.rtcp[0].sender_ssrc, kVideoSsrc);
  ASSERT_EQ(report.rtcp[0].report_blocks.size(), 1u);
  const ReportBlock& block = report.rtcp[0].report_blocks[0];
  EXPECT_EQ(block.source_ssrc, kVideoSsrc);
  // The upper 16 bits count wraps of the sequence number; 1000 to 1019 has none, so the value is
  // the plain number.
  EXPECT_EQ(block.extended_highest_seq, 1019u);
  EXPECT_EQ(block.cumulative_lost, 3);
  // The share lost is a fraction of 256: 3 of 20 expected gives 768 / 20, which is 38 in whole
  // numbers.
  EXPECT_EQ(block.fraction_lost, 3 * 256 / 20);
  EXPECT_EQ(report.rtcp[1].packet_type, 202);

  // The report on the wire is the one recorded, and the engine reads it as its stream's RTCP.
  std::string wire = publisher->Receive(kPublishRtcp);
  while (!wire.empty() && wire != report.raw) wire = publisher->Receive(kPublishRtcp);
  // Reports keep coming every 200 ms, so the loop above skips those that differ from the recorded
  // one. If it runs out of packets, wire is empty and the test fails here.
  ASSERT_EQ(wire, report.raw);
  ostrel::DataBuffer buffer(65536);
  buffer.Append(wire.data(), static_cast<uint32_t>(wire.size()));
  ostrel::StreamId id;
  ASSERT_EQ(ostrel::decode_rtcp_u2r_packet(&id, &buffer), 0);
  EXPECT_EQ(id.ToString(), kStream);

  auto stats = server_->Stats();
  ASSERT_TRUE(stats.has_value());
  ASSERT_EQ(stats->size(), 1u);
  EXPECT_EQ((*stats)[0].packets, 17u);
  // Expected spans the first to the highest number, 1019 - 1000 + 1 = 20, while packets counts
  // only the 17 that came.
  EXPECT_EQ((*stats)[0].expected, 20);
}

TEST_F(MediaServerTest, SendsNackOnRequest) {
  EXPECT_FALSE(server_->SendNack(kStream, kVideoSsrc, {1}));  // no publisher yet
  auto publisher = AcceptedPublisher(Transport::kTcp);
  ASSERT_TRUE(server_->SendNack(kStream, kVideoSsrc, {65535, 0, 1, 40}));
  std::string packet = publisher->Receive(kPublishRtcp);
  // 24 bytes of control wrapping, 12 of RTCP header with both SSRCs, and two NACK items of 4
  // bytes.
  ASSERT_EQ(packet.size(), 24u + 12u + 8u);
  const uint8_t* rtcp = reinterpret_cast<const uint8_t*>(packet.data()) + 24;
  // 0x81 is RTCP version 2 with feedback format 1; with type 205 that makes a generic NACK.
  EXPECT_EQ(rtcp[0], 0x81);
  EXPECT_EQ(rtcp[1], 205);
  // Sender SSRC is the publisher's own, which is what the engine routes feedback by.
  EXPECT_EQ(std::memcmp(rtcp + 4, "\x01\x02\x03\x04", 4), 0);
  // Each item is a first lost number and a 16-bit mask for the 16 numbers after it. FFFF with mask
  // 0003 covers 65535 and, across the wrap, 0 and 1. 40 lies 41 numbers past 65535, beyond the
  // mask, so it gets an item of its own with an empty mask.
  const uint8_t items[] = {0xFF, 0xFF, 0x00, 0x03, 0x00, 40, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(rtcp + 12, items, sizeof(items)), 0);
  auto sent = server_->Packets(PacketQuery::Of(kPublishRtcp).Sent());
  ASSERT_TRUE(sent.has_value());
  ASSERT_EQ(sent->size(), 1u);
  ASSERT_EQ(sent->front().rtcp.size(), 1u);
  EXPECT_THAT(sent->front().rtcp[0].nack_seqs, ElementsAre(65535, 0, 1, 40));
}

TEST_F(MediaServerTest, RestartKeepsPortsAndEndsConnections) {
  uint16_t udp = server_->udp_port();
  uint16_t tcp = server_->tcp_port();
  auto publisher = AcceptedPublisher(Transport::kTcp);
  ASSERT_TRUE(server_->Restart(100));
  // The publisher has already read its answer, so only the end of the connection is left to read.
  EXPECT_TRUE(publisher->Receive(kPublishAnswer, kWaitMs).empty());
  EXPECT_TRUE(publisher->closed_by_peer());
  EXPECT_EQ(server_->udp_port(), udp);
  EXPECT_EQ(server_->tcp_port(), tcp);
  auto clients = server_->Clients();
  ASSERT_TRUE(clients.has_value());
  EXPECT_TRUE(clients->empty());

  auto again = AcceptedPublisher(Transport::kTcp);
  clients = server_->Clients();
  ASSERT_TRUE(clients.has_value());
  // Only the new publisher is listed; the one from before the restart is not carried over.
  ASSERT_EQ(clients->size(), 1u);
  EXPECT_EQ((*clients)[0].role, "publisher");
  EXPECT_EQ((*clients)[0].transport, Transport::kTcp);

  ASSERT_TRUE(server_->CloseTcpConnections());
  EXPECT_TRUE(again->Receive(kPublishAnswer, kWaitMs).empty());
  EXPECT_TRUE(again->closed_by_peer());
  auto requests = server_->Packets(PacketQuery::Of(kPublishRequest));
  ASSERT_TRUE(requests.has_value());
  EXPECT_EQ(requests->size(), 2u);  // records outlive the restart
}

TEST_F(MediaServerTest, RelaysRawBytesAndHonoursSilence) {
  auto publisher = AcceptedPublisher(Transport::kUdp);
  auto player = Connect(Transport::kUdp);
  ASSERT_TRUE(player->Send(PlayRequest("")));
  // The player must be known to the server before SendToPlayers, or the bytes could miss it.
  ASSERT_FALSE(player->Receive(kPlayAnswer).empty());
  // The length is given because the literal contains zero bytes. It is a bare header: command
  // 0x025A and total length 8, which is what WireClient needs to see a whole packet.
  const std::string hand_made("\xFF\x01\x02\x5A\x00\x00\x00\x08", 8);
  ASSERT_TRUE(server_->SendToPlayers(kStream, hand_made));
  EXPECT_EQ(player->Receive(0x025A), hand_made);

  Faults faults;
  faults.silent = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  ASSERT_TRUE(publisher->Send(PublishRtp(Rtp(1, 0))));
  // Seeing the packet recorded proves it reached the server, so the player's silence below means
  // it was held back and not lost on the way.
  auto media = server_->Packets(PacketQuery::Of(kPublishRtp).Wait(1, kWaitMs));
  ASSERT_TRUE(media.has_value());
  EXPECT_EQ(media->size(), 1u);  // recorded, but not relayed
  EXPECT_TRUE(player->Receive(kPlayRtp, 300).empty());
  // Silence also covers bytes a test asks for: the publisher is still connected, yet the call
  // reports failure.
  EXPECT_FALSE(server_->SendToPublisher(kStream, hand_made));
}

// Uses its own server, because stopping the shared one would take it away from the fixture's other
// tests.
TEST(MediaServerLifetimeTest, StopEndsTheProcessAndStartsAgain) {
  MediaServer server;
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(server.running());
  EXPECT_NE(server.udp_port(), 0);
  server.Stop();
  EXPECT_FALSE(server.running());
  EXPECT_FALSE(server.Reset());  // nothing to ask any more
  // The same object can be started again after Stop, and Reset then succeeds once more.
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(server.Reset());
}

}  // namespace
}  // namespace sorvetil::media_server
