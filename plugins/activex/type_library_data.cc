/*
 * Describes the control's type library as constant data, built from the bottom up. The method and
 * event tables feed the list of types, the list feeds the library record, and the one accessor
 * returns that record by reference, so whoever reads it works from the same object. Method rows
 * carry their DISPIDs as plain numbers, while event rows take them from EventDispid. A change to a
 * method has to be made both in its row and in the interface's declaration.
 */
#include "plugins/activex/type_library_data.h"

#include "platform/com/type_information.h"
#include "plugins/activex/izazo_dodazeva.h"
#include "plugins/activex/quillet_ids.h"

namespace activex {

namespace {

using com::ParamKind;
// On the wire these are VT_BSTR, VT_I4, VT_R8 and VT_BOOL, in this order.
constexpr ParamKind kText = ParamKind::kText;
constexpr ParamKind kLong = ParamKind::kLong;
constexpr ParamKind kDouble = ParamKind::kDouble;
constexpr ParamKind kBool = ParamKind::kBool;

// In DISPID order, which is also their order in the interface's function table.
constexpr com::TypeLibraryFunction kMethods[] = {
    {u"Launch", 1, 3, {{u"uid", kText}, {u"room", kText}, {u"command", kText}}, nullptr},
    {u"GetVersion", 2, 0, {}, u"ver"},
    {u"SetDevice", 3, 3, {{u"vid", kLong}, {u"aid", kLong}, {u"encoder_params", kText}}, nullptr},
    {u"StartPreview", 4, 1, {{u"start", kBool}}, nullptr},
    {u"StartLive", 5, 1, {{u"json", kText}}, nullptr},
    {u"StopLive", 6, 0, {}, nullptr},
    {u"GetLiveStream", 7, 0, {}, u"stream"},
    {u"SetVolume", 8, 1, {{u"volume", kDouble}}, nullptr},
    {u"SetGain", 9, 1, {{u"gain", kDouble}}, nullptr},
    {u"SetEqualizerMode", 10, 1, {{u"mode", kLong}}, nullptr},
    {u"GetSystemInfo", 11, 0, {}, u"system_info"},
    {u"SendIMMessage", 12, 1, {{u"json", kText}}, nullptr},
    {u"StartLiveByAlias", 13, 1, {{u"json", kText}}, nullptr},
    {u"SetInfo", 14, 1, {{u"json", kText}}, nullptr},
    {u"SetDeviceV2",
     15,
     4,
     {{u"vid", kLong}, {u"aid", kLong}, {u"sid", kLong}, {u"encoder_params", kText}},
     nullptr},
    {u"PlayRtpByAlias", 16, 2, {{u"json", kText}, {u"params", kText}}, nullptr},
    {u"SetPlayVolume", 17, 1, {{u"volume", kDouble}}, nullptr},
    {u"SetAudioCaptureDevice", 18, 1, {{u"aid", kLong}}, nullptr},
    {u"SetSpeakerDevice", 19, 1, {{u"sid", kLong}}, nullptr},
    {u"SetMixerOpen", 20, 1, {{u"status", kBool}}, nullptr},
    {u"StopPlayRtp", 21, 0, {}, nullptr},
};

// A row gives the name, the DISPID, the number of parameters, the parameters and the name of a
// text result. The number is written by hand and must match the list, as the 3 of
// OnSetDeviceResult does: readers go by it, and one too small would hide parameters. Events return
// nothing, so their last field is nullptr.
constexpr com::TypeLibraryFunction kEvents[] = {
    {u"ReceiveDevices", kReceiveDevices, 2, {{u"video", kText}, {u"audio", kText}}, nullptr},
    {u"OnSetDeviceResult",
     kOnSetDeviceResult,
     3,
     {{u"success", kBool}, {u"desc", kText}, {u"resolution", kText}},
     nullptr},
    {u"PromptHint", kPromptHint, 1, {{u"text", kText}}, nullptr},
    {u"ReceiveVolume", kReceiveVolume, 1, {{u"volume", kDouble}}, nullptr},
    {u"NotifyError", kNotifyError, 2, {{u"error", kLong}, {u"desc", kText}}, nullptr},
    {u"ReportStatus", kReportStatus, 2, {{u"key", kText}, {u"value", kText}}, nullptr},
    {u"UploadSuccessDone", kUploadSuccessDone, 2, {{u"status", kLong}, {u"desc", kText}},
     nullptr},
    {u"StopDone", kStopDone, 0, {}, nullptr},
    {u"ReceiveDevicesV2",
     kReceiveDevicesV2,
     3,
     {{u"video", kText}, {u"audio", kText}, {u"speakers", kText}},
     nullptr},
    {u"PlayStatus", kPlayStatus, 2, {{u"error", kLong}, {u"desc", kText}}, nullptr},
};

// Both entries are defaults, one for each direction: the first is the interface clients call, the
// second, marked as a source, is the one the control calls on its sinks.
constexpr com::TypeLibraryImplemented kControlInterfaces[] = {
    {IID_IZazoDodazeva, IMPLTYPEFLAG_FDEFAULT},
    {DIID_DZazoDodazevaEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
};

// The unit test picks the event interface by position 0 and the dual interface by position 1. The
// event interface has functions but no flags; the coclass has no functions, only the list of its
// interfaces.
constexpr com::TypeLibraryType kTypes[] = {
    {com::TypeKind::kDispinterface, DIID_DZazoDodazevaEvents, u"DZazoDodazevaEvents", nullptr, 0,
     kEvents, {}},
    {com::TypeKind::kDualInterface, IID_IZazoDodazeva, u"IZazoDodazeva", nullptr,
     TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
     kMethods, {}},
    {com::TypeKind::kCoclass, CLSID_ZazoDodazeva, u"ZazoDodazeva", u"ZazoDodazeva Class",
     TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL, {}, kControlInterfaces},
};

// Major version 1 and minor version 0 become the registry key "1.0", and the locale becomes the
// key "409" below it.
constexpr com::TypeLibraryDescription kLibrary = {
    LIBID_QuilletLib, 1, 0, kLocaleEnglishUnitedStates, u"QuilletLib", kTypes};

}  // namespace

// The record is a constant of the module, so the reference stays good for as long as the module is
// loaded and nobody has to free it.
const com::TypeLibraryDescription& QuilletTypeLibrary() { return kLibrary; }

}  // namespace activex
