// COM initialisation per thread. A thread enters an apartment with CoInitializeEx and leaves
// it with as many CoUninitialize calls; until it has entered one, CoCreateInstance answers
// CO_E_NOTINITIALIZED there. The count and the model are the thread's own.
#ifndef PLATFORM_COM_APARTMENT_H_
#define PLATFORM_COM_APARTMENT_H_

#include "platform/com/hresult.h"
#include "platform/winstub/win_types.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// S_OK for the first entry of the thread, S_FALSE for a further one of the same model,
// RPC_E_CHANGED_MODE (nothing counted) for one of the other model.
HRESULT CoInitializeEx(LPVOID reserved, DWORD co_init);
// A single-threaded apartment.
HRESULT CoInitialize(LPVOID reserved);
// Leaves one entry; the thread's apartment ends with its last. Extra calls do nothing.
void CoUninitialize();

namespace com {

// How many entries the calling thread holds (0: COM is not initialised here).
int ApartmentEntriesOnThisThread();
// Whether the calling thread's apartment is single-threaded (false without one).
bool IsSingleThreadedApartment();

}  // namespace com

#endif  // PLATFORM_COM_APARTMENT_H_
