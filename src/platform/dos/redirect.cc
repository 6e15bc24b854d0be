#include "platform/dos/redirect.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/dos/disk.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/mounts.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

bool drive_name(std::string_view local, int& drive) {
  if (local.size() != 2 || local[1] != ':') return false;
  char c = static_cast<char>(local[0] & ~0x20);
  if (c < 'A' || c > 'Z') return false;
  drive = c - 'A';
  return true;
}

// "//server/share" -> "\\server\share"; other sources as they are.
std::string dos_network_name(const std::string& source) {
  std::string s = source;
  if (s.rfind("//", 0) == 0) std::replace(s.begin(), s.end(), '/', '\\');
  auto cp = text::utf8_to_cp932(s);
  return cp ? *cp : s;
}

// "\\server\share" and "//server/share" compare alike, without regard to case.
std::string share_key(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  while (s.size() > 2 && s.back() == '/') s.pop_back();
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_redirected(int drive) {
  bool remote = false;
  return dos_drive_valid(drive) && dos_ioctl_remote(drive + 1, remote) == DOS_OK && remote;
}

}  // namespace

bool dos_redirector_present() { return true; }
bool dos_netware_present() { return false; }

DosStatus dos_get_redirection(int index, std::string& local, std::string& network) {
  int seen = 0;
  for (int d = 0; d < DOS_MAX_DRIVES; ++d) {
    if (!is_redirected(d)) continue;
    if (seen++ != index) continue;
    local = std::string(1, static_cast<char>('A' + d)) + ":";
    const std::string& root = dos_state().drives[d].config.host_root;
    MountEntry m;
    if (mount_of(root, m) && is_network_fs_type(m.fs_type) && m.mount_point == root) {
      network = dos_network_name(m.source);
    } else {
      network = dos_network_name(root);
    }
    return DOS_OK;
  }
  return DOSERR_NO_MORE_FILES;
}

DosStatus dos_redirect_device(uint8_t type, std::string_view local, std::string_view network,
                              std::string_view /*password: never kept*/) {
  if (type == REDIRECT_PRINTER) return dos_fail(DOSERR_NOT_SUPPORTED, local);
  int drive = 0;
  if (type != REDIRECT_DISK || !drive_name(local, drive)) return dos_fail(DOSERR_INVALID_FUNCTION, local);
  if (dos_drive_valid(drive)) return dos_fail(DOSERR_ALREADY_ASSIGNED, local);
  auto host_name = text::cp932_to_utf8(network);
  if (!host_name || host_name->empty()) return dos_fail(DOSERR_BAD_NET_NAME, network);
  std::string root;
  if ((*host_name)[0] == '/' && (*host_name).rfind("//", 0) != 0) {
    struct stat st;
    if (::stat(host_name->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) root = *host_name;
  } else {
    std::string key = share_key(*host_name);
    for (const MountEntry& m : read_mounts()) {
      if (is_network_fs_type(m.fs_type) && share_key(m.source) == key) root = m.mount_point;
    }
  }
  if (root.empty()) return dos_fail(DOSERR_BAD_NET_NAME, network);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  DriveState& d = dos_state().drives[drive];
  d = DriveState{};
  d.mapped = true;
  d.config.letter = static_cast<char>('A' + drive);
  d.config.host_root = root;
  d.config.remote = true;
  return DOS_OK;
}

DosStatus dos_cancel_redirection(std::string_view local) {
  int drive = 0;
  if (!drive_name(local, drive) || !is_redirected(drive)) return dos_fail(DOSERR_INVALID_FUNCTION, local);
  DosState& st = dos_state();
  // Files still open on the drive keep working on their host descriptors until closed.
  st.drives[drive] = DriveState{};
  if (st.current_drive == drive) {
    for (int i = 0; i < DOS_MAX_DRIVES; ++i) {
      if (st.drives[i].mapped) {
        st.current_drive = i;
        break;
      }
    }
  }
  return DOS_OK;
}

}  // namespace qv::dos
