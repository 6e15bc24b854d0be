/*
 * Answers DOS questions about a drive's disk from what the Linux host reports: sizes come from
 * statfs on the drive's host root, remoteness from the file system type, removability from the
 * root's path or from sysfs. The drive calls turn a DOS drive number into a table index and check
 * it before they touch the shared drive table. The remote and removable answers are worked out on
 * first use and kept in the DriveState, where a negative value means not known yet.
 */
#include "platform/dos/disk.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos/host_fs.h"
#include "platform/dos/internal/critical.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/internal/paths.h"
#include "platform/dos/mounts.h"

namespace qv::dos {

namespace {

// 3 gives index 2, drive C. A negative number stays negative and is refused by dos_drive_valid.
int drive_of(int drive_number) {
  return drive_number == 0 ? dos_state().current_drive : drive_number - 1;
}

bool network_fs_type(long type) {
  // Only the low 32 bits count: a type with its top bit set, such as CIFS, may arrive
  // sign-extended.
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // smbfs
    case 0x01021997:  // 9p
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
      return true;
    default:
      return false;
  }
}

// A file that cannot be opened gives an empty line, which equals no expected value.
std::string read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

// The block device of the root: removable in sysfs (the disk of a partition asked), or on USB.
bool removable_device(dev_t dev) {
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(dev), minor(dev));
  char real[PATH_MAX];
  // The resolved path names the buses the device hangs off. A device without a sysfs entry counts
  // as fixed.
  if (::realpath(link, real) == nullptr) return false;
  std::string sys = real;
  if (sys.find("/usb") != std::string::npos) return true;
  if (read_first_line(sys + "/removable") == "1") return true;
  size_t slash = sys.rfind('/');
  return slash != std::string::npos && read_first_line(sys.substr(0, slash) + "/removable") == "1";
}

}  // namespace

DosStatus dos_disk_free(int drive_number, DiskFigures& out) {
  int drive = drive_of(drive_number);
  if (!dos_drive_valid(drive)) return dos_fail(DOSERR_INVALID_DRIVE, "");
  const std::string& root = dos_state().drives[drive].config.host_root;
  struct statfs sf;
  DosStatus status;
  int r = host_call(drive, false, status,
                    [&] { return root_result(drive, root, host_fs().stat_fs(root, &sf)); });
  if (status != DOS_OK) return dos_fail(status, root, -r);
  // The block counts below are copied unchanged, so sector size times sectors per cluster must
  // equal this unit.
  uint64_t unit = sf.f_frsize ? static_cast<uint64_t>(sf.f_frsize) : static_cast<uint64_t>(sf.f_bsize);
  if (unit == 0) unit = 512;
  // A unit of 4096 becomes 8 sectors of 512; a unit of 1000 becomes one sector of 1000.
  if (unit >= 512 && unit % 512 == 0) {
    out.bytes_per_sector = 512;
    out.sectors_per_cluster = static_cast<uint32_t>(unit / 512);
  } else {
    out.bytes_per_sector = static_cast<uint32_t>(unit);
    out.sectors_per_cluster = 1;
  }
  out.total_clusters = sf.f_blocks;
  out.free_clusters = sf.f_bavail;
  // The fields are unsigned: without the test, more free blocks than total would wrap to a huge
  // count.
  out.used_clusters = sf.f_blocks >= sf.f_bfree ? sf.f_blocks - sf.f_bfree : 0;
  return DOS_OK;
}

DosStatus dos_ioctl_remote(int drive_number, bool& remote) {
  int drive = drive_of(drive_number);
  remote = false;
  if (!dos_drive_valid(drive)) return dos_fail(DOSERR_INVALID_DRIVE, "");
  DriveState& d = dos_state().drives[drive];
  if (d.config.remote) {
    remote = true;
    return DOS_OK;
  }
  if (d.host_remote < 0) {
    bool r = false;
    struct statfs sf;
    if (host_fs().stat_fs(d.config.host_root, &sf) == 0) {
      if (network_fs_type(sf.f_type)) {
        r = true;
      } else if ((static_cast<unsigned long>(sf.f_type) & 0xFFFFFFFFul) == 0x65735546) {
        // FUSE: the subtype in mountinfo tells sshfs from a local archive mount.
        MountEntry m;
        r = mount_of(d.config.host_root, m) && is_network_fs_type(m.fs_type);
      }
    } else {
      return DOS_OK;  // not known now (no medium?): asked again next time
    }
    // Reached only after statfs succeeded, so a failure is never kept as an answer.
    d.host_remote = r ? 1 : 0;
  }
  remote = d.host_remote == 1;
  return DOS_OK;
}

int16_t dos_ioctl_removable(int drive_number) {
  int drive = drive_of(drive_number);
  if (!dos_drive_valid(drive)) return DOSERR_INVALID_DRIVE;
  DriveState& d = dos_state().drives[drive];
  if (d.config.removable) return 0;
  if (d.host_removable < 0) {
    const std::string& root = d.config.host_root;
    struct stat st;
    // The path alone decides here, so the host is not asked.
    if (root.rfind("/media/", 0) == 0 || root.rfind("/run/media/", 0) == 0) {
      d.host_removable = 1;
    } else if (host_fs().stat(root, &st, true) == 0) {
      d.host_removable = removable_device(st.st_dev) ? 1 : 0;
    } else {
      // Answered as fixed but not stored: the next call asks the host again.
      return 1;
    }
  }
  return d.host_removable == 1 ? 0 : 1;
}

void dos_version(uint8_t& major_v, uint8_t& minor_v) {
  major_v = 6;
  minor_v = 20;
}

int dos_break_flag(int subfunction, int value) {
  if (subfunction == 1) dos_state().break_flag = value != 0 ? 1 : 0;
  return dos_state().break_flag;
}

bool dos_machine_name(std::string& name) {
  char buf[256] = {};
  // The last byte stays zero, so a name cut by gethostname still ends.
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0) return false;
  name.assign(buf);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Cuts and pads in one step: "pc1.lan" ends as "PC1" and 12 spaces.
  name.resize(15, ' ');
  return true;
}

}  // namespace qv::dos
