// The control's dual interface: the seven slots of IDispatch, then the 21 page methods in
// DISPID order. Every method answers S_OK.
#ifndef PLUGINS_ACTIVEX_IZAZO_DODAZEVA_H_
#define PLUGINS_ACTIVEX_IZAZO_DODAZEVA_H_

#include "platform/com/dispatch.h"
#include "plugins/activex/quillet_ids.h"

namespace activex {

// Declaration order is the binary contract: a caller bound to the interface calls by slot, and
// kMethods lists the same order. With IDispatch's slots 0 to 6 in front, Launch is slot 7 and
// StopPlayRtp, DISPID 21, is slot 27. Inserting or moving a method would send such a caller to the
// wrong one.
class IZazoDodazeva : public IDispatch {
 public:
  virtual HRESULT Launch(BSTR uid, BSTR room, BSTR command) = 0;         // 1
  virtual HRESULT GetVersion(BSTR* version) = 0;                          // 2
  virtual HRESULT SetDevice(LONG vid, LONG aid, BSTR encoder_params) = 0;  // 3
  virtual HRESULT StartPreview(VARIANT_BOOL start) = 0;                   // 4
  virtual HRESULT StartLive(BSTR json) = 0;                               // 5
  virtual HRESULT StopLive() = 0;                                         // 6
  virtual HRESULT GetLiveStream(BSTR* stream) = 0;                        // 7
  virtual HRESULT SetVolume(double volume) = 0;                           // 8
  virtual HRESULT SetGain(double gain) = 0;                               // 9
  virtual HRESULT SetEqualizerMode(LONG mode) = 0;                        // 10
  virtual HRESULT GetSystemInfo(BSTR* system_info) = 0;                   // 11
  virtual HRESULT SendIMMessage(BSTR json) = 0;                           // 12
  virtual HRESULT StartLiveByAlias(BSTR json) = 0;                        // 13
  virtual HRESULT SetInfo(BSTR json) = 0;                                 // 14
  // Takes sid between aid and encoder_params. Being a method of its own, it leaves the signature,
  // slot and DISPID of SetDevice as they are for pages that call that one.
  virtual HRESULT SetDeviceV2(LONG vid, LONG aid, LONG sid, BSTR encoder_params) = 0;  // 15
  virtual HRESULT PlayRtpByAlias(BSTR json, BSTR params) = 0;             // 16
  virtual HRESULT SetPlayVolume(double volume) = 0;                       // 17
  virtual HRESULT SetAudioCaptureDevice(LONG aid) = 0;                    // 18
  virtual HRESULT SetSpeakerDevice(LONG sid) = 0;                         // 19
  virtual HRESULT SetMixerOpen(VARIANT_BOOL status) = 0;                  // 20
  virtual HRESULT StopPlayRtp() = 0;                                      // 21

 protected:
  // Protected and not virtual: clients end their use with Release, not delete, and the destructor
  // takes no slot in the function table.
  ~IZazoDodazeva() = default;
};

// DISPIDs of the event interface DZazoDodazevaEvents.
enum EventDispid : DISPID {
  // kEvents takes its DISPIDs from these values and a sink tells the events apart by them, so a
  // number must keep its meaning.
  kReceiveDevices = 1,
  kOnSetDeviceResult = 2,
  kPromptHint = 3,
  kReceiveVolume = 4,
  kNotifyError = 5,
  kReportStatus = 6,
  kUploadSuccessDone = 7,
  kStopDone = 8,
  kReceiveDevicesV2 = 9,
  kPlayStatus = 10,
};

}  // namespace activex

// Has to be declared before the first use of IidOf for this interface.
template <>
inline const IID& com::IidOf<activex::IZazoDodazeva>() { return activex::IID_IZazoDodazeva; }

#endif  // PLUGINS_ACTIVEX_IZAZO_DODAZEVA_H_
