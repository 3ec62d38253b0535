// The locale of each thread, which registration code sets to the system default while it
// writes and puts back afterwards. A new thread starts with the user default, US English.
#ifndef PLATFORM_COM_THREAD_LOCALE_H_
#define PLATFORM_COM_THREAD_LOCALE_H_

#include "platform/winstub/win_types.h"

using LCID = DWORD;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
inline constexpr LCID kLocaleEnglishUnitedStates = 0x0409;

LCID GetThreadLocale();
// TRUE; the calling thread's locale is `locale` from now on.
BOOL SetThreadLocale(LCID locale);

namespace com {

// Called on the changing thread after every SetThreadLocale, with the new locale; null stops.
using ThreadLocaleObserver = void (*)(LCID locale);
void SetThreadLocaleObserverForTesting(ThreadLocaleObserver observer);

}  // namespace com

#endif  // PLATFORM_COM_THREAD_LOCALE_H_
