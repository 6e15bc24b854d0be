// The Info command's two screens: the drive connect map (what every drive letter A..Z is) and
// the disk information box (size figures of one drive, in 64 bits). Both are pop-ups that save
// the screen and restore it exactly; neither changes any state.
#pragma once

#include <cstdint>

namespace qv {

// Shift+I: the drive connect map; Shift+F2, or I without SHIFT: the disk information of a drive
// asked for with the drive prompt. SHIFT and the key come from the session (the key the main loop
// read for this command). Returns 0.
int16_t cmd_info();

// The two screens on their own.
void show_drive_map();
void show_disk_information();

// Status text of drive letter 'A' + index, at most 16 bytes: "----------------" for a letter
// DOS calls invalid, "REMOTE/NETWORK", the name configured in @drivename, "LOCAL (交換可能)"
// for a removable medium, else "LOCAL". The buffer is static, overwritten by the next call.
const char* drive_status(int index);

// One figure right-aligned in 13 columns with a comma every three digits; a figure too long for
// that is scaled to K, M, G ... (1024 steps) rather than cut.
struct DiskInfoFigures {
  uint64_t total = 0, used = 0, free = 0, sector_size = 0, cluster_size = 0;
};
// The figures of the box from the DOS free-space answer. Used is the clusters in use, as df
// counts them (blocks the system keeps back are neither used nor free for the user).
DiskInfoFigures disk_info_figures(uint64_t total_clusters, uint64_t free_clusters,
                                  uint64_t used_clusters, uint32_t sectors_per_cluster,
                                  uint32_t bytes_per_sector);

}  // namespace qv
