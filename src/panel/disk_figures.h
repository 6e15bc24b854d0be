// Total and free bytes of a drive, from the DOS free-space figures, in 64 bits.
#pragma once

#include <cstdint>

namespace qv {

struct DiskFigures {
  uint64_t total = 0;
  uint64_t free = 0;
};

// drive: 0 = current, 1 = A: ... All zero when the query fails.
DiskFigures query_disk_figures(int drive);

}  // namespace qv
