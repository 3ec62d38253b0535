#include "platform/winstub/errno_error.h"

#include <cerrno>

#include "platform/winstub/win_errors.h"

namespace winstub {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      // EACCES, EPERM, EISDIR, ENOTEMPTY, EBUSY, ETXTBSY, EXDEV, EROFS and the rest: the file
      // is there but cannot be used this way.
      return ERROR_ACCESS_DENIED;
  }
}

}  // namespace winstub
