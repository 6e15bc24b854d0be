// Running a host call the way DOS runs a disk access: a host error that DOS would raise as a
// critical error goes to the installed handler, which answers retry (the call is made again) or
// fail (the access fails with 19 + code). Private to the DOS services.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos/errors.h"
#include "platform/dos/internal/dos_state.h"

namespace qv::dos {

// Asks the handler about a failed access. True to retry; otherwise `status` holds the error.
bool critical_retry(int drive, bool writing, int host_errno, DosStatus& status);

// Calls f() (returning >= 0 or -errno) until it succeeds, fails with an ordinary error, or the
// handler gives up a critical one. On failure `status` is the DOS error; the result is returned
// as f() gave it.
template <class F>
auto host_call(int drive, bool writing, DosStatus& status, F&& f) -> decltype(f()) {
  status = DOS_OK;
  for (int tries = 0;; ++tries) {
    auto r = f();
    if (r >= 0) {
      status = DOS_OK;
      return r;
    }
    int err = static_cast<int>(-r);
    if (tries < CRIT_MAX_RETRIES && critical_retry(drive, writing, err, status)) continue;
    return r;
  }
}

}  // namespace qv::dos
