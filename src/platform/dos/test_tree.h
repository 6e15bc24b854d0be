// Test support: a temporary host tree with drive letters over its directories, removed again
// at the end. Shared by the DOS services' tests and the drive utilities' tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/fifo_rescue.h"
#include "platform/dos/host_fs.h"

namespace qv::dos::testing {

class TempTree {
 public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvdos.XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
  }
  ~TempTree() {
    dos_close_all();
    clear_injected_errors();
    set_critical_error_handler(nullptr);
    std::error_code ec;
    // Read-only directories in the tree would stop the removal.
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec)) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  void dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void file(const std::string& rel, const std::string& content = "") const {
    std::filesystem::path p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) const {
    struct stat st;
    return lstat(path(rel).c_str(), &st) == 0;
  }

  // Maps each "X=rel[,options]" onto the tree (rel "" is the tree's root) and installs the map.
  DosStatus drives(const std::string& drive_map) const {
    std::string text;
    size_t i = 0;
    while (i <= drive_map.size()) {
      size_t j = drive_map.find(';', i);
      if (j == std::string::npos) j = drive_map.size();
      std::string e = drive_map.substr(i, j - i);
      i = j + 1;
      if (e.empty()) continue;
      std::string rel = e.substr(2), opts;
      size_t comma = rel.find(',');
      if (comma != std::string::npos) {
        opts = rel.substr(comma);
        rel = rel.substr(0, comma);
      }
      dir(rel);
      text += e.substr(0, 2) + path(rel) + opts + ";";
    }
    std::vector<DriveConfig> map;
    std::string err;
    if (!parse_drive_map(text, map, err)) return DOSERR_INVALID_DRIVE;
    return dos_install_drives(map);
  }

 private:
  std::string root_;
};

}  // namespace qv::dos::testing
