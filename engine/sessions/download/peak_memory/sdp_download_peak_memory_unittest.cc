// How much memory the SDP fetcher holds at most while it takes an answer, counted by a global
// operator new of this program: every block the C++ code allocates is counted at its usable
// size from its allocation until its deletion, on every thread.
#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "engine/sessions/download/sdp_download.h"
#include "engine/transport/avformat/sdp.h"
#include "engine/transport/network/http_test_support.h"

namespace {

std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};

void* Allocate(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const size_t live = live_bytes.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  size_t peak = peak_bytes.load();
  while (live > peak && !peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  live_bytes.fetch_sub(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }

namespace ostrel {
namespace {

using http_testing::Answer;
using sorvetil::http_peer::kSdpFetchRoute;

class SdpDownloadPeakMemoryTest : public http_testing::HttpPeerTest {};

// An answer of 20,000 video descriptions (940 KB, under the 1 MiB an answer may have) is held
// as text a few times over (the body, the model's text, the fetcher's text) and as the two
// descriptions the session plays: the records of the others do not pile up while it is read.
TEST_F(SdpDownloadPeakMemoryTest, ManyDescriptionsCostTheirTextOnly) {
  std::string body = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=noname\r\nt=0 0\r\n";
  for (int i = 0; i < 20000; ++i) body += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
  ASSERT_LT(body.size(), 1u << 20);
  ASSERT_TRUE(peer_->Queue(kSdpFetchRoute, Answer::Status(200, body)));
  SDPDownload fetcher;
  fetcher.set_url(peer_->Url("/sdp/live_7"));

  const size_t before = live_bytes.load();
  peak_bytes.store(before);
  ASSERT_EQ(fetcher.Fetch(), SDPDownload::kFetchOk);
  const size_t peak = peak_bytes.load() - before;
  EXPECT_EQ(fetcher.sdp_info()->media().size(), 1u);
  RecordProperty("peak_bytes", std::to_string(peak));
  RecordProperty("answer_bytes", std::to_string(body.size()));
  std::printf("peak while fetching: %zu bytes for an answer of %zu bytes\n", peak, body.size());
  EXPECT_LT(peak, 4 * body.size());
}

}  // namespace
}  // namespace ostrel
