// What the sinks' framework answers where it is not the plain contract of the interfaces, and
// what it does when memory runs out while it hands types out.
#include <cstring>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/com/task_memory.h"
#include "platform/dshow/media_type_util.h"
#include "service/media/filters/video_sink.h"

namespace media {
namespace {

class NullVideoObserver : public VideoSinkObserver {
 public:
  void OnVideoInitialized(const VideoCaptureParams&) override {}
  void OnVideoReceived(const uint8_t*, int32_t, base::TimeTicks) override {}
};

class FilterFrameworkTest : public testing::Test {
 protected:
  FilterFrameworkTest() : sink_(new VideoSink(&observer_)) {
    sink_->input_pin()->SetRequestedFormat(VideoCaptureParams(640, 480, 30, PIXEL_FORMAT_I420));
  }
  NullVideoObserver observer_;
  scoped_refptr<VideoSink> sink_;
};

TEST_F(FilterFrameworkTest, TheFilterRefusesIBaseFilterButAnswersIMediaFilter) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(sink_->QueryInterface(IID_IBaseFilter, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  for (const IID& iid : {IID_IMediaFilter, IID_IPersist, IID_IUnknown}) {
    ASSERT_EQ(sink_->QueryInterface(iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IBaseFilter*>(sink_.get()));
    sink_->Release();
  }
  EXPECT_EQ(sink_->AddRef(), 1u);  // the number is no count
  EXPECT_EQ(sink_->Release(), 1u);
  CLSID clsid;
  sink_->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_VideoSink);
  EXPECT_EQ(sink_->PinAt(1), nullptr);

  FILTER_STATE state;
  EXPECT_EQ(sink_->Run(0), S_OK);
  sink_->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  IReferenceClock* clock = nullptr;
  EXPECT_EQ(sink_->GetSyncSource(&clock), E_NOTIMPL);
  EXPECT_EQ(sink_->FindPin(u"In", nullptr), E_NOTIMPL);
}

TEST_F(FilterFrameworkTest, ThePinAnswersAsAnInputWithoutAllocatorOrIdentity) {
  VideoSinkInputPin* pin = sink_->input_pin();
  com::ScopedComPtr<IMemInputPin> input;
  ASSERT_EQ(input.QueryFrom(static_cast<IPin*>(pin)), S_OK);
  com::ScopedComPtr<IPin> back;
  ASSERT_EQ(back.QueryFrom(input.get()), S_OK);
  EXPECT_EQ(back.get(), static_cast<IPin*>(pin));
  com::ScopedComPtr<IBaseFilter> not_a_pin;
  EXPECT_EQ(not_a_pin.QueryFrom(static_cast<IPin*>(pin)), E_NOINTERFACE);

  base::ScopedLogCapture log;
  LPWSTR id = nullptr;
  EXPECT_EQ(pin->QueryId(&id), E_OUTOFMEMORY);
  EXPECT_EQ(log.Count("Check failed: false. "), 1u);

  IMemAllocator* allocator = nullptr;
  EXPECT_EQ(input->GetAllocator(&allocator), VFW_E_NO_ALLOCATOR);
  EXPECT_EQ(input->ReceiveCanBlock(), S_FALSE);
  EXPECT_EQ(pin->Disconnect(), S_FALSE);
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);
  AM_MEDIA_TYPE type{};
  EXPECT_EQ(pin->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(pin->QueryAccept(&type), S_FALSE);
  PIN_INFO info{};
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(sink_.get()));
  info.pFilter->Release();
}

TEST_F(FilterFrameworkTest, PinEnumeratorSkipsAsTheSinksAlwaysDid) {
  com::ScopedComPtr<IEnumPins> pins;
  ASSERT_EQ(sink_->EnumPins(pins.Receive()), S_OK);
  EXPECT_EQ(pins->Skip(0), S_OK);
  // Not more than one pin remains: back to the start.
  EXPECT_EQ(pins->Skip(1), S_FALSE);
  IPin* got[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  got[0]->Release();
  com::ScopedComPtr<IEnumPins> clone;
  ASSERT_EQ(pins->Clone(clone.Receive()), S_OK);
  EXPECT_EQ(clone->Next(1, got, nullptr), S_FALSE);  // the clone starts where it was
}

TEST_F(FilterFrameworkTest, NextFailingToAllocateLeavesNothingAllocated) {
  com::ScopedComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(sink_->input_pin()->EnumMediaTypes(types.Receive()), S_OK);
  // Each type takes a record and a block. Whichever allocation fails, what comes back can be
  // freed and nothing else stays allocated.
  for (long successes = 0; successes <= 10; ++successes) {
    SCOPED_TRACE(successes);
    types->Reset();
    const long blocks = com::TaskMemoryBlocksInUse();
    AM_MEDIA_TYPE* given[5] = {};
    ULONG fetched = 99;
    HRESULT hr;
    {
      com::ScopedTaskMemoryFailure failure(successes);
      hr = types->Next(5, given, &fetched);
    }
    if (successes % 2 == 0 && successes < 10) {
      EXPECT_EQ(hr, E_OUTOFMEMORY);
      EXPECT_EQ(fetched, 0u);
    } else {
      // The block failed after the record: the enumeration stops short with what it gave.
      EXPECT_EQ(hr, successes == 10 ? S_OK : S_FALSE);
      EXPECT_EQ(fetched, static_cast<ULONG>(successes / 2));
    }
    for (ULONG i = 0; i < fetched; ++i) dshow::DeleteMediaType(given[i]);
    EXPECT_EQ(com::TaskMemoryBlocksInUse(), blocks);
  }
}

}  // namespace
}  // namespace media
