// The scalar types, result codes and records a browser and a plug-in exchange: instances,
// windows, rectangles, events and the variables of the get-value and set-value calls. Our own
// declarations of what the plug-in and its test browser use, with the values both sides rely on.
#ifndef PLATFORM_NPAPI_NP_TYPES_H_
#define PLATFORM_NPAPI_NP_TYPES_H_

#include <cstdint>

using NPError = int16_t;
using NPBool = unsigned char;
using NPMIMEType = char*;
using NPReason = int16_t;

inline constexpr NPError NPERR_NO_ERROR = 0;
inline constexpr NPError NPERR_GENERIC_ERROR = 1;
inline constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
inline constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
inline constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
inline constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
inline constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
inline constexpr NPError NPERR_INVALID_PLUGIN_DIR_ERROR = 7;
inline constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
inline constexpr NPError NPERR_INVALID_PARAM = 9;

// The major version is the high byte of a table's version: a browser of major version 1 or
// later speaks a protocol this plug-in does not know.
inline constexpr uint16_t NP_VERSION_MAJOR = 0;
inline constexpr uint16_t NP_VERSION_MINOR = 27;

// One instance of the plug-in in a page: the plug-in's own data and the browser's.
struct NPP_t {
  void* pdata;
  void* ndata;
};
using NPP = NPP_t*;

// A rectangle with 16-bit unsigned sides, as the browser's invalidation call takes it.
struct NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
};

enum NPWindowType : int32_t {
  NPWindowTypeWindow = 1,
  NPWindowTypeDrawable = 2,
};

// Where the plug-in draws: for a windowless plug-in `window` is the browser's drawable and
// x, y the plug-in's place on it.
struct NPWindow {
  void* window;
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  NPWindowType type;
};

// An event of a windowless plug-in, in the form of a window message.
struct NPEvent {
  uint16_t event;
  uintptr_t wParam;
  uintptr_t lParam;
};

struct NPSavedData {
  int32_t len;
  void* buf;
};

struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

struct NPPrint;

// What the browser asks of the plug-in (get value).
enum NPPVariable : int32_t {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVpluginScriptableNPObject = 15,
};

// What the plug-in asks of the browser (get value).
enum NPNVariable : int32_t {
  NPNVWindowNPObject = 15,
};

#endif  // PLATFORM_NPAPI_NP_TYPES_H_
