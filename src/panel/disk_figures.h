// Total, free and used bytes of a drive, from the DOS free-space figures, in 64 bits.
#pragma once

#include <cstdint>

namespace qv {

struct DiskFigures {
  uint64_t total = 0;
  uint64_t free = 0;  // available to the user
  uint64_t used = 0;  // in use, as df counts it (not total - free: blocks kept back are neither)
};

// By the drive number (1 = A:, 0 = the current drive). All zero when the query fails.
DiskFigures query_disk_figures(int drive_number);

}  // namespace qv
