#include "plugins/activex/type_library_data.h"

#include "plugins/activex/quillet_ids.h"

namespace activex {

namespace {

using com::ParamKind;
constexpr ParamKind kText = ParamKind::kText;
constexpr ParamKind kLong = ParamKind::kLong;
constexpr ParamKind kDouble = ParamKind::kDouble;
constexpr ParamKind kBool = ParamKind::kBool;

constexpr com::DispatchMethod kMethods[] = {
    {u"Launch", 1, 3, {kText, kText, kText}, false},
    {u"GetVersion", 2, 0, {}, true},
    {u"SetDevice", 3, 3, {kLong, kLong, kText}, false},
    {u"StartPreview", 4, 1, {kBool}, false},
    {u"StartLive", 5, 1, {kText}, false},
    {u"StopLive", 6, 0, {}, false},
    {u"GetLiveStream", 7, 0, {}, true},
    {u"SetVolume", 8, 1, {kDouble}, false},
    {u"SetGain", 9, 1, {kDouble}, false},
    {u"SetEqualizerMode", 10, 1, {kLong}, false},
    {u"GetSystemInfo", 11, 0, {}, true},
    {u"SendIMMessage", 12, 1, {kText}, false},
    {u"StartLiveByAlias", 13, 1, {kText}, false},
    {u"SetInfo", 14, 1, {kText}, false},
    {u"SetDeviceV2", 15, 4, {kLong, kLong, kLong, kText}, false},
    {u"PlayRtpByAlias", 16, 2, {kText, kText}, false},
    {u"SetPlayVolume", 17, 1, {kDouble}, false},
    {u"SetAudioCaptureDevice", 18, 1, {kLong}, false},
    {u"SetSpeakerDevice", 19, 1, {kLong}, false},
    {u"SetMixerOpen", 20, 1, {kBool}, false},
    {u"StopPlayRtp", 21, 0, {}, false},
};

constexpr com::TypeLibraryInterface kInterfaces[] = {
    {DIID_DZazoDodazevaEvents, u"DZazoDodazevaEvents", true},
    {IID_IZazoDodazeva, u"IZazoDodazeva", false},
};

constexpr com::TypeLibraryDescription kLibrary = {
    LIBID_QuilletLib, 1, 0, kLocaleEnglishUnitedStates, u"QuilletLib", kInterfaces,
    sizeof(kInterfaces) / sizeof(kInterfaces[0])};

}  // namespace

com::DispatchTable ZazoDodazevaMethods() { return kMethods; }

const com::TypeLibraryDescription& QuilletTypeLibrary() { return kLibrary; }

}  // namespace activex
