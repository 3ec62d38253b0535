// DirectShow's result codes, with the platform's values.
#ifndef PLATFORM_DSHOW_DSHOW_ERRORS_H_
#define PLATFORM_DSHOW_DSHOW_ERRORS_H_

#include "platform/com/hresult.h"

// The leading 1 bit in 0x8004.... marks a failure, so FAILED() is true for each value here. The
// low 16 bits tell them apart: 0x80040216 is facility 4, code 0x216.
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHresult(0x80040200u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHresult(0x80040204u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHresult(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHresult(0x80040208u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHresult(0x80040209u);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHresult(0x8004020Au);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHresult(0x8004020Du);
inline constexpr HRESULT VFW_E_BADALIGN = MakeHresult(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeHresult(0x80040210u);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHresult(0x80040211u);
inline constexpr HRESULT VFW_E_SIZENOTSET = MakeHresult(0x80040212u);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHresult(0x80040213u);
// Answers a lookup that matched nothing, for a pin id in FilterCore::FindPin as well as for a
// filter in FilterGraph::RemoveFilter.
inline constexpr HRESULT VFW_E_NOT_FOUND = MakeHresult(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHresult(0x80040217u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = MakeHresult(0x80040224u);
inline constexpr HRESULT VFW_E_WRONG_STATE = MakeHresult(0x80040227u);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHresult(0x80040249u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHresult(0x8004022Au);
// FilterGraph::Connect returns this one at once, without trying a decoder, since no decoder can
// make a foreign pin a member.
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHresult(0x8004025Fu);

#endif  // PLATFORM_DSHOW_DSHOW_ERRORS_H_
