#include "service/media/base/media_types.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "base/bind.h"
#include "gtest/gtest.h"
#include "service/base_additions/thread_ex.h"
#include "service/media/base/video_frame.h"

namespace media {
namespace {

// A buffer that counts its deletions and remembers the thread that deleted it.
class CountingBuffer : public Buffer {
 public:
  CountingBuffer(uint32_t size, std::atomic<int>* destroyed, std::atomic<int>* off_main,
                 base::PlatformThreadId main_thread)
      : Buffer(new uint8_t[size], size),
        destroyed_(destroyed),
        off_main_(off_main),
        main_thread_(main_thread) {}

 private:
  ~CountingBuffer() override {
    delete[] data();
    if (base::PlatformThread::CurrentId() != main_thread_) off_main_->fetch_add(1);
    destroyed_->fetch_add(1);
  }

  std::atomic<int>* destroyed_;
  std::atomic<int>* off_main_;
  const base::PlatformThreadId main_thread_;
};

TEST(MediaRecordsTest, NewRecordsAreEmpty) {
  VideoCaptureData video;
  EXPECT_FALSE(video.data);
  EXPECT_EQ(video.timestamp, 0);
  AudioCaptureData audio;
  EXPECT_FALSE(audio.data);
  EXPECT_EQ(audio.timestamp, 0);
  EXPECT_EQ(audio.level, 0.0);
  VideoEncodeData encoded;
  EXPECT_TRUE(encoded.units.empty());
  EXPECT_EQ(encoded.timestamp, 0);
  EXPECT_EQ(encoded.pts, 0);
  EXPECT_EQ(encoded.dts, 0);
  EXPECT_FALSE(encoded.key_frame);
  AudioEncodeData encoded_audio;
  EXPECT_TRUE(encoded_audio.frames.empty());
  EXPECT_EQ(encoded_audio.timestamp, 0);
  VideoHeader video_header;
  EXPECT_FALSE(video_header.sps);
  EXPECT_FALSE(video_header.pps);
  AudioHeader audio_header;
  EXPECT_FALSE(audio_header.config);
}

TEST(MediaRecordsTest, CopiesShareTheBytes) {
  const uint8_t sps[] = {0x67, 0x42, 0x00, 0x1f};
  VideoEncodeData encoded;
  encoded.units.push_back(Buffer::CopyFrom(sps, sizeof(sps)));
  encoded.key_frame = true;
  encoded.timestamp = 40;
  VideoEncodeData copy = encoded;
  ASSERT_EQ(copy.units.size(), 1u);
  EXPECT_EQ(copy.units[0].get(), encoded.units[0].get());
  EXPECT_TRUE(copy.key_frame);
  EXPECT_EQ(copy.timestamp, 40);
  encoded = VideoEncodeData();
  EXPECT_TRUE(copy.units[0]->HasOneRef());
  EXPECT_EQ(std::memcmp(copy.units[0]->data(), sps, sizeof(sps)), 0);
}

// Records carried by value through posted tasks to several threads: every task sees the bytes
// its poster wrote, each buffer is deleted exactly once, and the last reference may go on any
// thread. Run under ThreadSanitizer this also checks the count and the hand-over.
class RecordsAcrossThreadsTest : public testing::Test {
 protected:
  static constexpr int kThreads = 4;
  static constexpr int kRecords = 500;
  static constexpr uint32_t kBytes = 64;

  static void Consume(VideoCaptureData record, std::atomic<int>* good,
                      std::vector<VideoCaptureData>* kept) {
    bool ok = record.data && record.data->size() == kBytes;
    for (uint32_t i = 0; ok && i < kBytes; ++i)
      ok = record.data->data()[i] == static_cast<uint8_t>(record.timestamp + i);
    if (ok) good->fetch_add(1);
    // Some tasks keep a copy until their thread ends, so the last release moves around.
    if (record.timestamp % 3 == 0) kept->push_back(record);
  }

  static void ConsumeFrame(scoped_refptr<VideoFrame> frame, std::atomic<int>* good) {
    if (frame && frame->data(VideoFrame::kYPlane)[0] == 0x7F) good->fetch_add(1);
  }
};

TEST_F(RecordsAcrossThreadsTest, EachBufferIsSharedAndDeletedOnce) {
  std::atomic<int> destroyed{0};
  std::atomic<int> off_main{0};
  std::atomic<int> good{0};
  const base::PlatformThreadId main_thread = base::PlatformThread::CurrentId();

  std::vector<std::unique_ptr<base::ThreadEx>> threads;
  // One vector per thread, touched only by that thread's tasks.
  std::vector<std::vector<VideoCaptureData>> kept(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::make_unique<base::ThreadEx>("EncodeThread", nullptr));
    ASSERT_TRUE(threads.back()->Start());
  }
  for (int r = 0; r < kRecords; ++r) {
    VideoCaptureData record;
    record.data = new CountingBuffer(kBytes, &destroyed, &off_main, main_thread);
    for (uint32_t i = 0; i < kBytes; ++i) record.data->data()[i] = static_cast<uint8_t>(r + i);
    record.timestamp = r;
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_TRUE(threads[t]->PostTask(
          FROM_HERE, base::Bind(&Consume, record, &good, base::Unretained(&kept[t]))));
    }
  }
  for (auto& thread : threads) thread->Stop();
  EXPECT_EQ(good.load(), kThreads * kRecords);
  // Still held by the copies the tasks kept.
  EXPECT_EQ(destroyed.load(), kRecords - (kRecords + 2) / 3);
  kept.clear();
  EXPECT_EQ(destroyed.load(), kRecords);
  // The poster dropped its references at once, so most buffers died on a worker thread.
  EXPECT_GT(off_main.load(), 0);
}

TEST_F(RecordsAcrossThreadsTest, FramesKeepTheirBufferAliveOnAnyThread) {
  std::atomic<int> destroyed{0};
  std::atomic<int> off_main{0};
  std::atomic<int> good{0};
  const gfx::Size size(32, 32);
  const uint32_t bytes =
      static_cast<uint32_t>(VideoFrame::AllocationSize(VideoFrame::I420, size));
  base::ThreadEx render("Render Frame Thread", nullptr);
  base::ThreadEx encode("EncodeThread", nullptr);
  ASSERT_TRUE(render.Start());
  ASSERT_TRUE(encode.Start());
  constexpr int kFrames = 200;
  for (int f = 0; f < kFrames; ++f) {
    scoped_refptr<Buffer> buffer =
        new CountingBuffer(bytes, &destroyed, &off_main, base::PlatformThread::CurrentId());
    std::memset(buffer->data(), 0x7F, bytes);
    // The release callback holds the buffer: the frame's memory lives as long as the frame.
    scoped_refptr<VideoFrame> frame = VideoFrame::WrapExternalPackedMemory(
        size, gfx::Rect(size), size, buffer->data(), buffer->size(),
        base::Bind([](scoped_refptr<Buffer>) {}, buffer), base::TimeDelta());
    ASSERT_TRUE(frame);
    buffer = nullptr;
    ASSERT_TRUE(render.PostTask(FROM_HERE, base::Bind(&ConsumeFrame, frame, &good)));
    ASSERT_TRUE(encode.PostTask(FROM_HERE, base::Bind(&ConsumeFrame, frame, &good)));
  }
  render.Stop();
  encode.Stop();
  EXPECT_EQ(good.load(), 2 * kFrames);
  EXPECT_EQ(destroyed.load(), kFrames);
}

}  // namespace
}  // namespace media
