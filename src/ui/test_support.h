// Helpers of the dialog tests: a fresh machine and state, a screen full of distinct cells, a
// complete copy of the video memory, and the edition's clear-line and recall keys.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/program_state.h"
#include "console/backend.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/testing.h"
#include "platform/dos/drives.h"
#include "settings/settings.h"
#include "ui/ui_state.h"

namespace qv::ui_test {

namespace ct = console_testing;

// Every cell of the screen as the video memory holds it.
inline std::vector<ct::CellWords> video_memory() {
  std::vector<ct::CellWords> cells;
  const TextScreen& s = text_screen();
  for (int row = 0; row <= s.last_row; ++row)
    for (int col = 0; col <= s.last_col; ++col) cells.push_back(ct::cell(col, row));
  return cells;
}

// Whether the screen holds exactly `before` (a video_memory() copy). On a difference it names the
// first cell that differs (column, row, code and attribute words before and now) and how many do.
inline ::testing::AssertionResult screen_is(const std::vector<ct::CellWords>& before) {
  const std::vector<ct::CellWords> now = video_memory();
  if (now == before) return ::testing::AssertionSuccess();
  if (now.size() != before.size())
    return ::testing::AssertionFailure()
           << "the screen has " << now.size() << " cells, before it had " << before.size();
  const int cols = text_screen().last_col + 1;
  size_t first = 0, count = 0;
  for (size_t i = now.size(); i-- > 0;)
    if (!(now[i] == before[i])) {
      first = i;
      ++count;
    }
  char words[96];
  std::snprintf(words, sizeof words, "code %04X attr %04X before, code %04X attr %04X now",
                before[first].ch, before[first].attr, now[first].ch, now[first].attr);
  return ::testing::AssertionFailure()
         << count << " cells differ from before; the first at column " << first % cols << ", row "
         << first / cols << ": " << words;
}

// Fills the screen with letters and digits in changing colours, so that a restore that misses a
// cell or an attribute shows.
inline void fill_screen_with_pattern() {
  const TextScreen& s = text_screen();
  for (int row = 0; row <= s.last_row; ++row) {
    set_attr(make_attr(static_cast<int16_t>(row % 8), static_cast<int16_t>(row % 3 == 0 ? ATTR_REVERSE : 0)));
    goto_xy(0, static_cast<int16_t>(row));
    std::string line;
    for (int col = 0; col <= s.last_col; ++col) line += static_cast<char>('!' + (row * 7 + col) % 90);
    put_text(line.c_str());
  }
  set_attr(make_attr(7, 0));
}

// A fresh machine of the given size (PC-98: more than 25 rows through the 30-line extension) and
// a fresh program state.
inline void start(int rows = 25, int cols = 80) {
  reset_program_state();
  ct::MachineSetup setup;
  setup.cols = cols;
  setup.rows = rows;
  setup.pc98_ext30 = console_edition() == Edition::Pc98 && rows > 25;
  ct::start_machine(setup);
}

// A fresh machine and program of `rows` rows on both editions: below 25 rows through the row
// argument of the command line (which the PC-98 edition needs for them), else as start(rows).
inline void start_rows(int rows) {
  if (rows >= 25) return start(rows);
  reset_program_state();
  ct::MachineSetup setup;
  setup.row_override = static_cast<int16_t>(rows - 1);
  ct::start_machine(setup);
}

// The smallest screen the program accepts: 11 rows (the bottom row index 10 given on the command
// line, which both editions honour).
inline void start_smallest() {
  reset_program_state();
  ct::MachineSetup setup;
  setup.row_override = 10;
  ct::start_machine(setup);
}

// Colours that differ from each other and from white, so a wrong slot shows.
inline void distinct_colours() {
  Settings& s = writable_settings();
  s.dltitle1 = {6, 0};
  s.dltitle2 = {4, 0};
  s.pwframe = {5, 0};
  s.effield = {7, 1};
}

// The frame pieces as row_text gives them back.
struct FrameTexts {
  std::string top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
  int width;  // cells per piece
};
inline FrameTexts frame_texts() {
  if (console_edition() == Edition::Pc98)
    return {"\x86\xAE", "\x86\xB2", "\x86\xB6", "\x86\xBA", "\x86\xA2", "\x86\xA4", 2};
  return {"\x01", "\x02", "\x03", "\x04", "\x06", "\x05", 1};
}

inline bool pc98() { return console_edition() == Edition::Pc98; }

// The clear-line key: PC-98 HOME/CLR, DOS/V End.
inline void push_clear_line() { ct::push_key(pc98() ? KEY_HOME : KEY_CLR); }

// The recall key: PC-98 HELP, DOS/V Ctrl+End, which has no KeyCode and is typed as its BIOS key.
inline void push_recall() {
  if (pc98())
    ct::push_key(KEY_HELP);
  else
    console_backend::push_bios_key(0, 0x75, CTRL_HELD);
}

// A temporary host directory mapped as drive A:, removed again with the guard.
class TempDrive {
 public:
  TempDrive() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv_ui_XXXXXX").string();
    if (char* p = mkdtemp(tmpl.data())) root_ = p;
    dos::DriveConfig a;
    a.letter = 'A';
    a.host_root = root_;
    EXPECT_EQ(dos::DOS_OK, dos::dos_install_drives({a}));
  }
  ~TempDrive() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace qv::ui_test
