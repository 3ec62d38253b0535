/*
 * Tracks COM initialisation in a thread-local count and model, which therefore need no lock.
 */
#include "platform/com/apartment.h"

namespace {

struct ThreadApartment {
  int entries = 0;
  DWORD model = COINIT_MULTITHREADED;
};

ThreadApartment& Current() {
  thread_local ThreadApartment apartment;
  return apartment;
}

// Keeps the threading bit alone, so other flags cannot cause a mismatch: 0x6 gives 0x2.
DWORD ModelOf(DWORD co_init) { return co_init & COINIT_APARTMENTTHREADED; }

}  // namespace

HRESULT CoInitializeEx(LPVOID /*reserved*/, DWORD co_init) {
  ThreadApartment& apartment = Current();
  const DWORD model = ModelOf(co_init);
  if (apartment.entries == 0) {
    apartment.model = model;
    apartment.entries = 1;
    return S_OK;
  }
  // Nothing was counted, so the caller must not match this call with a CoUninitialize.
  if (apartment.model != model) return RPC_E_CHANGED_MODE;
  ++apartment.entries;
  return S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  ThreadApartment& apartment = Current();
  // The model stays behind but means nothing at zero entries; the next entry sets it anew.
  if (apartment.entries > 0) --apartment.entries;
}

namespace com {

int ApartmentEntriesOnThisThread() { return Current().entries; }

bool IsSingleThreadedApartment() {
  return Current().entries > 0 && Current().model == COINIT_APARTMENTTHREADED;
}

}  // namespace com
