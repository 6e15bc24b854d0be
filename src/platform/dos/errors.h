// DOS error codes, the one place where host errors become DOS errors, and the critical-error
// hook.
//
// Every DOS service returns a DOS status: 0 for success, otherwise one of the DOS error codes
// below (the extended error numbers of int 21h). No service throws. The translation of a host
// errno goes through dos_error_from_errno only, and the last failure is kept with its host path
// as context (dos_last_error), the way DOS keeps the extended error of the last call.
//
// Critical errors: a host error that DOS would have raised as a hardware error (a read-only or
// write-protected medium, a drive without a medium or not ready, a read or write fault) is
// offered to the installed critical-error handler with drive, flags and code, as DOS calls the
// int 24h handler. The handler answers retry (the host call is made again) or fail (the service
// returns 19 + code). Without a handler the service fails with 19 + code at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::dos {

// DOS status of a service call; 0 is success.
using DosStatus = int16_t;

constexpr DosStatus DOS_OK = 0;
constexpr DosStatus DOSERR_INVALID_FUNCTION = 1;
constexpr DosStatus DOSERR_FILE_NOT_FOUND = 2;
constexpr DosStatus DOSERR_PATH_NOT_FOUND = 3;
constexpr DosStatus DOSERR_TOO_MANY_OPEN_FILES = 4;
constexpr DosStatus DOSERR_ACCESS_DENIED = 5;
constexpr DosStatus DOSERR_INVALID_HANDLE = 6;
constexpr DosStatus DOSERR_NO_MEMORY = 8;
constexpr DosStatus DOSERR_INVALID_ACCESS = 12;
constexpr DosStatus DOSERR_INVALID_DATA = 13;
constexpr DosStatus DOSERR_INVALID_DRIVE = 15;
constexpr DosStatus DOSERR_CURRENT_DIRECTORY = 16;   // removing the current directory
constexpr DosStatus DOSERR_NOT_SAME_DEVICE = 17;     // rename across drives
constexpr DosStatus DOSERR_NO_MORE_FILES = 18;
// 19..31 are the critical-error codes 0..12 plus 19.
constexpr DosStatus DOSERR_WRITE_PROTECT = 19;       // code 0
constexpr DosStatus DOSERR_BAD_UNIT = 20;            // code 1
constexpr DosStatus DOSERR_NOT_READY = 21;           // code 2
constexpr DosStatus DOSERR_CRC = 23;                 // code 4
constexpr DosStatus DOSERR_SEEK = 25;                // code 6
constexpr DosStatus DOSERR_SECTOR_NOT_FOUND = 27;    // code 8
constexpr DosStatus DOSERR_WRITE_FAULT = 29;         // code 10
constexpr DosStatus DOSERR_READ_FAULT = 30;          // code 11
constexpr DosStatus DOSERR_GEN_FAILURE = 31;         // code 12
constexpr DosStatus DOSERR_SHARING_VIOLATION = 32;
constexpr DosStatus DOSERR_LOCK_VIOLATION = 33;
constexpr DosStatus DOSERR_DISK_FULL = 39;
constexpr DosStatus DOSERR_NOT_SUPPORTED = 50;
constexpr DosStatus DOSERR_FILE_EXISTS = 80;
constexpr DosStatus DOSERR_CANNOT_MAKE = 82;
constexpr DosStatus DOSERR_INVALID_PARAMETER = 87;
constexpr DosStatus DOSERR_NAME_TOO_LONG = 206;      // a host path or name the host refuses as too long

// Critical-error codes (int 24h, low byte of DI) and flags (AH).
constexpr int CRIT_WRITE_PROTECT = 0;
constexpr int CRIT_UNKNOWN_UNIT = 1;
constexpr int CRIT_NOT_READY = 2;
constexpr int CRIT_WRITE_FAULT = 10;
constexpr int CRIT_READ_FAULT = 11;
constexpr int CRIT_GENERAL_FAILURE = 12;
constexpr uint8_t CRIT_FLAG_WRITE = 0x01;      // the failed access was a write
constexpr uint8_t CRIT_FLAG_RETRY = 0x10;      // retry may be chosen (always set by this layer)
constexpr uint8_t CRIT_FLAG_FAIL = 0x08;       // fail may be chosen (always set)
constexpr uint8_t CRIT_FLAG_DEVICE = 0x80;     // a character device, not a disk

// The critical-error handler: drive (0 = A), flags, code 0..12. Returns 0 to retry the access;
// anything else fails it (the service then returns 19 + code, whatever nonzero value came back).
using CriticalErrorHandler = int (*)(int drive, uint8_t flags, int code);

// Installs the handler (nullptr removes it) and returns the one it replaces.
CriticalErrorHandler set_critical_error_handler(CriticalErrorHandler handler);

// How often the layer asks the handler again for one access before it gives up on its own
// (a handler that always answers retry on a medium that never comes back).
constexpr int CRIT_MAX_RETRIES = 1000;

// The DOS error for a host errno. `writing` tells a write fault from a read fault for EIO.
DosStatus dos_error_from_errno(int host_errno, bool writing = false);

// The critical-error code for a host errno, or -1 when DOS would not raise a critical error
// for it: EROFS -> 0, ENXIO/ENODEV -> 1, ENOMEDIUM -> 2, EIO -> 10 when writing else 11.
int critical_code_from_errno(int host_errno, bool writing);

// The last failure of a DOS service: its status, the host errno behind it (0 when the failure
// came from DOS rules, not the host) and the DOS or host path it concerned.
struct DosError {
  DosStatus status = DOS_OK;
  int host_errno = 0;
  std::string path;
};
const DosError& dos_last_error();

// Records a failure as the last error and returns its status (for the services themselves).
DosStatus dos_fail(DosStatus status, std::string_view path, int host_errno = 0);

}  // namespace qv::dos
