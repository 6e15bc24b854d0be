// What the file services share: the status of an entry a DOS path resolved to. Private to the
// DOS services.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "platform/dos/errors.h"
#include "platform/dos/internal/paths.h"

namespace qv::dos {

// The status of the resolved entry (a dangling symbolic link examined itself). Errors are
// recorded as the last error.
DosStatus stat_entry(const Resolved& r, struct stat& st);

}  // namespace qv::dos
