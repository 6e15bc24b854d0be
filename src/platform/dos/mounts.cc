/*
 * Parses the mount table afresh on each call and finds the mount of a host path by comparing
 * strings alone. The path given to mount_of must already be absolute and resolved, since links and
 * ".." are not followed. An unreadable table gives an empty list, and mount_of then returns false.
 */
#include "platform/dos/mounts.h"

#include <fstream>
#include <sstream>

namespace qv::dos {

namespace {

// mountinfo writes space, tab, newline and backslash as \040, \011, \012, \134.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Takes three octal digits, the first at most 3 so that the value fits a byte: \040 gives 0*64
    // + 4*8 + 0 = 32, a space. Anything else is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
        s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      int v = (s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0');
      out.push_back(static_cast<char>(v));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string& mount_table_path() {
  static std::string path;
  return path;
}

}  // namespace

void use_mount_table(std::string mountinfo_path) { mount_table_path() = std::move(mountinfo_path); }

std::vector<MountEntry> read_mounts() {
  std::vector<MountEntry> out;
  std::ifstream in(mount_table_path().empty() ? "/proc/self/mountinfo" : mount_table_path());
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream f(line);
    std::string id, parent, dev, root, mp, word;
    if (!(f >> id >> parent >> dev >> root >> mp)) continue;
    // The number of optional fields varies. Without a lone "-" the stream runs out, and the next
    // extraction drops the line.
    while (f >> word && word != "-") {
    }
    MountEntry e;
    if (!(f >> e.fs_type >> e.source)) continue;
    e.mount_point = unescape(mp);
    e.source = unescape(e.source);
    out.push_back(std::move(e));
  }
  return out;
}

bool mount_of(const std::string& path, MountEntry& out) {
  std::vector<MountEntry> mounts = read_mounts();
  size_t best = 0;
  bool found = false;
  for (const MountEntry& m : mounts) {
    const std::string& mp = m.mount_point;
    // The prefix must end at a component: /mnt/a holds /mnt/a/x but not /mnt/ab. A longer mount
    // point fails the compare, so path[mp.size()] stays in range.
    bool prefix = path.compare(0, mp.size(), mp) == 0 &&
                  (mp == "/" || path.size() == mp.size() || path[mp.size()] == '/');
    // Later lines are mounted over earlier ones at the same point.
    if (prefix && mp.size() >= best) {
      best = mp.size();
      out = m;
      found = true;
    }
  }
  return found;
}

bool is_network_fs_type(const std::string& t) {
  static const char* const kinds[] = {
      "nfs",        "nfs4",        "cifs",           "smb3",         "smbfs",
      "9p",         "ceph",        "afs",            "coda",         "ncpfs",
      "fuse.sshfs", "fuse.rclone", "fuse.s3fs",      "fuse.curlftpfs", "fuse.davfs",
      "fuse.gcsfuse", "fuse.smbnetfs", "fuse.glusterfs", "fuse.gvfsd-fuse", "glusterfs"};
  for (const char* k : kinds) {
    if (t == k) return true;
  }
  return false;
}

}  // namespace qv::dos
