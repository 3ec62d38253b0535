#ifndef PLATFORM_WINSTUB_DIALOG_API_H_
#define PLATFORM_WINSTUB_DIALOG_API_H_

// Message boxes and the common controls, for a program without a screen.

#include "platform/winstub/win_types.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_TOPMOST = 0x00040000;
inline constexpr int IDOK = 1;

// Shown by the dialog program "debug_message" beside the running program when there is one
// (started with the caption and the text as its two arguments, and waited for); otherwise the
// caption and text go to stderr and the call returns IDOK at once, so nothing blocks.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;

// There are no controls to load: succeeds for a well-formed record.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);

inline constexpr auto& MessageBox = MessageBoxW;

#endif  // PLATFORM_WINSTUB_DIALOG_API_H_
