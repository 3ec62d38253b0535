/*
 * Runs PublishConnect end to end against two local peers: an HTTP peer that answers the address
 * lookup and a media server told to refuse, stall, hang up or answer wrongly. The handler writes
 * callbacks down as text, so a test can compare whole event sequences, and merely counts completed
 * sends. Reconnects go through ScriptedDelaySource, which records the 2-second delays without
 * waiting for them. Callbacks arrive only while RunLoopUntil runs the test's own loop. Since the
 * peers serve several tests, connections and held reconnects must not leak from one test into the
 * next.
 */
#include "service/media/live/private_road/publish_connect.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "gtest/gtest.h"
#include "net/net_errors.h"
#include "service/media/live/private_road/private_protocol.h"
#include "service/media/live/private_road/test/private_road_test_environment.h"
#include "service/media/live/private_road/upload_dispatch_answer.h"
#include "service/media/live/private_road/upload_dispatch_url.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/peer_process/json_text.h"
#include "testing/private_server/private_server_client.h"

namespace media {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::kUploadDispatchRoute;
using sorvetil::private_server::AnswerScript;
using sorvetil::private_server::Packet;
using sorvetil::private_server::PrivateServer;

// The answer's stream id text puts byte 15 first; on the wire byte 0 goes first.
constexpr char kConnectStreamIdText[] = "00112233445566778899aabbccddeeff";
// The same 16 bytes as the text above in reverse order.
constexpr char kConnectWireStreamId[] = "ffeeddccbbaa99887766554433221100";
// A second id, again as text and in wire order, for telling one publish from those of earlier
// tests.
constexpr char kOwnPortStreamIdText[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr char kOwnPortWireStreamId[] = "f0e1d2c3b4a5968778695a4b3c2d1e0f";
// 41 characters, more than the 32 that the state request carries, so the test can see where the
// token is cut.
constexpr char kUploadToken[] = "upload-token-of-more-than-32-bytes-in-all";

// Turns callbacks into lines such as "state:1:sucess!". For a disconnect or a failure the text
// follows the number directly, so an exact match with "disconnected:0" also shows that the text
// was empty.
class RecordingConnectHandler : public PublishConnect::EventHandler {
 public:
  void OnStreamState(bool accepted, const std::string& text) override {
    events.push_back(std::string("state:") + (accepted ? "1:" : "0:") + text);
  }
  void OnDisconnected(int net_error, const std::string& text) override {
    events.push_back("disconnected:" + std::to_string(net_error) + text);
  }
  void OnPublishFailed(int code, const std::string& text) override {
    events.push_back("failed:" + std::to_string(code) + text);
  }
  // Counted apart from the events, so completions, whose timing varies, do not disturb the
  // compared sequences.
  void OnSendCompleted(bool ok) override { ok ? ++sent : ++send_failures; }
  void OnUploadStatus(int code, const std::string& text) override {
    events.push_back("status:" + std::to_string(code) + ":" + text);
  }

  // Counts by prefix: "state:" finds acceptances and refusals, "state:1:" acceptances alone.
  int Count(const std::string& prefix) const {
    int count = 0;
    for (const std::string& event : events) count += event.rfind(prefix, 0) == 0;
    return count;
  }

  std::vector<std::string> events;
  int sent = 0;
  int send_failures = 0;
};

// Records each reconnect with its delay; the test lets them run when it likes, or all of them
// as soon as they come.
class ScriptedDelaySource : public PublishConnect::DelaySource {
 public:
  void PostDelayedTask(base::Thread* thread, const tracked_objects::Location& from_here,
                       const base::Closure& task, base::TimeDelta delay) override {
    // Recorded in both modes, so the number and the length of the delays can be checked even when
    // the task runs at once.
    delays.push_back(delay);
    if (run_at_once) {
      thread->PostTask(from_here, task);
    } else {
      held.push_back({thread, from_here, task});
    }
  }
  // Only posts the tasks; what they cause is seen once the test's loop runs again. The held thread
  // pointers belong to the connection that gave them, so `held` must be cleared, not run, after
  // that connection is gone.
  void RunHeld() {
    for (const Held& h : held) h.thread->PostTask(h.from_here, h.task);
    held.clear();
  }

  struct Held {
    base::Thread* thread;
    tracked_objects::Location from_here;
    base::Closure task;
  };
  bool run_at_once = true;
  std::vector<base::TimeDelta> delays;
  std::vector<Held> held;
};

class PublishConnectTest : public test::PrivateRoadPeersTest {
 protected:
  void SetUp() override {
    SetUpPeers(GoodAnswerFor(kConnectStreamIdText, kUploadToken));
    // Takes the current loop as the one for its callbacks, which is loop_ of this fixture.
    connect_ = std::make_unique<PublishConnect>(&handler_, &delays_);
    params_.app_id = "app";
    params_.token = "page-token";
    params_.stream_name = "alias";
    params_.publish_mode = LiveParams::kPublishModeByAlias;
  }
  void TearDown() override {
    // Ends the connection and its thread before the base class takes down the peers.
    connect_.reset();
    PrivateRoadPeersTest::TearDown();
  }

  // `count` is a total since the events were last cleared, not since this call: the acceptance
  // after one reconnect is awaited with 2.
  bool WaitFor(const std::string& prefix, int count = 1) {
    return test::RunLoopUntil([&] { return handler_.Count(prefix) >= count; });
  }

  void ConnectAndWaitForAcceptance() {
    ASSERT_TRUE(connect_->Connect(params_, true));
    // On acceptance the status is the second of two events, so "state:1:" is recorded too when
    // this returns.
    ASSERT_TRUE(WaitFor("status:1000")) << Events();
    ASSERT_TRUE(connect_->IsConnected());
  }

  std::string Events() const {
    std::string all;
    for (const std::string& event : handler_.events) all += event + "\n";
    return all;
  }

  // The report records of `event`, as JSON objects.
  std::vector<Json::Value> Reports(int event) const {
    std::vector<Json::Value> found;
    std::istringstream lines(reports_.Read());
    std::string line;
    while (std::getline(lines, line)) {
      auto value = sorvetil::peer_process::ParseJson(line);
      // A line counts only if it parses as JSON and has both the event code and kind 3; the rest
      // is skipped.
      if (value && (*value)["code"].asInt() == event && (*value)["kind"].asInt() == 3) {
        found.push_back(*value);
      }
    }
    return found;
  }

  static std::string Entry(const Json::Value& record, const char* array, const char* key) {
    for (const Json::Value& entry : record[array]) {
      if (entry["key"].asString() == key) {
        return entry["value"].isString() ? entry["value"].asString()
                                         : std::to_string(entry["value"].asInt());
      }
    }
    return "<none>";
  }

  base::MessageLoopForIO loop_;
  test::ReportLogForTest reports_;
  RecordingConnectHandler handler_;
  ScriptedDelaySource delays_;
  // Holds plain pointers to handler_ and delays_ and is declared after them, so it would also be
  // destroyed before them.
  std::unique_ptr<PublishConnect> connect_;
  LiveParams params_;
};

TEST_F(PublishConnectTest, AcceptedStreamCarriesPacketsInOrder) {
  char sink[] = "/tmp/private_sink_XXXXXX";
  // Used just to get a unique file name; the descriptor is closed at once because the server
  // writes the file.
  const int fd = ::mkstemp(sink);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(server_->SetSink(sink, kConnectWireStreamId));
  ConnectAndWaitForAcceptance();
  EXPECT_EQ(handler_.events,
            std::vector<std::string>({"state:1:sucess!", "status:1000:sucess!"}));

  // One acceptance took exactly one state request. The checks below read it field by field, the id
  // in wire order and the token cut to its first 32 characters.
  auto requests = server_->Packets(0, kCommandStateRequest, 1, 10000);
  ASSERT_TRUE(requests && requests->size() == 1u);
  const Packet& request = requests->front();
  EXPECT_EQ(request.error, "");
  EXPECT_EQ(request.length, 69u);
  EXPECT_EQ(request.word, 2u);
  EXPECT_EQ(request.stream_id, kConnectWireStreamId);
  EXPECT_EQ(request.publish_mode, 2u);
  EXPECT_EQ(request.token_field, std::string(kUploadToken).substr(0, 32));
  EXPECT_EQ(request.last, 0);
  // The leading digits "00112233445566778899" saturate.
  EXPECT_EQ(connect_->GetLiveParams().numeric_stream_id, INT32_MAX);

  std::string expected;
  const StreamIdBytes id = connect_->GetLiveParams().stream_id;
  for (int i = 0; i < 50; ++i) {
    // The payloads grow from 5 bytes ("tag-0") to 48859 (6 characters and 49 * 997 of filler).
    // With the default send size of 8 KiB bounding each write, the large ones go out in several
    // writes and still have to arrive whole.
    const std::string flv = "tag-" + std::to_string(i) + std::string(i * 997, 'x');
    expected += flv;
    connect_->SendBuffer(
        BuildFlvData(id, reinterpret_cast<const uint8_t*>(flv.data()), flv.size()));
  }
  // The stream-state request and the 50 packets.
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.sent >= 51; })) << handler_.sent;
  // The completions counted above speak for this side only, so the server is asked separately for
  // the packets it has received.
  auto data = server_->Packets(0, kCommandFlvData, 50, 10000);
  ASSERT_TRUE(data && data->size() == 50u);
  for (const Packet& packet : *data) EXPECT_EQ(packet.error, "");
  std::ifstream in(sink, std::ios::binary);
  std::stringstream joined;
  joined << in.rdbuf();
  // Equal to the payloads joined in sending order, which shows that none was lost, repeated,
  // reordered or torn.
  EXPECT_EQ(joined.str(), expected);
  ::unlink(sink);
  EXPECT_TRUE(delays_.delays.empty());
}

// A 355 for `id` with `state`, as the server writes it.
std::string StateAnswerBytes(const StreamIdBytes& id, uint16_t state) {
  // The header is 8 bytes, numbers high byte first: 0x0163 is 355, the command, and 0x1A is 26,
  // the length of the whole packet (8 header, 16 id, 2 state).
  std::string bytes = {'\xFF', '\x01', '\x01', '\x63', '\0', '\0', '\0', '\x1A'};
  bytes.append(reinterpret_cast<const char*>(id.data()), id.size());
  bytes += static_cast<char>(state >> 8);
  bytes += static_cast<char>(state & 0xFF);
  return bytes;
}

// A server that repeats its acceptance (a flood of them in one write) is heard once per
// connection: the page is told of one live, not of every answer, and a reconnect's acceptance
// is passed on again. A refusal behind the last flood shows that all of it was read.
TEST_F(PublishConnectTest, OnlyTheFirstAcceptanceOfAConnectionIsPassedOn) {
  ConnectAndWaitForAcceptance();
  const StreamIdBytes id = connect_->GetLiveParams().stream_id;
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += StateAnswerBytes(id, kStreamStateAccepted);
  // All 2000 answers, 52000 bytes, go out in one piece, so the reader has to cut many packets out
  // of what one read returns.
  ASSERT_EQ(server_->SendRaw(flood), 1);
  const std::string flv = "still flowing";
  // The stream is still accepted after the repeats, so this packet must get through.
  connect_->SendBuffer(BuildFlvData(id, reinterpret_cast<const uint8_t*>(flv.data()),
                                    static_cast<uint32_t>(flv.size())));
  auto data = server_->Packets(0, kCommandFlvData, 1, 10000);
  ASSERT_TRUE(data && data->size() == 1u);

  // The delay source runs reconnects at once here, so the second acceptance follows without a
  // wait.
  ASSERT_TRUE(server_->CloseConnections());
  ASSERT_TRUE(WaitFor("status:1000", 2)) << Events();
  ASSERT_EQ(server_->SendRaw(flood + StateAnswerBytes(id, kStreamStateInvalidToken)), 1);
  ASSERT_TRUE(WaitFor("state:0")) << Events();
  // One per connection, although some 4000 acceptances were sent over the two.
  EXPECT_EQ(handler_.Count("state:1:"), 2) << Events();
  EXPECT_EQ(handler_.Count("status:1000:"), 2);
  EXPECT_EQ(handler_.Count("disconnected:"), 1);
  EXPECT_EQ(handler_.events.back(), "state:0:invalid upload token!");
}

// Each case uses a new connection and checks three things: the events of the refusal, that a
// packet offered afterwards is dropped, and that a hang-up then ends the publish.
TEST_F(PublishConnectTest, RefusalsCarryNothingAndNeverReconnect) {
  struct Case {
    const char* name;
    AnswerScript script;
    std::vector<std::string> events;
    int report_event;
  };
  // The scripts give the mode, the state and the packet size. The foreign id comes with state 0
  // and must still be refused, with the same events as state 2. State 7 has no upload status, and
  // its report event 0 means that no report is looked for.
  const Case cases[] = {
      {"invalid token", {AnswerScript::Mode::kState, 1, 26},
       {"status:1002:invalid upload token!", "state:0:invalid upload token!"}, 9},
      {"invalid stream id", {AnswerScript::Mode::kState, 2, 26},
       {"status:1001:invalid stream id!", "state:0:invalid stream id!"}, 8},
      {"another stream's id", {AnswerScript::Mode::kOtherId, 0, 26},
       {"status:1001:invalid stream id!", "state:0:invalid stream id!"}, 8},
      {"unknown state", {AnswerScript::Mode::kState, 7, 26},
       {"state:0:invalid stream state!"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting per case lets the checks below expect exactly one connection and no media packets.
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetAnswer(c.script));
    handler_.events.clear();
    connect_ = std::make_unique<PublishConnect>(&handler_, &delays_);
    ASSERT_TRUE(connect_->Connect(params_, true));
    // A refusal ends with its "state:" event, so the list compared next is complete.
    ASSERT_TRUE(WaitFor("state:"));
    EXPECT_EQ(handler_.events, c.events);
    EXPECT_FALSE(connect_->IsConnected());
    if (c.report_event) {
      EXPECT_FALSE(Reports(c.report_event).empty());
    }

    // Nothing queued goes to a stream that was not accepted.
    const std::string flv = "tag";
    connect_->SendBuffer(BuildFlvData(connect_->GetLiveParams().stream_id,
                                      reinterpret_cast<const uint8_t*>(flv.data()), 3));
    // The server hanging up now ends the publish instead of a reconnect.
    ASSERT_TRUE(server_->CloseConnections());
    // This status follows the "failed:" event, so both are recorded once it is there.
    ASSERT_TRUE(WaitFor("status:1007")) << Events();
    EXPECT_EQ(handler_.Count("failed:"), 1);
    EXPECT_EQ(handler_.Count("disconnected:"), 0);
    EXPECT_EQ(handler_.Count("status:1000"), 0);
    auto state = server_->State();
    ASSERT_TRUE(state.has_value());
    // Still the first connection alone: no reconnect reached the server.
    EXPECT_EQ(state->accepted, 1);
    auto data = server_->Packets(0, kCommandFlvData);
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->empty());
  }
  EXPECT_TRUE(delays_.delays.empty());
}

// Framing that cannot be trusted drops the connection as a connection error and the normal
// reconnect follows.
TEST_F(PublishConnectTest, BrokenFramingIsAConnectionError) {
  // A wrong version and three wrong sizes: 0, less than the header itself; the largest 32-bit
  // value; and 30, which is 4 more than the 26 bytes of a proper answer.
  const AnswerScript cases[] = {
      {AnswerScript::Mode::kVersion, 0, 26},
      {AnswerScript::Mode::kSize, 0, 0},
      {AnswerScript::Mode::kSize, 0, 0xFFFFFFFFu},
      {AnswerScript::Mode::kSize, 0, 30},
  };
  for (const AnswerScript& script : cases) {
    SCOPED_TRACE(script.size);
    ASSERT_TRUE(server_->Reset());
    ASSERT_TRUE(server_->SetAnswer(script));
    handler_.events.clear();
    delays_.delays.clear();
    delays_.held.clear();  // their thread went with the connection of the last case
    // Held, so the single disconnect and its delay can be checked before the reconnect adds
    // further events.
    delays_.run_at_once = false;
    // Earlier cases have left records of event 18 in the same log, so only growth shows a new one.
    const size_t reports_before = Reports(18).size();
    connect_ = std::make_unique<PublishConnect>(&handler_, &delays_);
    ASSERT_TRUE(connect_->Connect(params_, true));
    ASSERT_TRUE(WaitFor("disconnected:")) << Events();
    // It is the very first event: the broken answer never counted as an acceptance or a refusal.
    EXPECT_EQ(handler_.events[0], "disconnected:" + std::to_string(net::ERR_INVALID_RESPONSE));
    EXPECT_EQ(handler_.Count("state:"), 0);
    ASSERT_EQ(delays_.delays.size(), 1u);
    EXPECT_EQ(delays_.delays[0], base::TimeDelta::FromSeconds(2));
    auto state = server_->State();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->accepted, 1);
    // The reconnect reaches the server again once its delay has passed.
    delays_.RunHeld();
    // The server counts connections since its reset, so 2 means that the reconnect got through.
    ASSERT_TRUE(test::RunLoopUntil([&] {
      auto state = server_->State();
      return state && state->accepted >= 2;
    }));
    const std::vector<Json::Value> reports = Reports(18);
    ASSERT_GT(reports.size(), reports_before);
    EXPECT_EQ(Entry(reports.back(), "ints", "result"),
              std::to_string(net::ERR_INVALID_RESPONSE));
    EXPECT_EQ(Entry(reports.back(), "texts", "peeraddr"),
              "127.0.0.1:" + std::to_string(server_->tcp_port()));
    EXPECT_NE(Entry(reports.back(), "texts", "localaddr"), "<none>");
    // The second connection got the same broken answer; ending it here keeps it out of the next
    // case, which counts connections from the start again.
    connect_->Disconnect();
  }
}

// An orderly close by the server arrives as error 0, unlike the broken framing above, and is
// reported as event 19 with that result.
TEST_F(PublishConnectTest, ServerCloseGivesEvent19AndAReconnect) {
  ConnectAndWaitForAcceptance();
  ASSERT_TRUE(server_->CloseConnections());
  ASSERT_TRUE(WaitFor("status:1000", 2)) << Events();
  EXPECT_EQ(handler_.events,
            std::vector<std::string>({"state:1:sucess!", "status:1000:sucess!",
                                      "disconnected:0", "state:1:sucess!",
                                      "status:1000:sucess!"}));
  const std::vector<Json::Value> reports = Reports(19);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Entry(reports[0], "ints", "result"), "0");
  auto requests = server_->Packets(0, kCommandStateRequest, 2, 10000);
  ASSERT_TRUE(requests && requests->size() == 2u);
  // The second request came over a new socket, so the stream is asked for again after each
  // connect.
  EXPECT_NE((*requests)[0].connection, (*requests)[1].connection);
}

// With every connect refused, errors 1 to 11 each give a disconnect and a reconnect; the twelfth
// gives "failed:" and then "status:1007:".
TEST_F(PublishConnectTest, ElevenReconnectsThenPublishFails) {
  ASSERT_TRUE(server_->SetRefuse(true));
  ASSERT_TRUE(connect_->Connect(params_, true));
  ASSERT_TRUE(WaitFor("status:1007")) << Events();
  EXPECT_EQ(handler_.Count("disconnected:"), 11);
  EXPECT_EQ(handler_.Count("failed:"), 1);
  EXPECT_EQ(handler_.events.back(), "status:1007:");
  ASSERT_EQ(delays_.delays.size(), 11u);
  for (const base::TimeDelta& delay : delays_.delays) {
    EXPECT_EQ(delay, base::TimeDelta::FromSeconds(2));
  }
  // Twelve refused connects, each reported as event 15 with the kit's error.
  const std::vector<Json::Value> reports = Reports(15);
  // One more than the delays: the first connect, which had none, and the eleven reconnects.
  ASSERT_EQ(reports.size(), 12u);
  EXPECT_EQ(Entry(reports[0], "ints", "result"), std::to_string(net::ERR_CONNECTION_REFUSED));
}

// A successful connect must give back the attempts used before it. Ten refusals come first, one
// short of the eleven that are allowed.
TEST_F(PublishConnectTest, AttemptsRestartAfterAConnect) {
  delays_.run_at_once = false;
  ASSERT_TRUE(server_->SetRefuse(true));
  ASSERT_TRUE(connect_->Connect(params_, true));
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(WaitFor("disconnected:", i));
    // The tenth reconnect stays held, so the server can be opened before it runs.
    if (i < 10) delays_.RunHeld();
  }
  ASSERT_TRUE(server_->SetRefuse(false));
  delays_.RunHeld();
  ASSERT_TRUE(WaitFor("status:1000")) << Events();
  ASSERT_TRUE(server_->SetRefuse(true));
  ASSERT_TRUE(server_->CloseConnections());
  // Eleven more reconnects after the connect, then the end.
  delays_.run_at_once = true;
  // Releases a reconnect that was already held; later ones run as they come.
  delays_.RunHeld();
  ASSERT_TRUE(WaitFor("status:1007")) << Events();
  // Ten before the connect. After it the hang-up and ten refused reconnects make eleven, and the
  // next refusal ends the publish. Had the count gone on from ten, the end would have come much
  // sooner.
  EXPECT_EQ(handler_.Count("disconnected:"), 10 + 11);
}

// A server that takes each connection and hangs up at once never lets the stream be accepted;
// every connect succeeds, so the connection keeps trying, each time 2 seconds later.
TEST_F(PublishConnectTest, ServerThatHangsUpIsRetriedAfterEachConnect) {
  delays_.run_at_once = false;
  ASSERT_TRUE(server_->SetHangUp(true));
  ASSERT_TRUE(connect_->Connect(params_, true));
  // 15 is beyond the eleven reconnects after which a publish without any successful connect fails.
  for (int i = 1; i <= 15; ++i) {
    ASSERT_TRUE(WaitFor("disconnected:", i));
    // The last reconnect stays held: run, it would connect once more while the test ends,
    // and the server (shared by the suite's tests) could take that connection in the next
    // test.
    if (i < 15) delays_.RunHeld();
  }
  EXPECT_EQ(handler_.Count("failed:"), 0);
  EXPECT_EQ(delays_.delays.size(), 15u);
}

// Three lookups fail in turn on one PublishConnect, each started by a new Connect. Each gives
// exactly one status, with no disconnect and no reconnect, since no socket was ever opened.
TEST_F(PublishConnectTest, ResolverFailuresBecomeUploadStatuses) {
  ASSERT_TRUE(http_->SetDefault(kUploadDispatchRoute, Answer::Status(503)));
  ASSERT_TRUE(connect_->Connect(params_, true));
  ASSERT_TRUE(WaitFor("status:"));
  EXPECT_EQ(handler_.events, std::vector<std::string>(
                                 {std::string("status:1003:") + kDispatchFailedText}));
  ASSERT_TRUE(http_->SetDefault(kUploadDispatchRoute,
                                Answer::Status(200, R"({"Data":{"ServerIP":"nowhere"}})")));
  handler_.events.clear();
  ASSERT_TRUE(connect_->Connect(params_, true));
  ASSERT_TRUE(WaitFor("status:"));
  EXPECT_EQ(handler_.events, std::vector<std::string>(
                                 {std::string("status:1004:") + kDispatchParseFailedText}));
  // The server's port 65536 higher names no port at all: refused like an unreadable address,
  // never published to the server's own port. The answer names a stream id of its own, so
  // what the server heard of it is told apart from a connection of an earlier test (the
  // server serves the whole suite).
  std::string answer = GoodAnswerFor(kOwnPortStreamIdText, kUploadToken);
  const std::string port = std::to_string(server_->tcp_port());
  // Replaces the last occurrence, so equal digits earlier in the answer stay untouched. A port of
  // 40000 would become 105536, which cut to 16 bits is 40000 again and would reach the real
  // server.
  answer.replace(answer.rfind(port), port.size(), std::to_string(server_->tcp_port() + 65536));
  ASSERT_TRUE(http_->SetDefault(kUploadDispatchRoute, Answer::Status(200, answer)));
  handler_.events.clear();
  ASSERT_TRUE(connect_->Connect(params_, true));
  ASSERT_TRUE(WaitFor("status:"));
  EXPECT_EQ(handler_.events, std::vector<std::string>(
                                 {std::string("status:1004:") + kDispatchParseFailedText}));
  auto requests = server_->Packets(0, kCommandStateRequest);
  ASSERT_TRUE(requests.has_value());
  // Had the port been cut to 16 bits, a request with this id would have arrived.
  for (const Packet& request : *requests) EXPECT_NE(request.stream_id, kOwnPortWireStreamId);
}

// With a server that stops reading, completions must stop too, and go on without loss when it
// reads again.
TEST_F(PublishConnectTest, StalledServerPushesBackAndLosesNothing) {
  char sink[] = "/tmp/private_sink_XXXXXX";
  const int fd = ::mkstemp(sink);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(server_->SetSink(sink));
  ConnectAndWaitForAcceptance();
  // Waits for the completion of the state request, so the count starts at 1 and the 200 packets
  // bring it to 201.
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.sent >= 1; }));
  ASSERT_TRUE(server_->SetStall(true));
  constexpr int kPackets = 200;
  const std::string flv(60000, 'f');
  for (int i = 0; i < kPackets; ++i) {
    connect_->SendBuffer(BuildFlvData(connect_->GetLiveParams().stream_id,
                                      reinterpret_cast<const uint8_t*>(flv.data()), flv.size()));
  }
  // 12 MB cannot fit in the socket buffers of a reader that does not read.
  test::RunLoopUntil([] { return false; }, 1000);
  // Some packets may complete into the socket buffers, but not all of them.
  EXPECT_LT(handler_.sent, 1 + kPackets);
  ASSERT_TRUE(server_->SetStall(false));
  ASSERT_TRUE(test::RunLoopUntil([&] { return handler_.sent >= 1 + kPackets; }));
  // A completed send has reached the local socket, not necessarily the server's file, so the
  // 12,000,000 payload bytes are awaited separately.
  ASSERT_TRUE(test::RunLoopUntil([&] {
    auto state = server_->State();
    return state && state->sink_bytes >= static_cast<int64_t>(kPackets * flv.size());
  }));
  EXPECT_EQ(handler_.send_failures, 0);
  EXPECT_EQ(handler_.Count("disconnected:"), 0);
  ::unlink(sink);
}

// Checks both sides of a Disconnect: the server sees its connection close, while the handler hears
// nothing of it.
TEST_F(PublishConnectTest, DisconnectEndsTheConnectionAndDropsLateEvents) {
  ConnectAndWaitForAcceptance();
  connect_->Disconnect();
  EXPECT_FALSE(connect_->IsConnected());
  const std::string flv = "late";
  // Dropped in SendBuffer, because the disconnect has cleared the accepted state and removed the
  // thread.
  connect_->SendBuffer(BuildFlvData(connect_->GetLiveParams().stream_id,
                                    reinterpret_cast<const uint8_t*>(flv.data()), 4));
  ASSERT_TRUE(test::RunLoopUntil([&] {
    auto state = server_->State();
    return state && state->open == 0;
  }));
  // Gives a late event 200 milliseconds to show up before its absence is checked.
  test::RunLoopUntil([] { return false; }, 200);
  EXPECT_EQ(handler_.Count("disconnected:"), 0);
  // A new Connect starts over with a new thread and is accepted again.
  ASSERT_TRUE(connect_->Connect(params_, true));
  // The first acceptance is still in the list, so the new one is the second.
  ASSERT_TRUE(WaitFor("status:1000", 2));
}

}  // namespace
}  // namespace media
