// Test fixture of the panel tests: a temporary directory mapped as drive C: (and more drives when
// asked), a fresh emulated machine with the console started, and fresh settings, session and
// panel state with the file table allocated.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/testing.h"
#include "platform/dos/drives.h"

namespace qv::panel_testing {

// A stamp in local time, at DOS precision.
struct Stamp {
  int year = 2024, month = 1, day = 2, hour = 3, minute = 4, second = 6;
};

// Plays the user at a terminal for the dialogs that read with read_key: one key each time the
// console waits, as a terminal delivers them (read_key empties the type-ahead buffer of the DOS/V
// edition, so keys pushed in advance would be lost).
class Typist : public ConsoleHost {
 public:
  void type(std::string_view cp932);
  void key(KeyCode code, ShiftState shift = 0);
  size_t left() const { return script_.size() - next_; }
  bool ran_dry() const { return ran_dry_; }
  int bells() const { return bells_; }

  void present() override {}
  int wait_input(int timeout_ms) override;
  void bell() override { ++bells_; }

 private:
  struct Key {
    KeyCode code;
    ShiftState shift;
  };
  std::vector<Key> script_;
  size_t next_ = 0;
  bool ran_dry_ = false;
  int bells_ = 0;
};

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Drive C: is root_ (a fresh temporary directory); extra drives are mapped to subdirectories
  // of it ("D" -> root_/drive_D) and created.
  void map_drives(const std::vector<dos::DriveConfig>& extra = {}, const std::string& c_label = "");
  // Starts the emulated machine and lays out the panel (the settings as they are now).
  void start_screen(int cols = 80, int rows = 25);

  // Host helpers, relative to root_.
  void make_dir(const std::string& rel);
  void make_file(const std::string& rel, uint64_t size = 0, Stamp stamp = {},
                 const std::string& content = "");
  // Sets the modification time of a file or directory ("" is the drive root).
  void touch(const std::string& rel, Stamp stamp);
  std::string host(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  // DOS helpers.
  void cd(const std::string& dos_path);
  std::string cwd() const;
  std::vector<std::string> listed_names() const;  // the table's names in table order
  int index_of(const std::string& name) const;    // its index in the table; -1 when not listed
  // Marks a listed entry and counts the marks again; a failure of the test when it is not listed.
  void mark(const std::string& name);
  // Puts the cursor on a listed entry and refreshes; a failure of the test when it is not listed.
  void put_on(const std::string& name);

  // Reads the current directory and shows it from its first entry (page 0, cursor 0), refreshed.
  void show_from_top();
  // The same in `dos_path`, changed to first.
  void show(const std::string& dos_path) {
    cd(dos_path);
    show_from_top();
  }

  // The panel refresh the main loop runs after every command.
  void refresh();
  // A command run as the loop runs it: with the shift state of its key, then refreshed.
  void run(int16_t (*command)(), uint16_t shift = 0);

  // Installs the typist as the console's host (until the end of the test).
  Typist& typist();
  // Every key typed was read, and no read found the keyboard empty.
  void expect_no_underrun() {
    EXPECT_EQ(0u, typist_.left());
    EXPECT_FALSE(typist_.ran_dry());
    EXPECT_FALSE(console_testing::keyboard_underrun());
  }
  // Beeps since the machine started, with or without the typist.
  int bells() const { return console_testing::bell_count() + typist_.bells(); }

  std::string root_;
  Typist typist_;
};

}  // namespace qv::panel_testing
