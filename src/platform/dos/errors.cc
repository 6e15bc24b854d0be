/*
 * Turns host errno values into DOS statuses and decides, with the installed handler, whether a
 * failed host access is tried again. Both paths ask critical_code_from_errno first: a match
 * becomes a hardware-style error, and what it leaves goes through the plain errno table. The
 * handler and the last-error record live in dos_state(), so they outlast the call that set them.
 */
#include "platform/dos/errors.h"

#include <cerrno>

#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"

namespace qv::dos {

CriticalErrorHandler set_critical_error_handler(CriticalErrorHandler handler) {
  CriticalErrorHandler old = dos_state().handler;
  dos_state().handler = handler;
  return old;
}


DosStatus dos_error_from_errno(int host_errno, bool writing) {
  int code = critical_code_from_errno(host_errno, writing);
  // EIO gives code 10 when writing, so 29 (DOSERR_WRITE_FAULT), and code 11 when reading, so 30
  // (DOSERR_READ_FAULT).
  if (code >= 0) return static_cast<DosStatus>(19 + code);
  switch (host_errno) {
    case 0: return DOS_OK;
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case EMLINK:
    case ELOOP:
      return DOSERR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return DOSERR_TOO_MANY_OPEN_FILES;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case ENOMEM: return DOSERR_NO_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DOSERR_DISK_FULL;
    case EXDEV: return DOSERR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return DOSERR_NAME_TOO_LONG;
    case EINVAL: return DOSERR_INVALID_PARAMETER;
    case ENOTSUP: return DOSERR_NOT_SUPPORTED;
    case EAGAIN: return DOSERR_LOCK_VIOLATION;
    default: return DOSERR_GEN_FAILURE;
  }
}

int critical_code_from_errno(int host_errno, bool writing) {
  switch (host_errno) {
    case EROFS: return CRIT_WRITE_PROTECT;
    case ENXIO:
    case ENODEV: return CRIT_UNKNOWN_UNIT;
    case ENOMEDIUM: return CRIT_NOT_READY;
    case EIO: return writing ? CRIT_WRITE_FAULT : CRIT_READ_FAULT;
    default: return -1;
  }
}

const DosError& dos_last_error() { return dos_state().last_error; }

// The record is overwritten in place, so a reference obtained from dos_last_error shows the newest
// failure; copy it to keep an older one.
DosStatus dos_fail(DosStatus status, std::string_view path, int host_errno) {
  DosError& e = dos_state().last_error;
  e.status = status;
  e.host_errno = host_errno;
  e.path.assign(path);
  return status;
}

// Judges one failure and keeps no count of attempts. The status is set before the handler is
// asked, so it is ready for the caller whenever the answer is false.
bool critical_retry(int drive, bool writing, int host_errno, DosStatus& status) {
  static thread_local int depth = 0;
  int code = critical_code_from_errno(host_errno, writing);
  if (code < 0) {
    status = dos_error_from_errno(host_errno, writing);
    return false;
  }
  status = static_cast<DosStatus>(19 + code);
  CriticalErrorHandler h = dos_state().handler;
  // A handler that itself touches the disk and fails there is not asked again: DOS does not
  // nest its critical-error call either.
  if (h == nullptr || depth > 0) return false;
  uint8_t flags = CRIT_FLAG_RETRY | CRIT_FLAG_FAIL | (writing ? CRIT_FLAG_WRITE : 0);
  ++depth;
  int answer = h(drive, flags, code);
  --depth;
  return answer == 0;
}

}  // namespace qv::dos
