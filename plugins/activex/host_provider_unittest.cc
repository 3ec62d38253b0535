// Every launcher event through the control's HostProvider, the ones no service message raises
// included: the event's DISPID and its arguments, reversed, with their types.
#include "plugins/activex/host_provider.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/strings/utf_string_conversions.h"
#include "gtest/gtest.h"
#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "plugins/activex/quillet_ids.h"
#include "plugins/activex/zazo_dodazeva.h"
#include "plugins/launcher/plugin_module.h"
#include "testing/browser_host/page_site.h"
#include "testing/service_harness/scoped_service_folders.h"

namespace activex {
namespace {

// "id: type=value type=value ..." per Invoke.
class TextSink : public com::ComObject<IDispatch> {
 public:
  std::vector<std::string> calls;

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT*,
                 EXCEPINFO*, UINT*) override {
    EXPECT_TRUE(iid == IID_NULL);
    EXPECT_EQ(locale, LOCALE_USER_DEFAULT);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    EXPECT_EQ(params->cNamedArgs, 0u);
    std::string text = std::to_string(id) + ":";
    for (UINT i = 0; i < params->cArgs; ++i) {
      const VARIANT& v = params->rgvarg[i];
      text += " " + std::to_string(v.vt) + "=";
      if (v.vt == VT_BSTR) text += base::UTF16ToUTF8(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)));
      if (v.vt == VT_I4) text += std::to_string(v.lVal);
      if (v.vt == VT_R8) text += std::to_string(v.dblVal);
      if (v.vt == VT_BOOL) text += std::to_string(v.boolVal);
    }
    calls.push_back(text);
    return S_OK;
  }

 private:
  void* CastTo(REFIID iid) override {
    return iid == IID_IDispatch || iid == DIID_DZazoDodazevaEvents ? static_cast<IDispatch*>(this)
                                                                   : nullptr;
  }
};

// Records the view changes a control reports to the container's advise sink.
class ViewSink : public com::ComObject<IAdviseSink> {
 public:
  std::vector<std::pair<DWORD, LONG>> view_changes;

  void OnDataChange(FORMATETC*, STGMEDIUM*) override { ADD_FAILURE() << "OnDataChange"; }
  void OnViewChange(DWORD aspect, LONG index) override { view_changes.push_back({aspect, index}); }
  void OnRename(IMoniker*) override { ADD_FAILURE() << "OnRename"; }
  void OnSave() override { ADD_FAILURE() << "OnSave"; }
  void OnClose() override { ADD_FAILURE() << "OnClose"; }

 private:
  void* CastTo(REFIID iid) override {
    return iid == IID_IAdviseSink ? static_cast<IAdviseSink*>(this) : nullptr;
  }
};

// A control made as a container makes it, and the HostProvider its launcher reports through.
class ActivexHostProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZazoDodazeva::Create(IID_IUnknown, object_.ReceiveVoid()), S_OK);
    ASSERT_EQ(control_.QueryFrom(object_.get()), S_OK);
    provider_ = std::make_unique<HostProvider>(static_cast<ZazoDodazeva*>(control_.get()));
  }

  service_harness::ScopedServiceFolders folders_;
  launcher::PluginModule module_;
  com::ScopedComPtr<IUnknown> object_;
  com::ScopedComPtr<IZazoDodazeva> control_;
  std::unique_ptr<HostProvider> provider_;
};

TEST_F(ActivexHostProviderTest, EveryEventWithItsDispidAndReversedTypedArguments) {
  com::ScopedComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(container.QueryFrom(object_.get()), S_OK);
  com::ScopedComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID_DZazoDodazevaEvents, point.Receive()), S_OK);
  TextSink* sink = new TextSink;
  com::ScopedComPtr<IDispatch> hold(sink);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);

  HostProvider& provider = *provider_;
  launcher::DeviceList devices = {{0x80000001u, "usb#1", "Cam <1>"}};
  provider.ReceiveDevices(devices, {});
  provider.OnSetDeviceResult(false, u"d", u"i");
  provider.PromptHint(u"提示");
  provider.ReceiveVolume(0.5);
  provider.NotifyError(-1, u"e");
  provider.ReportStatus("k", "v");
  provider.UploadSuccessDone(1000, u"u");
  provider.StopDone();
  provider.ReceiveDevicesV2({}, {}, devices);
  provider.PlayStatus(7, u"p");
  EXPECT_EQ(sink->calls,
            (std::vector<std::string>{
                "1: 8=[] 8=[{\"id\":-2147483647,\"name\":\"Cam \\u003C1\\u003E\"}]",
                "2: 8=i 8=d 11=0",
                "3: 8=提示",
                "4: 5=0.500000",
                "5: 8=e 3=-1",
                "6: 8=v 8=k",
                "7: 8=u 3=1000",
                "8:",
                "9: 8=[{\"id\":-2147483647,\"name\":\"Cam \\u003C1\\u003E\"}] 8=[] 8=[]",
                "10: 8=p 3=7",
            }));
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

// A repaint the launcher asks for while the control is not active in place reaches the
// container through the view's advise sink, as a change of the content view; while it is
// active windowless, the site repaints the control's area instead.
TEST_F(ActivexHostProviderTest, ARepaintWhileNotActiveInPlaceGoesToTheAdviseSink) {
  HostProvider& provider = *provider_;
  const RECT area = {0, 0, 520, 390};
  provider.Invalidate(area);  // Nobody to tell: nothing happens.

  com::ScopedComPtr<IViewObjectEx> view;
  ASSERT_EQ(view.QueryFrom(object_.get()), S_OK);
  ViewSink* sink = new ViewSink;
  com::ScopedComPtr<IAdviseSink> hold_sink(sink);
  ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, sink), S_OK);
  provider.Invalidate(area);
  provider.Invalidate({5, 5, 6, 6});
  const std::pair<DWORD, LONG> content_changed = {DVASPECT_CONTENT, -1};
  EXPECT_EQ(sink->view_changes, (std::vector<std::pair<DWORD, LONG>>(2, content_changed)));

  // Active in place, windowless: the site is asked to repaint, the sink hears nothing.
  int invalidations = 0;
  auto* site = new browser_host::PageSite(nullptr, nullptr, [&] { ++invalidations; });
  com::ScopedComPtr<IOleClientSite> hold_site(site);
  com::ScopedComPtr<IOleObject> ole;
  ASSERT_EQ(ole.QueryFrom(object_.get()), S_OK);
  ASSERT_EQ(ole->SetClientSite(site), S_OK);
  ASSERT_EQ(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, nullptr, &area), S_OK);
  sink->view_changes.clear();
  provider.Invalidate(area);
  EXPECT_EQ(invalidations, 1);
  EXPECT_TRUE(sink->view_changes.empty());

  // No longer active: the sink again.
  ASSERT_EQ(ole->DoVerb(OLEIVERB_HIDE, nullptr, site, 0, nullptr, &area), S_OK);
  provider.Invalidate(area);
  EXPECT_EQ(invalidations, 1);
  EXPECT_EQ(sink->view_changes, (std::vector<std::pair<DWORD, LONG>>{content_changed}));

  // The container takes its sink back: nothing more reaches it.
  ASSERT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, nullptr), S_OK);
  provider.Invalidate(area);
  EXPECT_EQ(sink->view_changes, (std::vector<std::pair<DWORD, LONG>>{content_changed}));
  ASSERT_EQ(ole->SetClientSite(nullptr), S_OK);
}

}  // namespace
}  // namespace activex
