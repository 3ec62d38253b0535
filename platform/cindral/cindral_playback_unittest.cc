// The library as the player uses it: the engine's own packetizer makes the packets of an
// x264 clip and of an AAC clip, they go in through the exported functions, and what comes out
// is judged against ffmpeg's decode of the same clips and by ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/superlogic/rtp_enc.h"
#include "platform/cindral/cindral_api.h"
#include "platform/cindral/cindral_test_support.h"
#include "testing/media_tools/elementary_stream.h"

namespace cindral {
namespace {

using Bytes = std::vector<uint8_t>;
using sorvetil::media_tools::AdtsPayloads;
using sorvetil::media_tools::OneSliceAccessUnits;
using testing_support::ProbeStream;
using testing_support::ReadFileBytes;
using testing_support::RunCapture;

// These three repeat what the ffmpeg command in SetUpTestSuite asks for: 320x240, and 25 pictures
// a second for 2 seconds, which is 50. SetUp fails every test when the reference decode does not
// hold exactly kFrames pictures, so the command and the constants have to change together.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 50;
constexpr int kMaxPayload = 1200;
constexpr uint32_t kSsrc = 0x5150;
// The sender's wall clock stamped into the first packet; the stream carries it modulo 1e8.
constexpr uint64_t kSenderWallClockMs = 1712345678901ull;
// 1712345678901 modulo 100000000.
constexpr int kCarriedStamp = 45678901;
// Long enough that reordered packets are never given up before their turn comes.
constexpr int kPatientDelayMs = 60000;
// A bound for a hung or failing run, not a pace: the waits end as soon as their condition holds.
constexpr auto kWaitLimit = std::chrono::seconds(60);

// One RTP packet with the index of the access unit it came from, so that a test can leave out or
// pick a whole frame however many packets it took.
struct VideoPacket {
  Bytes data;
  int frame = 0;
};

// What the callbacks saw, for every player of a test.
struct Recorder {
  // What a and b mean depends on type: for 1203 they are the width and height, for 1204 a is the
  // sender's stamp, for 1209 a is a count.
  struct Event {
    void* user;
    int type;
    int a;
    int b;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Event> events;                       // guarded by mutex
  std::vector<Bytes> pictures;                     // guarded by mutex, of `watched` only
  void* watched = nullptr;                         // guarded by mutex
  std::string snapshot_path;                       // guarded by mutex; armed when not empty
  int snapshot_result = 1;                         // guarded by mutex
  // Set only once cdrtcStopPlayer has returned, so a callback that ran during the stop is not
  // counted. Atomic because CheckNotStopped reads it before the callbacks take the mutex.
  std::atomic<void*> stopped_user{nullptr};
  std::atomic<int> calls_after_stop{0};

  // The condition is evaluated with the mutex held, so it may read events and pictures directly or
  // through CountLocked, but must not call EventsOf, which would lock the same mutex again.
  // Returns false if the condition still fails at kWaitLimit.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kWaitLimit, done);
  }
  // Copies the matching events in order of arrival, so the caller can go through them without the
  // lock. Type 0 takes events of every type.
  std::vector<Event> EventsOf(void* user, int type) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Event> found;
    for (const Event& event : events) {
      if (event.user == user && (type == 0 || event.type == type))
        found.push_back(event);
    }
    return found;
  }
  // The caller holds the mutex; this is the form to use inside a WaitFor condition.
  size_t CountLocked(void* user, int type) const {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
      return e.user == user && e.type == type;
    }));
  }
};

// The callbacks are plain functions whose user pointer tells the players apart, so they reach the
// recorder through this global. It is set before they are registered and cleared only after they
// are unregistered.
Recorder* g_recorder = nullptr;

// The null test matters because stopped_user is null until a test stores a player there; a player
// without a user would otherwise count as stopped.
void CheckNotStopped(void* user) {
  if (user != nullptr && user == g_recorder->stopped_user.load())
    g_recorder->calls_after_stop.fetch_add(1);
}

void OnNotify(void* user, int type, int a, int b) {
  CheckNotStopped(user);
  std::lock_guard<std::mutex> lock(g_recorder->mutex);
  g_recorder->events.push_back({user, type, a, b});
  g_recorder->changed.notify_all();
}

void OnRawVideo(void* user, char** planes, int width, int height) {
  CheckNotStopped(user);
  std::lock_guard<std::mutex> lock(g_recorder->mutex);
  // Taken inside the callback, where the planes are at hand. This comes before the watched check,
  // so the next picture of any player takes an armed snapshot.
  if (!g_recorder->snapshot_path.empty()) {
    g_recorder->snapshot_result =
        cdrtcSaveFrameToJPEG(planes, width, height, g_recorder->snapshot_path.c_str());
    // Disarms the snapshot, so that one request writes one file and later pictures leave
    // snapshot_result alone.
    g_recorder->snapshot_path.clear();
  }
  if (user != g_recorder->watched)
    return;
  // The planes are read as tightly packed, without row padding. For 320x240 that is 76800 bytes of
  // luma and twice 160 * 120 = 19200 of chroma, 115200 in all, the same size and plane order as a
  // reference picture, so the two compare byte for byte.
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  Bytes picture(planes[0], planes[0] + luma);
  picture.insert(picture.end(), planes[1], planes[1] + chroma);
  picture.insert(picture.end(), planes[2], planes[2] + chroma);
  g_recorder->pictures.push_back(std::move(picture));
  g_recorder->changed.notify_all();
}

class CindralPlaybackTest : public ::testing::Test {
 protected:
  // Makes both clips, their reference decodes and their packets once for all tests of a suite, as
  // running ffmpeg for each test would be slow. On failure it returns with reference_ still null,
  // which SetUp turns into a failure of each test.
  static void SetUpTestSuite() {
    const std::string base = ::testing::TempDir() + "cindral_play_" + std::to_string(getpid());
    const std::string video = base + ".h264";
    const std::string audio = base + ".aac";
    int status = -1;
    // Without B-frames (-bf 0) the decode order is the display order, so timestamps can simply
    // rise with the unit index. -g 25 puts the second key frame at 25, which the lost-frame test
    // counts on.
    RunCapture("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 "
               "-t 2 -c:v libx264 -threads 1 -g 25 -bf 0 -pix_fmt yuv420p -f h264 '" + video + "'",
               &status);
    if (status == 0) {
      RunCapture("ffmpeg -nostdin -loglevel error -y -f lavfi "
                 "-i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:a aac -b:a 96k "
                 "-f adts '" + audio + "'",
                 &status);
    }
    if (status != 0)
      return;
    const std::string raw = RunCapture("ffmpeg -nostdin -loglevel error -f h264 -i '" + video +
                                       "' -f rawvideo -pix_fmt yuv420p -");
    const size_t picture_size = kWidth * kHeight * 3 / 2;
    reference_ = new std::vector<Bytes>();
    // Cuts the raw stream into whole pictures; an incomplete one at the end is left out and then
    // shows up as a wrong count in SetUp.
    for (size_t at = 0; at + picture_size <= raw.size(); at += picture_size)
      reference_->emplace_back(raw.begin() + static_cast<long>(at),
                               raw.begin() + static_cast<long>(at + picture_size));

    // The packetizer keeps state between calls. The tests need the numbering to start afresh,
    // since they expect the packet with sequence number 0 to be in the clip.
    ostrel::ResetRtpEncForTesting();
    video_packets_ = new std::vector<VideoPacket>();
    const std::vector<Bytes> units = OneSliceAccessUnits(ReadFileBytes(video));
    // Room for the largest unit: the greatest number of packets, each with full payload and
    // overhead. The packets of a unit lie back to back here, and lens holds the length of each.
    Bytes out(static_cast<size_t>(ostrel::kH264RtpMaxPackets) *
              (kMaxPayload + ostrel::kH264RtpMaxPacketOverhead));
    int16_t lens[ostrel::kH264RtpMaxPackets];
    for (size_t i = 0; i < units.size(); ++i) {
      // Timestamps step by 40 ms, one picture at 25 a second: unit 0 is at 1000 and unit 49 at
      // 2960.
      const int count = Package_H264_RTP(kSsrc, units[i].data(), static_cast<int>(units[i].size()),
                                         out.data(), lens, 0, kWidth, kHeight,
                                         static_cast<uint32_t>(1000 + 40 * i), kMaxPayload);
      size_t at = 0;
      for (int p = 0; p < count; ++p) {
        Bytes packet(out.begin() + static_cast<long>(at),
                     out.begin() + static_cast<long>(at + static_cast<size_t>(lens[p])));
        at += static_cast<size_t>(lens[p]);
        // As the publish session stamps every 200th packet.
        const uint16_t sequence = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
        // Sequence number 0 qualifies too, and it is the only one stamped in this clip; the
        // playback test expects exactly one 1204 event for it.
        if (sequence % 200 == 0) {
          // The stamp travels as two groups of four decimal digits. For 1712345678901 high is 4567
          // and low is 8901, and 4567 * 10000 + 8901 gives kCarriedStamp. Both go low byte first,
          // D7 11 and C5 22, unlike the sequence number, which is high byte first.
          const uint16_t high = (kSenderWallClockMs / 10000) % 10000;
          const uint16_t low = kSenderWallClockMs % 10000;
          packet[24] = high & 0xFF;
          packet[25] = high >> 8;
          packet[26] = low & 0xFF;
          packet[27] = low >> 8;
        }
        video_packets_->push_back({std::move(packet), static_cast<int>(i)});
      }
    }
    audio_packets_ = new std::vector<Bytes>();
    const std::vector<Bytes> aac = AdtsPayloads(ReadFileBytes(audio));
    // An AAC frame of 1024 samples lasts 21.33 ms at 48 kHz; the timestamps step by the whole 21
    // ms.
    for (size_t i = 0; i < aac.size(); ++i) {
      Bytes packet(aac[i].size() + ostrel::kAacRtpHeaderSize);
      const int length = Package_AAC_RTP(kSsrc + 1, aac[i].data(), static_cast<int>(aac[i].size()),
                                         packet.data(), static_cast<uint32_t>(1000 + 21 * i), 97,
                                         2048);
      // The buffer was made for the frame plus a full header; the returned length is what counts
      // as the packet.
      packet.resize(static_cast<size_t>(length));
      audio_packets_->push_back(std::move(packet));
    }
    ostrel::ResetRtpEncForTesting();
    // ffmpeg's own decode of the sound, as 16-bit samples.
    const std::string pcm = RunCapture("ffmpeg -nostdin -loglevel error -i '" + audio +
                                       "' -f s16le -ac 2 -ar 48000 -");
    // Left and right samples alternate, so one moment of sound takes two entries.
    reference_pcm_ = new std::vector<int16_t>(pcm.size() / 2);
    memcpy(reference_pcm_->data(), pcm.data(), reference_pcm_->size() * 2);
    std::remove(video.c_str());
    std::remove(audio.c_str());
  }

  // The pointers are reset as well as freed, because CindralSoundTest inherits these statics and
  // its suite builds them again.
  static void TearDownTestSuite() {
    delete reference_;
    delete video_packets_;
    delete audio_packets_;
    delete reference_pcm_;
    reference_ = nullptr;
    video_packets_ = nullptr;
    audio_packets_ = nullptr;
    reference_pcm_ = nullptr;
  }

  // GTEST_FAIL returns from here, so no callback is registered and g_recorder stays null; the
  // derived SetUp has to check for that failure itself.
  void SetUp() override {
    if (reference_ == nullptr || reference_->size() != static_cast<size_t>(kFrames))
      GTEST_FAIL() << "ffmpeg could not make the test clips (scripts/setup installs it)";
    g_recorder = &recorder_;
    cdrtcInit();
    cdrtcRegisterNotifyCb(&OnNotify);
    cdrtcRegisterVideoRawdataCb(&OnRawVideo);
  }

  // Order matters: players are stopped first, then the callbacks are removed, and only then does
  // the recorder go away, since a callback would use it. The result of the stop is ignored, as a
  // test may already have stopped its player.
  void TearDown() override {
    for (const auto& ids : started_)
      cdrtcStopPlayer(ids.first, ids.second);
    cdrtcRegisterNotifyCb(nullptr);
    cdrtcRegisterVideoRawdataCb(nullptr);
    g_recorder = nullptr;
  }

  // Opens a player for `user`; returns {audio id, video id}.
  std::pair<int, int> StartPlayer(void* user, int delay_ms) {
    int audio = -1;
    int video = -1;
    EXPECT_EQ(cdrtcStartPlayer(0, delay_ms, "", 0, 0, 0, &audio, &video, user, 1), 0);
    // Remembered so that TearDown stops the player even when a test ends early on a failed
    // assertion.
    started_.push_back({audio, video});
    return {audio, video};
  }

  // Call this before feeding packets: pictures of a player that is not watched are not kept, and
  // those collected earlier are thrown away.
  void Watch(void* user) {
    std::lock_guard<std::mutex> lock(recorder_.mutex);
    recorder_.watched = user;
    recorder_.pictures.clear();
  }

  // A failed ASSERT_EQ leaves only this function: the remaining packets are not fed, and the test
  // goes on to its next wait.
  void FeedVideo(const std::vector<VideoPacket>& packets, int video) {
    for (const VideoPacket& packet : packets)
      ASSERT_EQ(cdrtcSetRtpData(packet.data.data(), static_cast<int>(packet.data.size()), video), 0);
  }

  // Succeeds with more pictures than asked for, so tests that need an exact number check it
  // afterwards.
  bool WaitForPictures(size_t count) {
    return recorder_.WaitFor([&]() { return recorder_.pictures.size() >= count; });
  }

  // Pointers shared by all tests of a suite and only read by them; recorder_ and started_ below
  // are new for each test, because gtest makes a new fixture object each time.
  static std::vector<Bytes>* reference_;
  static std::vector<VideoPacket>* video_packets_;
  static std::vector<Bytes>* audio_packets_;
  static std::vector<int16_t>* reference_pcm_;

  Recorder recorder_;
  std::vector<std::pair<int, int>> started_;
};

std::vector<Bytes>* CindralPlaybackTest::reference_ = nullptr;
std::vector<VideoPacket>* CindralPlaybackTest::video_packets_ = nullptr;
std::vector<Bytes>* CindralPlaybackTest::audio_packets_ = nullptr;
std::vector<int16_t>* CindralPlaybackTest::reference_pcm_ = nullptr;

TEST_F(CindralPlaybackTest, PicturesEqualFfmpegsDecodeInOrderAcrossReorderedPackets) {
  // Only the address is used, as a tag to tell players apart; the callbacks never read through it,
  // so it may be a local variable that is gone when TearDown stops the player.
  int user = 0;
  const auto [audio, video] = StartPlayer(&user, kPatientDelayMs);
  Watch(&user);
  // Shuffled within windows of five packets.
  std::vector<VideoPacket> shuffled = *video_packets_;
  // A fixed seed keeps the packet order the same from run to run.
  std::mt19937 random(7);
  for (size_t at = 0; at < shuffled.size(); at += 5)
    std::shuffle(shuffled.begin() + static_cast<long>(at),
                 shuffled.begin() + static_cast<long>(std::min(at + 5, shuffled.size())), random);
  FeedVideo(shuffled, video);
  ASSERT_TRUE(WaitForPictures(kFrames));
  // The notification of the last picture follows its callback.
  ASSERT_TRUE(recorder_.WaitFor([&]() { return recorder_.CountLocked(&user, 1200) == kFrames; }));
  {
    std::lock_guard<std::mutex> lock(recorder_.mutex);
    ASSERT_EQ(recorder_.pictures.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
      EXPECT_TRUE(recorder_.pictures[static_cast<size_t>(i)] == (*reference_)[static_cast<size_t>(i)])
          << "picture " << i;
  }
  // All types together, because the order between different kinds of event is checked below.
  const std::vector<Recorder::Event> events = recorder_.EventsOf(&user, 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].type, 1205);  // the first unit is a key unit
  std::vector<int> types;
  for (const Recorder::Event& event : events)
    types.push_back(event.type);
  const auto first_shown = std::find(types.begin(), types.end(), 1200);
  const auto resolution = std::find(types.begin(), types.end(), 1203);
  ASSERT_NE(resolution, types.end());
  EXPECT_LT(resolution, first_shown);
  // The size is announced once, not with each picture, since it never changes in this clip.
  const std::vector<Recorder::Event> sizes = recorder_.EventsOf(&user, 1203);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].a, kWidth);
  EXPECT_EQ(sizes[0].b, kHeight);
  EXPECT_EQ(recorder_.EventsOf(&user, 1200).size(), static_cast<size_t>(kFrames));
  const std::vector<Recorder::Event> keys = recorder_.EventsOf(&user, 1205);
  ASSERT_EQ(keys.size(), 2u);  // frames 0 and 25
  EXPECT_GT(keys[0].a, keys[1].a / 4);
  const std::vector<Recorder::Event> delays = recorder_.EventsOf(&user, 1204);
  ASSERT_EQ(delays.size(), 1u);  // only sequence number 0 was stamped
  EXPECT_EQ(delays[0].a, kCarriedStamp);
  EXPECT_GE(delays[0].b, 0);
  // No window was set, so 1208 must not come; 1201 would tell of a frame that could not be decoded
  // and 1209 of a late packet, and the long delay leaves no reason for either.
  for (int unexpected : {1201, 1202, 1208, 1209})
    EXPECT_TRUE(recorder_.EventsOf(&user, unexpected).empty()) << unexpected;
}

TEST_F(CindralPlaybackTest, ALostFrameSkipsToTheNextKeyFrameAndALatePacketIsCounted) {
  int user = 0;
  // A delay of 30 ms lets the reorder wait for frame 10 run out soon, where kPatientDelayMs would
  // hold everything after the gap for a minute.
  const auto [audio, video] = StartPlayer(&user, 30);
  Watch(&user);
  std::vector<VideoPacket> lost_frame;
  std::vector<VideoPacket> rest;
  for (const VideoPacket& packet : *video_packets_)
    (packet.frame == 10 ? lost_frame : rest).push_back(packet);
  ASSERT_FALSE(lost_frame.empty());
  FeedVideo(rest, video);
  // 50 - 15 = 35 pictures: 0 to 9 and 25 to 49.
  const size_t shown = kFrames - 15;  // 10 to 24 wait for the key frame at 25
  ASSERT_TRUE(WaitForPictures(shown));
  ASSERT_TRUE(recorder_.WaitFor([&]() { return recorder_.CountLocked(&user, 1200) == shown; }));
  {
    std::lock_guard<std::mutex> lock(recorder_.mutex);
    ASSERT_EQ(recorder_.pictures.size(), shown);
    for (size_t i = 0; i < shown; ++i) {
      // Jumps over the missing stretch: shown picture 9 is source 9, 10 is source 25, and 34 is
      // source 49.
      const size_t source = i < 10 ? i : i + 15;
      EXPECT_TRUE(recorder_.pictures[i] == (*reference_)[source]) << "picture " << i;
    }
  }
  // Frames 11 to 24 could not be decoded without frame 10.
  const std::vector<Recorder::Event> failed = recorder_.EventsOf(&user, 1201);
  // One less than the 15 missing pictures: frame 10 never arrived, so only the 14 from 11 to 24
  // reach the decoder and are reported.
  EXPECT_EQ(failed.size(), 14u);
  for (const Recorder::Event& event : failed)
    EXPECT_EQ(event.a, 0);

  // One packet of the lost frame, sent after playback has moved past its place, is too late to use
  // and has to be reported as a single drop.
  FeedVideo({lost_frame.front()}, video);
  ASSERT_TRUE(recorder_.WaitFor([&]() { return recorder_.CountLocked(&user, 1209) > 0; }));
  const std::vector<Recorder::Event> drops = recorder_.EventsOf(&user, 1209);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].a, 1);
  EXPECT_GE(drops[0].b, 0);
}

TEST_F(CindralPlaybackTest, AWindowAnnouncesTheFirstRenderedPictureAndASnapshotIsAJpeg) {
  int user = 0;
  const auto [audio, video] = StartPlayer(&user, kPatientDelayMs);
  Watch(&user);
  // The address of this variable stands in for a window handle.
  int window = 0;
  ASSERT_EQ(cdrtcSetPlayerWindow(&window, video), 0);
  const std::string snapshot = ::testing::TempDir() + "cindral_play_" + std::to_string(getpid()) + ".jpg";
  {
    // Armed before any packet is fed, so the very first picture is the one saved.
    std::lock_guard<std::mutex> lock(recorder_.mutex);
    recorder_.snapshot_path = snapshot;
  }
  std::vector<VideoPacket> first_frames;
  for (const VideoPacket& packet : *video_packets_) {
    if (packet.frame < 3)
      first_frames.push_back(packet);
  }
  FeedVideo(first_frames, video);
  // The three 1200 events are waited for first, so that the list copied next holds both kinds of
  // event to compare.
  ASSERT_TRUE(recorder_.WaitFor([&]() { return recorder_.CountLocked(&user, 1200) == 3; }));
  const std::vector<Recorder::Event> events = recorder_.EventsOf(&user, 0);
  const auto rendered = std::find_if(events.begin(), events.end(),
                                     [](const Recorder::Event& e) { return e.type == 1208; });
  const auto shown = std::find_if(events.begin(), events.end(),
                                  [](const Recorder::Event& e) { return e.type == 1200; });
  ASSERT_NE(rendered, events.end());
  // Both iterators point into the same vector, so this says that the picture's 1200 event came
  // before 1208.
  EXPECT_LT(shown, rendered);
  EXPECT_EQ(recorder_.EventsOf(&user, 1208).size(), 1u);
  {
    std::lock_guard<std::mutex> lock(recorder_.mutex);
    // The result starts at 1, so 0 also proves that the callback ran and the save was made.
    EXPECT_EQ(recorder_.snapshot_result, 0);
  }
  EXPECT_EQ(ProbeStream(snapshot, "codec_name"), "mjpeg");
  EXPECT_EQ(ProbeStream(snapshot, "width"), std::to_string(kWidth));
  EXPECT_EQ(ProbeStream(snapshot, "height"), std::to_string(kHeight));
  std::remove(snapshot.c_str());
}

TEST_F(CindralPlaybackTest, NothingIsCalledBackAfterStopReturns) {
  int stopped = 0;
  const auto [audio, video] = StartPlayer(&stopped, kPatientDelayMs);
  // The whole clip and all the sound are queued at once, to leave the player with work in hand
  // when it is stopped. Its pictures are not watched, so none are kept.
  FeedVideo(*video_packets_, video);
  for (const Bytes& packet : *audio_packets_)
    cdrtcSetRtpData(packet.data(), static_cast<int>(packet.size()), audio);
  // Stopped while its threads are still decoding.
  ASSERT_EQ(cdrtcStopPlayer(audio, video), 0);
  // Stored after the stop has returned; from here on each callback with this user is counted.
  recorder_.stopped_user.store(&stopped);
  // The id of a stopped player must be refused, not accepted and ignored.
  EXPECT_EQ(cdrtcSetRtpData(video_packets_->front().data.data(),
                            static_cast<int>(video_packets_->front().data.size()), video),
            -1);
  // A whole second player's run gives the first one every chance to misbehave.
  int next = 0;
  const auto [audio2, video2] = StartPlayer(&next, kPatientDelayMs);
  Watch(&next);
  FeedVideo(*video_packets_, video2);
  ASSERT_TRUE(WaitForPictures(kFrames));
  EXPECT_EQ(recorder_.calls_after_stop.load(), 0);
}

// ---- Sound ----

class CindralSoundTest : public CindralPlaybackTest {
 protected:
  void SetUp() override {
    CindralPlaybackTest::SetUp();
    if (HasFatalFailure())
      return;
    // Play overwrites this variable for each run, so the value from outside is kept for TearDown.
    // An unset variable and an empty one are told apart by had_sink_.
    const char* saved = getenv("SORVETIL_CINDRAL_AUDIO_SINK");
    saved_sink_ = saved ? saved : "";
    had_sink_ = saved != nullptr;
  }
  // The base class stops any remaining player first, so that none is still writing when its file
  // is removed.
  void TearDown() override {
    CindralPlaybackTest::TearDown();
    if (had_sink_)
      setenv("SORVETIL_CINDRAL_AUDIO_SINK", saved_sink_.c_str(), 1);
    else
      unsetenv("SORVETIL_CINDRAL_AUDIO_SINK");
    for (const std::string& path : written_)
      std::remove(path.c_str());
  }

  // Plays the packets [0, count) into a new WAV file; the ones before `resume_at` arrive while
  // the audio is paused. Returns the samples written.
  std::vector<int16_t> Play(float volume, size_t resume_at, void* user) {
    // The process id keeps parallel runs apart, and the count of files so far gives each Play of a
    // test its own file.
    const std::string path = ::testing::TempDir() + "cindral_sound_" + std::to_string(getpid()) +
                             "_" + std::to_string(written_.size()) + ".wav";
    written_.push_back(path);
    // Set before the player is started, so that its sound goes to this file.
    setenv("SORVETIL_CINDRAL_AUDIO_SINK", path.c_str(), 1);
    const auto [audio, video] = StartPlayer(user, kPatientDelayMs);
    EXPECT_EQ(cdrtcSetVolume(audio, volume), 0);
    float read_back = -1;
    EXPECT_EQ(cdrtcGetVolume(audio, &read_back), 0);
    EXPECT_EQ(read_back, volume);
    if (resume_at > 0) {
      EXPECT_EQ(cdrtcPausePlayerAudio(audio, video), 0);
    }
    for (size_t i = 0; i < audio_packets_->size(); ++i) {
      // With resume_at 0 the player was never paused, yet resume is still called before the first
      // packet and must succeed then too.
      if (i == resume_at) {
        EXPECT_EQ(cdrtcResumePlayerAudio(audio, video), 0);
      }
      const Bytes& packet = (*audio_packets_)[i];
      EXPECT_EQ(cdrtcSetRtpData(packet.data(), static_cast<int>(packet.size()), audio), 0);
    }
    // Every decoded AAC frame is 1024 stereo samples.
    const size_t expected = (audio_packets_->size() - resume_at) * 1024 * 2;
    // A 44-byte WAV header and 2 bytes a sample. With 48 packets and resume_at 24, 24 * 2048 =
    // 49152 samples are expected, a file of 98348 bytes.
    const size_t expected_file = 44 + expected * 2;
    // The sound has no callback of its own: the file is watched until it holds it all.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    // On a timeout the loop just ends, and the size check after the stop reports the failure.
    while (ReadFileBytes(path).size() < expected_file &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cdrtcStopPlayer(audio, video), 0);
    // This player was the last one started, so dropping the last entry keeps TearDown from
    // stopping it again.
    started_.pop_back();
    const Bytes file = ReadFileBytes(path);
    EXPECT_EQ(file.size(), expected_file);
    EXPECT_EQ(ProbeStream(path, "codec_name"), "pcm_s16le");
    EXPECT_EQ(ProbeStream(path, "sample_rate"), "48000");
    EXPECT_EQ(ProbeStream(path, "channels"), "2");
    // A file shorter than its header gives no samples; without the test the unsigned subtraction
    // would wrap to a huge size.
    std::vector<int16_t> samples((file.size() > 44 ? file.size() - 44 : 0) / 2);
    if (!samples.empty())
      memcpy(samples.data(), file.data() + 44, samples.size() * 2);
    return samples;
  }

  std::string saved_sink_;
  bool had_sink_ = false;
  std::vector<std::string> written_;
};

TEST_F(CindralSoundTest, TheWavFileHoldsTheSoundAsFfmpegDecodesItScaledAndPaused) {
  int user = 0;
  const std::vector<int16_t> full = Play(1.0f, 0, &user);
  ASSERT_EQ(recorder_.EventsOf(&user, 1206).size(), 1u);
  EXPECT_TRUE(recorder_.EventsOf(&user, 1211).empty());
  // The same decoder as ffmpeg's: the samples agree up to rounding.
  ASSERT_FALSE(full.empty());
  // The reference may or may not include the priming frame. When it does not, it is shorter by one
  // stereo frame, 1024 * 2 = 2048 entries, and the comparison starts that far into the file.
  if (reference_pcm_->size() == full.size()) {
    int worst = 0;
    for (size_t i = 0; i < full.size(); ++i)
      worst = std::max(worst, std::abs(full[i] - (*reference_pcm_)[i]));
    EXPECT_LE(worst, 1);
  } else {
    // ffmpeg leaves out the encoder's priming frame.
    ASSERT_EQ(reference_pcm_->size() + 2048, full.size());
    int worst = 0;
    for (size_t i = 0; i < reference_pcm_->size(); ++i)
      worst = std::max(worst, std::abs(full[i + 2048] - (*reference_pcm_)[i]));
    EXPECT_LE(worst, 1);
  }

  int quieter = 0;
  const std::vector<int16_t> half = Play(0.5f, 0, &quieter);
  ASSERT_EQ(half.size(), full.size());
  int worst = 0;
  // Doubling the halved sample doubles its rounding error: 1001 becomes 500 or 501, which gives
  // 1000 or 1002. The limit of 2 allows one unit of error in the halved sample.
  for (size_t i = 0; i < full.size(); ++i)
    worst = std::max(worst, std::abs(2 * half[i] - full[i]));
  EXPECT_LE(worst, 2);

  // Sound that came in while paused is never played; the rest is the same as before.
  int paused = 0;
  const size_t resume_at = audio_packets_->size() / 2;
  const std::vector<int16_t> rest = Play(1.0f, resume_at, &paused);
  // Each packet that came in before the resume takes 2048 samples away.
  ASSERT_EQ(rest.size(), full.size() - resume_at * 2048);
  // Compared with the tail of the full run, and exactly. AAC frames overlap, so the first frame
  // after the resume can match only if the packets received during the pause were decoded as well,
  // with just their sound left out.
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), full.end() - static_cast<long>(rest.size())));
  EXPECT_EQ(recorder_.EventsOf(&paused, 1206).size(), 1u);
}

}  // namespace
}  // namespace cindral
