#ifndef PLATFORM_WINSTUB_WIN32_H_
#define PLATFORM_WINSTUB_WIN32_H_

// Everything of Win32 that our code calls, in one include.

#include "platform/winstub/dialog_api.h"
#include "platform/winstub/file_api.h"
#include "platform/winstub/gdi_api.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/message_pump.h"
#include "platform/winstub/module_api.h"
#include "platform/winstub/process_api.h"
#include "platform/winstub/profile_api.h"
#include "platform/winstub/registry_api.h"
#include "platform/winstub/shell_api.h"
#include "platform/winstub/sync_api.h"
#include "platform/winstub/token_api.h"
#include "platform/winstub/win_errors.h"
#include "platform/winstub/win_types.h"
#include "platform/winstub/window_api.h"

#endif  // PLATFORM_WINSTUB_WIN32_H_
