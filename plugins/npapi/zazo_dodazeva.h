// The NPAPI plug-in's scripting object: the same 21 page methods as the ActiveX control, each
// going to the object's launcher context; the launcher's events come back as page-script
// calls (host_provider.h). The object draws the preview on the browser's paint events
// (windowless).
//
// The object may outlive its instance (the page holds references to it): Shutdown, called by
// NPP_Destroy, ends its launcher and forgets the instance, and every later operation does
// nothing, so the browser is never called with a destroyed instance.
//
// Site lock: every method but GetVersion acts only for a page whose window.location.href is on
// the deployment's page domains.
#ifndef PLUGINS_NPAPI_ZAZO_DODAZEVA_H_
#define PLUGINS_NPAPI_ZAZO_DODAZEVA_H_

#include <memory>
#include <string>

#include "platform/npapi/np_types.h"
#include "platform/winstub/win_types.h"
#include "plugins/npapi/np_object_impl.h"

namespace launcher {
class LaunchContext;
}

namespace npapi {

class HostProvider;

class ZazoDodazeva : public NPObjectImpl<ZazoDodazeva> {
 public:
  // Made by the class's allocate entry, from the browser's create-object call.
  explicit ZazoDodazeva(NPP instance);
  ~ZazoDodazeva() override;

  static NPClass* Class() { return ClassOf<ZazoDodazeva>(); }

  // Ends the launcher and forgets the instance.
  void Shutdown();

  // NPObjectBase:
  void SetWindow(const NPWindow& window) override;
  int16_t HandleEvent(uint16_t event, uintptr_t wparam, uintptr_t lparam) override;
  void Invalidate() override;

 private:
  using Method = NPObjectImpl<ZazoDodazeva>::Method;

  // The page's window.location.href; empty when the browser gives none.
  std::string PageUrl();
  // The instance lives and the page may call `method` (the site lock).
  bool PageMayCall(const char* method);
  // `text` as a string result in the browser's memory; unset when it cannot be had.
  static void SetStringResult(const std::string& text, NPVariant* result);

  void Launch(const NPVariant* args, uint32_t count, NPVariant* result);
  void GetVersion(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetDevice(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetDeviceV2(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetAudioCaptureDevice(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetSpeakerDevice(const NPVariant* args, uint32_t count, NPVariant* result);
  void StartPreview(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetMixerOpen(const NPVariant* args, uint32_t count, NPVariant* result);
  void StartLive(const NPVariant* args, uint32_t count, NPVariant* result);
  void StopLive(const NPVariant* args, uint32_t count, NPVariant* result);
  void GetLiveStream(const NPVariant* args, uint32_t count, NPVariant* result);
  void GetSystemInfo(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetVolume(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetPlayVolume(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetGain(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetEqualizerMode(const NPVariant* args, uint32_t count, NPVariant* result);
  void SendIMMessage(const NPVariant* args, uint32_t count, NPVariant* result);
  void StartLiveByAlias(const NPVariant* args, uint32_t count, NPVariant* result);
  void PlayRtpByAlias(const NPVariant* args, uint32_t count, NPVariant* result);
  void StopPlayRtp(const NPVariant* args, uint32_t count, NPVariant* result);
  void SetInfo(const NPVariant* args, uint32_t count, NPVariant* result);

  NPP instance_;
  RECT view_ = {0, 0, 0, 0};
  std::unique_ptr<HostProvider> host_provider_;
  std::unique_ptr<launcher::LaunchContext> context_;
};

}  // namespace npapi

#endif  // PLUGINS_NPAPI_ZAZO_DODAZEVA_H_
