/*
 * Asks for a drive's free space and returns its byte figures, or zeros on failure.
 */
#include "panel/disk_figures.h"

#include "drive/drive.h"

namespace qv {

DiskFigures query_disk_figures(int drive_number) {
  DiskFreeSpace f;
  if (disk_free_space(drive_number, &f) != 0) return {};
  return {f.total_bytes(), f.free_bytes(), f.used_bytes()};
}

}  // namespace qv
