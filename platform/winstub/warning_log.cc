/*
 * Passes warnings to one process-wide sink; null restores standard error, so LogWarning can call
 * the sink without a check.
 */
#include "platform/winstub/warning_log.h"

#include <atomic>
#include <cstdio>

namespace winstub {
namespace {

void WriteToStandardError(const std::string& text) {
  std::fprintf(stderr, "winstub: %s\n", text.c_str());
}

std::atomic<WarningSink> g_sink{&WriteToStandardError};

}  // namespace

void SetWarningSink(WarningSink sink) {
  g_sink.store(sink ? sink : &WriteToStandardError);
}

void LogWarning(const std::string& text) {
  g_sink.load()(text);
}

}  // namespace winstub
