// Helpers of the DirectShow layer's tests: an apartment with the classes registered and the
// devices of a test's own script installed, and short ways to the devices and their pins.
#ifndef PLATFORM_DSHOW_TEST_DSHOW_TEST_UTIL_H_
#define PLATFORM_DSHOW_TEST_DSHOW_TEST_UTIL_H_

#include "gtest/gtest.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/device_script/device_script.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_classes.h"
#include "platform/dshow/filter_state_faults.h"
#include "platform/dshow/synthetic_source.h"

namespace dshow {

class DshowTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(apartment_.succeeded()); }
  void TearDown() override {
    FilterStateFaults::Get().Clear();
    InstallDevices(DefaultDeviceScript());
  }

  // Installs a script of one camera with these capabilities.
  static CameraScript& InstallCamera(DeviceScript& script,
                                     std::vector<VideoCapabilityScript> capabilities) {
    CameraScript camera;
    camera.name = "Test Camera";
    camera.capabilities = std::move(capabilities);
    script.cameras.push_back(camera);
    return script.cameras.back();
  }

  // A new filter for device `index` of the category.
  static com::ScopedComPtr<IBaseFilter> BindDevice(REFCLSID category, int index) {
    com::ScopedComPtr<ICreateDevEnum> devices;
    com::ScopedComPtr<IEnumMoniker> monikers;
    com::ScopedComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, devices.ReceiveVoid())) ||
        devices->CreateClassEnumerator(category, monikers.Receive(), 0) != S_OK)
      return filter;
    monikers->Skip(static_cast<ULONG>(index));
    com::ScopedComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.Receive(), nullptr) != S_OK) return filter;
    moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid());
    return filter;
  }

  // Pin `n` of the direction (0: the first).
  static com::ScopedComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction, int n = 0) {
    com::ScopedComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Receive());
    com::ScopedComPtr<IPin> pin;
    while (pins->Next(1, pin.Receive(), nullptr) == S_OK) {
      PIN_DIRECTION found;
      pin->QueryDirection(&found);
      if (found == direction && n-- == 0) return pin;
    }
    return com::ScopedComPtr<IPin>();
  }

  static com::ScopedComPtr<IGraphBuilder> NewGraph() {
    com::ScopedComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     graph.ReceiveVoid());
    return graph;
  }

  template <class T>
  static com::ScopedComPtr<T> Query(IUnknown* object) {
    com::ScopedComPtr<T> result;
    result.QueryFrom(object);
    return result;
  }

  com::ScopedCOMInitializer apartment_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_TEST_DSHOW_TEST_UTIL_H_
