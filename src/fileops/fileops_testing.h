// Test fixture of the file operations: the panel fixture (drive C: on a temporary directory, the
// emulated DOS/V machine) with drive D: beside it, a user who answers the dialogs one key at a
// time and is watched doing so, and host helpers to look at the results on disk.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fcntl.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/testing.h"
#include "fileops/copy_engine.h"
#include "fileops/copy_engine_testing.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "platform/dos/host_fs.h"
#include "settings/settings.h"
#include "ui/scripted_user.h"

namespace qv::fileops_testing {

class FileOpsFixture : public panel_testing::PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    // D: lies beside the C: tree, not inside it.
    d_root_ = root_ + "-D";
    std::filesystem::create_directories(d_root_);
    dos::DriveConfig d;
    d.letter = 'D';
    d.host_root = d_root_;
    map_drives({d});
    panel_state().switches.sort = 1;  // listed by name
    start_screen();
    reset_fileops_state();
    user_ = std::make_unique<ui_test::ScriptedUser>();
    show("C:\\");
  }
  void TearDown() override {
    user_.reset();
    dos::clear_injected_errors();
    fail_next_copy_buffers(0);
    PanelFixture::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(d_root_, ec);
  }

  ui_test::ScriptedUser& user() { return *user_; }
  // A fresh user for the next command (the sights start again).
  ui_test::ScriptedUser& new_user() {
    user_.reset();
    user_ = std::make_unique<ui_test::ScriptedUser>();
    return *user_;
  }

  void mark(const std::vector<std::string>& names) {
    for (const auto& n : names) {
      int i = index_of(n);
      ASSERT_GE(i, 0) << n << " is not listed";
      file_table()[i].mark = 1;
    }
    file_table().marked_count = -2;
  }

  // Host helpers (paths relative to the C: root; "drive_D/..." is on drive D:).
  std::string path(const std::string& rel) const {
    if (rel.rfind("drive_D", 0) == 0) return d_root_ + rel.substr(7);
    return host(rel);
  }
  // A file with content and a modification time (the year given, 1 January noon).
  void make(const std::string& rel, const std::string& text, int year = 2020) const {
    write(rel, text);
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    struct timespec ts[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
    utimensat(AT_FDCWD, path(rel).c_str(), ts, 0);
  }
  std::string content(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) const {
    struct stat st;
    return lstat(path(rel).c_str(), &st) == 0;
  }
  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << text;
  }
  // The names in a host directory, sorted.
  std::vector<std::string> host_names(const std::string& rel) const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(path(rel))) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // True when some wait of the user saw `text` (CP932) on the screen.
  bool saw(const std::string& text) const {
    for (const auto& s : user_->sights())
      for (const auto& row : s.rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
  }
  bool on_screen(const std::string& text) const {
    for (int row = 0; row <= text_screen().last_row; ++row)
      if (console_testing::row_text(row).find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<ui_test::ScriptedUser> user_;
  std::string d_root_;
};

}  // namespace qv::fileops_testing
