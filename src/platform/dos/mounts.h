// The host's mounts as /proc/self/mountinfo lists them, and which of them are network file
// systems. Used by the DOS services and the network commands' tests.
#pragma once

#include <string>
#include <vector>

namespace qv::dos {

struct MountEntry {
  std::string mount_point;  // host path, escapes decoded
  std::string fs_type;      // "ext4", "nfs4", "cifs", "fuse.sshfs" ...
  std::string source;       // "//server/share", "server:/export", "user@host:" ...
};

std::vector<MountEntry> read_mounts();

// Tests: read the mount table from this file (mountinfo format) instead of the process's own;
// an empty path goes back to /proc/self/mountinfo.
void use_mount_table(std::string mountinfo_path);

// The mount that holds `host_path` (the longest mount point that is a prefix of it); false when
// mountinfo cannot be read.
bool mount_of(const std::string& host_path, MountEntry& out);

// Network file systems by their mountinfo type (NFS, CIFS/SMB, 9p, Ceph, AFS, Coda, NCP and the
// FUSE ones that reach other machines).
bool is_network_fs_type(const std::string& fs_type);

}  // namespace qv::dos
