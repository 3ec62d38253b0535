// COM result codes, with the values callers compare against and log (as signed decimals).
#ifndef PLATFORM_COM_HRESULT_H_
#define PLATFORM_COM_HRESULT_H_

#include <cstdint>

using HRESULT = std::int32_t;

// Only the sign counts, because the top bit of the 32 marks a failure. S_FALSE (1) therefore
// passes, and a caller that must tell it from S_OK has to compare the value itself.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A failure code from its unsigned hexadecimal value.
constexpr HRESULT MakeHresult(std::uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
// From here to E_INVALIDARG the codes are Win32 errors in facility 7, so they equal what
// HresultFromWin32 makes: error 87 is 0x57 and gives 0x80070057, E_INVALIDARG.
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
inline constexpr HRESULT E_HANDLE = MakeHresult(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND): what a lookup of something absent answers.
inline constexpr HRESULT E_NOTFOUND = MakeHresult(0x80070490u);

// A Win32 error code as a result code (facility 7), success staying S_OK.
constexpr HRESULT HresultFromWin32(std::uint32_t error) {
  // Only the low 16 bits are kept: error 5 gives 0x80070005, E_ACCESSDENIED. A value that is
  // already a facility 7 failure comes out unchanged, but another result code loses its facility:
  // E_FAIL, 0x80004005, would become 0x80074005.
  return error == 0 ? S_OK : MakeHresult((error & 0x0000FFFFu) | 0x80070000u);
}

inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106u);
// A class factory's answer when it is given an outer object but its class cannot be aggregated.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHresult(0x800401F0u);

inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111u);
inline constexpr HRESULT OLE_E_NOCONNECTION = MakeHresult(0x80040004u);
inline constexpr HRESULT OLE_E_NOTRUNNING = MakeHresult(0x80040005u);
inline constexpr HRESULT OLEOBJ_E_NOVERBS = MakeHresult(0x80040180u);
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = MakeHresult(0x80040181u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHresult(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHresult(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHresult(0x80040202u);
// The two SELFREG codes have the same values as CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT.
// Which one is meant depends on the function that answered, and one switch cannot have cases for
// both names of a value.
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHresult(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003u);
// Besides being an answer, this is the value a caller puts in an error-typed VARIANT to leave out
// an optional argument.
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008u);
// Answered by IDispatch::Invoke when the details of the failure are in the caller's EXCEPINFO.
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = MakeHresult(0x8002000Cu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000Fu);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHresult(0x8002801Cu);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802Bu);

#endif  // PLATFORM_COM_HRESULT_H_
