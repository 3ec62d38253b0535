// The fixed identifiers of the ActiveX control: its class, its application, its type library
// and the two interfaces the library describes.
#ifndef PLUGINS_ACTIVEX_QUILLET_IDS_H_
#define PLUGINS_ACTIVEX_QUILLET_IDS_H_

#include "platform/com/guid.h"

namespace activex {

// {E57C8D26-D80D-4E97-87A2-9629513FD066}
inline constexpr CLSID CLSID_ZazoDodazeva = {0xE57C8D26, 0xD80D, 0x4E97,
                                             {0x87, 0xA2, 0x96, 0x29, 0x51, 0x3F, 0xD0, 0x66}};
// {89062595-158E-46CA-94F3-C76547AF1EED}
inline constexpr GUID APPID_Quillet = {0x89062595, 0x158E, 0x46CA,
                                       {0x94, 0xF3, 0xC7, 0x65, 0x47, 0xAF, 0x1E, 0xED}};
// {153FE9F1-7406-464F-9C27-EA6A80F8161A}
inline constexpr GUID LIBID_QuilletLib = {0x153FE9F1, 0x7406, 0x464F,
                                          {0x9C, 0x27, 0xEA, 0x6A, 0x80, 0xF8, 0x16, 0x1A}};
// {20A985CC-5DCD-41CB-B8E6-AF026263CF69}
inline constexpr IID IID_IZazoDodazeva = {0x20A985CC, 0x5DCD, 0x41CB,
                                          {0xB8, 0xE6, 0xAF, 0x02, 0x62, 0x63, 0xCF, 0x69}};
// {900B6BDB-4681-43E3-840D-6900C0B92433}
inline constexpr IID DIID_DZazoDodazevaEvents = {
    0x900B6BDB, 0x4681, 0x43E3, {0x84, 0x0D, 0x69, 0x00, 0xC0, 0xB9, 0x24, 0x33}};

}  // namespace activex

#endif  // PLUGINS_ACTIVEX_QUILLET_IDS_H_
