#include "platform/dos/volume_label.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/dos/host_fs.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::dos {

namespace {

// udev names /dev/disk/by-label entries with \xNN escapes for spaces and the like.
std::string unescape_udev(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The label of the file system that holds `host_root`, when udev lists one for its device: a
// drive letter stands for the volume it lies on, as a share of a labelled disk does.
std::string file_system_label(const std::string& host_root) {
  struct stat root_st;
  if (::stat(host_root.c_str(), &root_st) != 0) return {};
  DIR* d = ::opendir("/dev/disk/by-label");
  if (d == nullptr) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = std::string("/dev/disk/by-label/") + e->d_name;
    struct stat dev_st;
    if (::stat(path.c_str(), &dev_st) == 0 && S_ISBLK(dev_st.st_mode) &&
        dev_st.st_rdev == root_st.st_dev) {
      found = unescape_udev(e->d_name);
      break;
    }
  }
  ::closedir(d);
  if (found.empty()) return {};
  auto cp = text::utf8_to_cp932(found);
  if (!cp) return {};
  std::string label = sjis::upcase(*cp);
  label.resize(sjis::fit(label, 11));
  return label;
}

}  // namespace

std::string drive_label(int drive) {
  DriveState& d = dos_state().drives[drive];
  if (!d.mapped) return {};
  if (d.label_renamed || !d.label.empty()) return d.label;
  // Asked once per run: the file system's label does not change under us.
  if (!d.fs_label_checked) {
    d.fs_label_checked = true;
    d.fs_label = file_system_label(d.config.host_root);
  }
  return d.fs_label;
}

void set_drive_label(int drive, std::string_view label) {
  DriveState& d = dos_state().drives[drive];
  d.label.assign(label.substr(0, sjis::fit(label, 11)));
  d.label_renamed = true;
  // Where the file system can store it (a disk image), the label is written there too.
  host_fs().set_volume_label(d.config.host_root, d.label);
}

std::string label_to_dos_name(std::string_view label) {
  if (label.size() <= 8) return std::string(label);
  size_t cut = sjis::fit(label, 8);
  std::string out(label.substr(0, cut));
  out.push_back('.');
  out.append(label.substr(cut));
  return out;
}

}  // namespace qv::dos
