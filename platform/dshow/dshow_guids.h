// Identifiers of DirectShow's media types, format types, pin categories, property sets,
// device categories and classes, with the platform's values.
#ifndef PLATFORM_DSHOW_DSHOW_GUIDS_H_
#define PLATFORM_DSHOW_DSHOW_GUIDS_H_

#include "platform/com/guid.h"
#include "platform/dshow/video_format.h"

namespace dshow {

// The media subtype of a FOURCC: {FOURCC-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccSubtype(DWORD fourcc) {
  // The code fills the first field and the rest is constant, so two such GUIDs differ only there.
  // MAKEFOURCC puts the first character in the lowest byte: 'M','J','P','G' is 0x47504A4D, giving
  // {47504A4D-0000-0010-8000-00AA00389B71}.
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

}  // namespace dshow

// Major types follow the same scheme as subtypes: 'vids' is 0x73646976, giving
// {73646976-0000-0010-8000-00AA00389B71}. The constants stand outside the namespace because the
// platform's names are global, hence the qualified call.
inline constexpr GUID MEDIATYPE_Video = dshow::FourccSubtype(MAKEFOURCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = dshow::FourccSubtype(MAKEFOURCC('a', 'u', 'd', 's'));

// Not four characters but the wave format tag of PCM, the number 1, in the same place:
// {00000001-0000-0010-8000-00AA00389B71}.
inline constexpr GUID MEDIASUBTYPE_PCM = dshow::FourccSubtype(0x00000001);
// I420 and IYUV name the same planar layout but are different GUIDs, so code that accepts one has
// to compare with the other as well.
inline constexpr GUID MEDIASUBTYPE_I420 = dshow::FourccSubtype(MAKEFOURCC('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_IYUV = dshow::FourccSubtype(MAKEFOURCC('I', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = dshow::FourccSubtype(MAKEFOURCC('Y', 'U', 'Y', '2'));
// Holds the same samples as YUY2 with the bytes of each pair swapped: U Y V Y instead of Y U Y V.
// Mixing the two up exchanges brightness and colour.
inline constexpr GUID MEDIASUBTYPE_UYVY = dshow::FourccSubtype(MAKEFOURCC('U', 'Y', 'V', 'Y'));
// Laid out in memory like UYVY; the separate code marks BT.709 colour.
inline constexpr GUID MEDIASUBTYPE_HDYC = dshow::FourccSubtype(MAKEFOURCC('H', 'D', 'Y', 'C'));
// FilterGraph looks for this subtype among an output pin's types before it tries a decoder in
// between.
inline constexpr GUID MEDIASUBTYPE_MJPG = dshow::FourccSubtype(MAKEFOURCC('M', 'J', 'P', 'G'));
// The characters are taken as they are, so a lower-case 'h264' would make another GUID and not
// compare equal.
inline constexpr GUID MEDIASUBTYPE_H264 = dshow::FourccSubtype(MAKEFOURCC('H', '2', '6', '4'));
// {E436EB7D-524F-11CE-9F53-0020AF0BA770}
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE,
                                            {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {773C9AC0-3274-11D0-B724-00AA006C1A01}
inline constexpr GUID MEDIASUBTYPE_ARGB32 = {0x773C9AC0, 0x3274, 0x11D0,
                                             {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};

// {05589F80-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE,
                                          {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}
inline constexpr GUID FORMAT_VideoInfo2 = {0xF72A76A0, 0xEB0A, 0x11D0,
                                           {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
// {05589F81-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE,
                                             {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// {FB6C4281-0353-11D1-905F-0000C0CC16BA}
inline constexpr GUID PIN_CATEGORY_CAPTURE = {0xFB6C4281, 0x0353, 0x11D1,
                                              {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
// {FB6C4282-0353-11D1-905F-0000C0CC16BA}
inline constexpr GUID PIN_CATEGORY_PREVIEW = {0xFB6C4282, 0x0353, 0x11D1,
                                              {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
// {9B00F101-1567-11D1-B3F1-00AA003761C5}
inline constexpr GUID AMPROPSETID_Pin = {0x9B00F101, 0x1567, 0x11D1,
                                         {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
// Meaningful only together with the AMPROPSETID_Pin set: the pair asks a pin for its category,
// which is answered with a GUID such as PIN_CATEGORY_CAPTURE.
inline constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;

// {860BB310-5D01-11D0-BD3B-00A0C911CE86}
inline constexpr GUID CLSID_VideoInputDeviceCategory = {
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {33D9A762-90C8-11D0-BD43-00A0C911CE86}
inline constexpr GUID CLSID_AudioInputDeviceCategory = {
    0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// {E436EBB3-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE,
                                            {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {62BE5D10-60EB-11D0-BD3B-00A0C911CE86}
inline constexpr CLSID CLSID_SystemDeviceEnum = {
    0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {301056D0-6DFF-11D2-9EEB-006008039E37}
inline constexpr CLSID CLSID_MjpegDec = {0x301056D0, 0x6DFF, 0x11D2,
                                         {0x9E, 0xEB, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
// The outside audio processor that the microphone capture puts between microphone and sink
// when it is installed. {B86F6BEE-E7C0-4D03-8D52-5B4430CF6C88}
inline constexpr CLSID CLSID_AudioEffectFilter = {
    0xB86F6BEE, 0xE7C0, 0x4D03, {0x8D, 0x52, 0x5B, 0x44, 0x30, 0xCF, 0x6C, 0x88}};

#endif  // PLATFORM_DSHOW_DSHOW_GUIDS_H_
