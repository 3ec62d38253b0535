/*
 * Shows a message by running a helper program, or prints it to stderr when that cannot be started.
 * The helper is looked up beside the running executable for each message and is started only if it
 * is present and executable. Both ways end in IDOK; the common controls call just checks its
 * record.
 */
#include "platform/winstub/dialog_api.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/winstub/last_error.h"
#include "platform/winstub/utf16.h"

extern char** environ;

namespace {

std::string DialogProgramPath() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0)
    return std::string();
  // readlink() writes no terminating zero, so the length it returned bounds the string.
  std::string path(exe, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  return path.substr(0, slash + 1) + "debug_message";
}

}  // namespace

int MessageBoxW(HWND /*owner*/, LPCWSTR text, LPCWSTR caption, UINT /*type*/) {
  const std::string text_utf8 = text ? winstub::Utf16ToUtf8(text) : std::string();
  const std::string caption_utf8 = caption ? winstub::Utf16ToUtf8(caption) : std::string("Error");
  const std::string program = DialogProgramPath();
  if (!program.empty() && ::access(program.c_str(), X_OK) == 0) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(caption_utf8.c_str()),
                    const_cast<char*>(text_utf8.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0) {
      int status = 0;
      // A signal may interrupt the wait; it is repeated so that the call returns only after the
      // helper has ended.
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return IDOK;
    }
  }
  std::fprintf(stderr, "%s: %s\n", caption_utf8.c_str(), text_utf8.c_str());
  return IDOK;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
  if (!controls || controls->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
