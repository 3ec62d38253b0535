/*
 * Holds the registry keys and values through which a container finds the control by class id or by
 * ProgID. The tables are built from the leaves up, each key naming its removal rule, default text,
 * values and subkeys, and end in the root list that the control class script returns. Registration
 * and unregistration are given the same tree, so a key's removal rule belongs to both.
 */
#include "plugins/activex/registry_scripts.h"

namespace activex {

namespace {

using Key = com::RegistryScriptKey;
using Value = com::RegistryScriptValue;
constexpr Key::Removal kRemove = Key::Removal::kRemove;
// For a key shared with other components: unregistering leaves it in place.
constexpr Key::Removal kNoRemove = Key::Removal::kNoRemove;
constexpr Key::Removal kForceRemove = Key::Removal::kForceRemove;

// The class key names the type library by the library's own id, which its registration
// writes, so a container that follows the class to its type library finds it.
#define QUILLET_CLSID u"{E57C8D26-D80D-4E97-87A2-9629513FD066}"
// Repeats LIBID_QuilletLib as text and must stay equal to it.
#define QUILLET_LIBID u"{153FE9F1-7406-464F-9C27-EA6A80F8161A}"

constexpr Key kProgIdKeys[] = {{u"CLSID", kRemove, QUILLET_CLSID, {}, {}}};
// CurVer leads from the name without a version to the current versioned one.
constexpr Key kIndependentProgIdKeys[] = {
    {u"CLSID", kRemove, QUILLET_CLSID, {}, {}},
    {u"CurVer", kRemove, u"dravu_zazododazeva.1", {}, {}},
};
// Apartment has COM call an object on the thread of the apartment that created it.
constexpr Value kServerValues[] = {{u"ThreadingModel", u"Apartment"}};
constexpr Key kMiscStatusKeys[] = {{u"1", kRemove, u"%OLEMISC%", {}, {}}};
constexpr Value kClassValues[] = {{u"AppID", u"%APPID%"}};
// A nullptr default text creates the key without a value, unlike the "0" of MiscStatus.
constexpr Key kClassKeys[] = {
    {u"ProgID", kRemove, u"dravu_zazododazeva.1", {}, {}},
    {u"VersionIndependentProgID", kRemove, u"dravu_zazododazeva", {}, {}},
    {u"Programmable", kForceRemove, nullptr, {}, {}},
    {u"InprocServer32", kRemove, u"%MODULE%", kServerValues, {}},
    {u"Control", kForceRemove, nullptr, {}, {}},
    {u"ToolboxBitmap32", kRemove, u"%MODULE%, 102", {}, {}},
    {u"MiscStatus", kRemove, u"0", {}, kMiscStatusKeys},
    {u"TypeLib", kRemove, QUILLET_LIBID, {}, {}},
    {u"Version", kRemove, u"1.0", {}, {}},
};
constexpr Key kClsidKeys[] = {
    {QUILLET_CLSID, kForceRemove, u"zazo_dodazeva Class", kClassValues, kClassKeys}};

// CLSID holds the classes of other components too, hence kNoRemove here and kForceRemove on the
// control's own key below it.
constexpr Key kControlClassScript[] = {
    {u"dravu_zazododazeva.1", kRemove, u"zazo_dodazeva Class", {}, kProgIdKeys},
    {u"dravu_zazododazeva", kRemove, u"live launcher Class", {}, kIndependentProgIdKeys},
    {u"CLSID", kNoRemove, nullptr, {}, kClsidKeys},
};

#undef QUILLET_CLSID
#undef QUILLET_LIBID

}  // namespace

com::RegistryScript ApplicationScript() { return {}; }

com::RegistryScript ControlClassScript() { return kControlClassScript; }

}  // namespace activex
