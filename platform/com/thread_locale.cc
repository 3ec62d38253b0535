/*
 * Keeps one locale per thread but a single observer for the whole process, which runs
 * synchronously inside SetThreadLocale.
 */
#include "platform/com/thread_locale.h"

#include <atomic>

namespace {

thread_local LCID g_thread_locale = kLocaleEnglishUnitedStates;
std::atomic<com::ThreadLocaleObserver> g_observer{nullptr};

}  // namespace

LCID GetThreadLocale() { return g_thread_locale; }

BOOL SetThreadLocale(LCID locale) {
  g_thread_locale = locale;
  // Loaded once, so clearing the observer on another thread cannot make this call go through null.
  if (com::ThreadLocaleObserver observer = g_observer.load()) observer(locale);
  return TRUE;
}

namespace com {

void SetThreadLocaleObserverForTesting(ThreadLocaleObserver observer) { g_observer = observer; }

}  // namespace com
