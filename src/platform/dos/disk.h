// Disk figures, IOCTL answers, DOS version, the Ctrl-Break flag and the machine name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/errors.h"

namespace qv::dos {

// int 21h AH=36h, with 64-bit fields: a Linux disk does not fit the DOS 16-bit counts.
// bytes = clusters * sectors_per_cluster * bytes_per_sector.
struct DiskFigures {
  uint64_t total_clusters = 0;
  uint64_t free_clusters = 0;       // available to the user (statfs f_bavail)
  // In use (statfs f_blocks - f_bfree), as df counts it: blocks the system keeps back for
  // itself are neither used nor free for the user.
  uint64_t used_clusters = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t bytes_per_sector = 0;

  uint64_t free_bytes() const { return free_clusters * sectors_per_cluster * bytes_per_sector; }
  uint64_t used_bytes() const { return used_clusters * sectors_per_cluster * bytes_per_sector; }
  uint64_t total_bytes() const {
    return total_clusters * sectors_per_cluster * bytes_per_sector;
  }
};

// drive_number: 0 current, 1 = A. DOSERR_INVALID_DRIVE for an unmapped drive; a host failure
// goes through the critical-error hook (a drive that is not ready).
DosStatus dos_disk_free(int drive_number, DiskFigures& out);

// int 21h AX=4409h: `remote` for a drive marked remote in QVDRIVES or whose root lies on a
// network file system (NFS, CIFS/SMB, 9p, Ceph, AFS, Coda, NCP, FUSE sshfs and the like).
// DOSERR_INVALID_DRIVE for an unmapped drive.
DosStatus dos_ioctl_remote(int drive_number, bool& remote);

// int 21h AX=4408h: 0 = removable, 1 = fixed, or DOSERR_INVALID_DRIVE. Removable: marked in
// QVDRIVES, mounted under /media or /run/media, or on a block device that sysfs calls removable
// or that hangs off USB.
int16_t dos_ioctl_removable(int drive_number);

// int 21h AH=30h: major and minor version this layer answers with (6.20).
void dos_version(uint8_t& major, uint8_t& minor);

// int 21h AH=33h: sub-function 0 gets, 1 sets the Ctrl-Break flag (kept, it has no effect on
// the host). Returns the flag after the call (0 off, 1 on).
int dos_break_flag(int subfunction, int value);

// int 21h AX=5E00h: the machine name: the host name up to its first '.', in upper case like a
// NetBIOS name, cut or padded with spaces to 15 bytes, as DOS gives it. False when the host has
// none.
bool dos_machine_name(std::string& name);

}  // namespace qv::dos
