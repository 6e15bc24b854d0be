/*
 * Builds the world a panel test runs in and drives the panel through it. SetUp creates a temporary
 * directory and maps it as drive C:; a test then makes files, calls start_screen and reads a
 * directory before it marks entries, moves the cursor or runs commands. These helpers work on the
 * same global table, view and session as the panel code, and TearDown resets them and deletes the
 * directory.
 */
#include "panel/panel_testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/program_state.h"
#include "base/session.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/files.h"
#include "settings/settings.h"

namespace qv::panel_testing {

namespace fs = std::filesystem;

void PanelFixture::SetUp() {
  std::string tmpl = (fs::temp_directory_path() / "qvpanelXXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
  root_ = tmpl;
  reset_program_state();
  writable_settings().form = 0;  // form 1: one entry per row
  map_drives();
}

// Each byte becomes a key of its own, so a double-byte character takes two waits. The cast keeps
// bytes above 0x7F from turning negative.
void Typist::type(std::string_view cp932) {
  for (char c : cp932) script_.push_back({static_cast<uint8_t>(c), 0});
}

void Typist::key(KeyCode code, ShiftState shift) { script_.push_back({code, shift}); }

// Delivers one scripted key per real wait. An exhausted script returns -1 and is remembered for
// expect_no_underrun.
int Typist::wait_input(int timeout_ms) {
  if (timeout_ms == 0) return 0;  // a poll: the user types nothing in between
  if (next_ >= script_.size()) {
    ran_dry_ = true;
    return -1;
  }
  const Key& k = script_[next_++];
  console_testing::push_key(k.code, k.shift);
  return 1;
}

Typist& PanelFixture::typist() {
  install_console_host(&typist_);
  return typist_;
}

void PanelFixture::TearDown() {
  // The typist is a member of the fixture, so the console must let go of it before the fixture is
  // destroyed.
  install_console_host(nullptr);
  dos::dos_close_all();
  reset_program_state();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PanelFixture::map_drives(const std::vector<dos::DriveConfig>& extra,
                              const std::string& c_label) {
  std::vector<dos::DriveConfig> map;
  dos::DriveConfig c;
  c.letter = 'C';
  c.host_root = root_;
  c.label = c_label;
  map.push_back(c);
  // Taken by copy, so that an empty host_root can be filled in without touching the caller's list.
  for (dos::DriveConfig d : extra) {
    if (d.host_root.empty()) {
      d.host_root = root_ + "/drive_" + d.letter;
      fs::create_directories(d.host_root);
    }
    map.push_back(d);
  }
  ASSERT_EQ(dos::DOS_OK, dos::dos_install_drives(map));
  session().drive_count = static_cast<uint16_t>(dos::dos_drive_count());
}

void PanelFixture::start_screen(int cols, int rows) {
  console_testing::start_machine({.cols = cols, .rows = rows});
  // A second start in the same test keeps the table already allocated.
  if (!file_table().entries) {
    ASSERT_EQ(0, table_alloc());
  }
  // Needs the started machine, since the layout is computed from the screen's last row.
  layout_panel();
}

void PanelFixture::make_dir(const std::string& rel) { fs::create_directories(host(rel)); }

void PanelFixture::make_file(const std::string& rel, uint64_t size, Stamp stamp,
                             const std::string& content) {
  std::string path = host(rel);
  {
    // The inner block closes the stream, so the content is on disk before the file is resized.
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  // Only ever lengthens: "abc" with size 10 gives 10 bytes, while size 0 leaves the 3 bytes
  // written.
  if (size > content.size()) fs::resize_file(path, size);
  // Comes last because writing and resizing change the modification time.
  touch(rel, stamp);
}

void PanelFixture::touch(const std::string& rel, Stamp stamp) {
  std::string path = host(rel);
  std::tm t{};
  t.tm_year = stamp.year - 1900;
  t.tm_mon = stamp.month - 1;
  t.tm_mday = stamp.day;
  t.tm_hour = stamp.hour;
  t.tm_min = stamp.minute;
  t.tm_sec = stamp.second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  t.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::mktime(&t);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void PanelFixture::cd(const std::string& dos_path) {
  // Drives count from A: as 0, so "C:" selects 2; the letter must be upper case.
  if (dos_path.size() >= 2 && dos_path[1] == ':') dos::dos_select_disk(dos_path[0] - 'A');
  ASSERT_EQ(dos::DOS_OK, dos::dos_chdir(dos_path)) << dos_path;
}

std::string PanelFixture::cwd() const {
  std::string dir;
  dos::dos_get_full_current_dir(0, dir);
  return dir;
}

std::vector<std::string> PanelFixture::listed_names() const {
  std::vector<std::string> names;
  const FileTable& t = file_table();
  for (int i = 0; i < t.count; ++i) names.emplace_back(t[i].name_view());
  return names;
}

int PanelFixture::index_of(const std::string& name) const {
  const std::vector<std::string> names = listed_names();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

void PanelFixture::mark(const std::string& name) {
  const int i = index_of(name);
  ASSERT_GE(i, 0) << name << " is not listed";
  FileTable& t = file_table();
  t.entries[i].mark = 1;
  // Setting the mark alone would leave the table's count and size of marked entries behind.
  recount_marks(t);
}

void PanelFixture::put_on(const std::string& name) {
  const int i = index_of(name);
  ASSERT_GE(i, 0) << name << " is not listed";
  locate_index(i);
  refresh();
}

void PanelFixture::show_from_top() {
  read_directory();
  panel_view().page = 0;
  panel_view().cursor = 0;
  refresh();
}

void PanelFixture::refresh() { refresh_panel(cwd()); }

void PanelFixture::run(int16_t (*command)(), uint16_t shift) {
  // Stored before the call so that the command can read the shift state from the session; its
  // return value is dropped.
  session().shift = shift;
  command();
  refresh();
}

}  // namespace qv::panel_testing

