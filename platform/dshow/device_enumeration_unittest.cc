// The system device enumerator over the device script: what the device accessor reads.
#include "platform/dshow/test/dshow_test_util.h"

namespace dshow {
namespace {

// The devices come from the installed script, so each test calls InstallDevices before it
// enumerates.
class DeviceEnumerationTest : public DshowTest {
 protected:
  com::ScopedComPtr<IEnumMoniker> Enumerate(REFCLSID category, HRESULT* result = nullptr) {
    com::ScopedComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, devices.ReceiveVoid()),
              S_OK);
    com::ScopedComPtr<IEnumMoniker> monikers;
    // The code is handed back rather than checked, because an empty category is a valid answer:
    // S_FALSE with a null enumerator.
    const HRESULT hr = devices->CreateClassEnumerator(category, monikers.Receive(), 0);
    if (result) *result = hr;
    return monikers;
  }

  // The property's text, "(none)" when the bag lacks it.
  static std::u16string Read(IPropertyBag* bag, const char16_t* name) {
    VARIANT value;
    // An empty variant leaves the value's type to the bag; a preset type is a request that can
    // fail, as the VT_I4 case below shows.
    VariantInit(&value);
    if (FAILED(bag->Read(name, &value, nullptr))) return u"(none)";
    // The text is copied out before VariantClear frees the string. Its length comes from
    // SysStringLen, not from a search for the terminator.
    std::u16string text(value.bstrVal, SysStringLen(value.bstrVal));
    VariantClear(&value);
    return text;
  }
};

// The three cameras are one with a name and path, one with a description only, and one that cannot
// be bound.
TEST_F(DeviceEnumerationTest, MonikersGiveTheScriptedNamesEachOnlyWhenGiven) {
  DeviceScript script;
  InstallCamera(script, {}).device_path = "\\\\?\\usb#vid_046d&pid_0825";
  CameraScript nameless;
  nameless.description = "Sorvetil Überkamera";
  script.cameras.push_back(nameless);
  script.cameras.emplace_back();
  script.cameras.back().name = "Locked";
  script.cameras.back().bind_fails = true;
  InstallDevices(script);

  com::ScopedComPtr<IEnumMoniker> monikers = Enumerate(CLSID_VideoInputDeviceCategory);
  ASSERT_TRUE(monikers);
  IMoniker* all[4] = {};
  ULONG fetched = 0;
  // Asking for four when three exist gives S_FALSE with fetched at 3. The locked camera is counted
  // too, since its failure shows only on binding.
  EXPECT_EQ(monikers->Next(4, all, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  com::ScopedComPtr<IMoniker> first, second, third;
  // Attach takes over the reference that Next handed out, so none is added and none leaks.
  first.Attach(all[0]);
  second.Attach(all[1]);
  third.Attach(all[2]);

  com::ScopedComPtr<IPropertyBag> bag;
  ASSERT_EQ(first->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid()), S_OK);
  EXPECT_EQ(Read(bag.get(), u"FriendlyName"), u"Test Camera");
  EXPECT_EQ(Read(bag.get(), u"Description"), u"(none)");
  EXPECT_EQ(Read(bag.get(), u"DevicePath"), u"\\\\?\\usb#vid_046d&pid_0825");
  VARIANT wrong_kind;
  VariantInit(&wrong_kind);
  wrong_kind.vt = VT_I4;
  // A known name asked for as the wrong type gives E_FAIL, while a name the bag does not know
  // gives E_INVALIDARG.
  EXPECT_EQ(bag->Read(u"FriendlyName", &wrong_kind, nullptr), E_FAIL);
  EXPECT_EQ(bag->Read(u"CLSID", &wrong_kind, nullptr), E_INVALIDARG);

  ASSERT_EQ(second->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid()), S_OK);
  EXPECT_EQ(Read(bag.get(), u"FriendlyName"), u"(none)");
  EXPECT_EQ(Read(bag.get(), u"Description"), u"Sorvetil Überkamera");

  EXPECT_EQ(third->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid()), E_FAIL);
  // The variable held the second camera's bag until now; a failed bind must leave null, not the
  // old pointer.
  EXPECT_FALSE(bag);

  com::ScopedComPtr<IBaseFilter> filter;
  ASSERT_EQ(first->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  EXPECT_TRUE(PinOf(filter.get(), PINDIR_OUTPUT));
}

TEST_F(DeviceEnumerationTest, AnEmptyCategoryAnswersSFalseAndNoEnumerator) {
  InstallDevices(DeviceScript());
  // Starting from E_FAIL shows that the S_FALSE below was really written by the call.
  HRESULT hr = E_FAIL;
  EXPECT_FALSE(Enumerate(CLSID_VideoInputDeviceCategory, &hr));
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_FALSE(Enumerate(CLSID_AudioInputDeviceCategory, &hr));
  EXPECT_EQ(hr, S_FALSE);
}

TEST_F(DeviceEnumerationTest, DefaultDevicesAreOneCameraAndOneMicrophone) {
  InstallDevices(DefaultDeviceScript());
  for (const CLSID& category : {CLSID_VideoInputDeviceCategory, CLSID_AudioInputDeviceCategory}) {
    com::ScopedComPtr<IEnumMoniker> monikers = Enumerate(category);
    ASSERT_TRUE(monikers);
    // Room for two, so that a surplus device would show up as a fetched count of 2.
    IMoniker* all[2] = {};
    ULONG fetched = 0;
    monikers->Next(2, all, &fetched);
    ASSERT_EQ(fetched, 1u);
    // The array holds plain pointers, so the reference from Next is released by hand.
    all[0]->Release();
  }
}

TEST_F(DeviceEnumerationTest, AStaleMonikerOfAnUnpluggedDeviceCannotBind) {
  DeviceScript script;
  InstallCamera(script, {{MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false}});
  InstallDevices(script);
  com::ScopedComPtr<IEnumMoniker> monikers = Enumerate(CLSID_VideoInputDeviceCategory);
  com::ScopedComPtr<IMoniker> moniker;
  ASSERT_EQ(monikers->Next(1, moniker.Receive(), nullptr), S_OK);
  com::ScopedComPtr<IBaseFilter> filter;
  ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  // Unplugging takes the device out of the registry. The moniker still holds its entry, but
  // BindToObject looks for that entry among the present devices and no longer finds it.
  Query<ISyntheticSource>(filter.get())->Unplug();
  com::ScopedComPtr<IBaseFilter> again;
  EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, again.ReceiveVoid()),
            VFW_E_NOT_FOUND);
  EXPECT_FALSE(again);
}

}  // namespace
}  // namespace dshow
