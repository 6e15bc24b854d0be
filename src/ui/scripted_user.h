// A user at the terminal, for the dialog tests: each time the program waits for a key it finds
// the screen as the user would see it, records it, and types the next key of its script.
//
// Keys typed ahead would not do: the DOS/V keyboard layer drops type-ahead after every key it
// reads, as a real machine drops keys typed while a command runs.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/keyboard.h"
#include "console/testing.h"
#include "platform/text/sjis.h"
#include "ui/test_support.h"

namespace qv::ui_test {

// What the user saw at one wait.
struct Sight {
  std::vector<console_testing::CellWords> cells;
  std::vector<std::string> rows;
  int cursor_col = 0, cursor_row = 0;
  bool cursor_visible = false;

  std::string text(int col, int row, int len) const { return rows[row].substr(col, len); }
  console_testing::CellWords cell(int col, int row) const {
    return cells[static_cast<size_t>(row) * (text_screen().last_col + 1) + col];
  }
};

// The screen as it is now.
inline Sight capture() {
  Sight s;
  s.cells = video_memory();
  for (int row = 0; row <= text_screen().last_row; ++row) s.rows.push_back(console_testing::row_text(row));
  s.cursor_col = text_screen().cursor_col;
  s.cursor_row = text_screen().cursor_row;
  s.cursor_visible = text_screen().cursor_visible != 0;
  return s;
}

// Checks a dialog frame drawn by popup_frame(col1, row1, col2, row2) as seen in s: corners, edges
// and sides in `pwframe`, the inside and the margins blank.
inline void expect_frame(const Sight& s, int col1, int row1, int col2, int row2) {
  col1 &= ~1;
  col2 &= ~1;
  const FrameTexts f = frame_texts();
  const uint16_t frame_attr = make_attr(settings().pwframe);
  auto piece = [&](int col, int row, const std::string& expected) {
    EXPECT_EQ(expected, s.text(col, row, f.width)) << "piece at (" << col << ", " << row << ")";
    EXPECT_EQ(frame_attr, s.cell(col, row).attr) << "attribute at (" << col << ", " << row << ")";
  };
  piece(col1, row1, f.top_left);
  piece(col2, row1, f.top_right);
  piece(col1, row2, f.bottom_left);
  piece(col2, row2, f.bottom_right);
  // The edges are closed lines: on DOS/V, where a piece is one cell, every cell between the
  // corners holds one.
  for (int col = col1 + f.width; col <= col2 - f.width; col += f.width) {
    piece(col, row1, f.horizontal);
    piece(col, row2, f.horizontal);
  }
  for (int row = row1 + 1; row < row2; ++row) {
    piece(col1, row, f.vertical);
    piece(col2, row, f.vertical);
  }
  // The margins beside the frame are blank.
  const int last_col = text_screen().last_col;
  for (int row = row1; row <= row2; ++row) {
    if (col1 >= 2) { EXPECT_EQ("  ", s.text(col1 - 2, row, 2)) << "left margin, row " << row; }
    if (col2 + 3 <= last_col) { EXPECT_EQ("  ", s.text(col2 + 2, row, 2)) << "right margin, row " << row; }
  }
}

class ScriptedUser final : public ConsoleHost {
 public:
  ScriptedUser() { install_console_host(this); }
  ~ScriptedUser() override { install_console_host(nullptr); }
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;

  // Script: one step per wait of the program.
  ScriptedUser& key(KeyCode k, ShiftState shift = 0) {
    steps_.push_back([k, shift] { console_testing::push_key(k, shift); });
    return *this;
  }
  // Every byte of text is a key of its own; a double-byte character is typed at once (two BIOS
  // keys), as an input method hands it over.
  ScriptedUser& text(std::string_view cp932) {
    for (size_t i = 0; i < cp932.size(); ++i) {
      const size_t n = (sjis::is_lead(cp932[i]) && i + 1 < cp932.size()) ? 2 : 1;
      std::string piece(cp932.substr(i, n));
      steps_.push_back([piece] { console_testing::push_keys(piece); });
      i += n - 1;
    }
    return *this;
  }
  ScriptedUser& step(std::function<void()> f) {
    steps_.push_back(std::move(f));
    return *this;
  }

  const std::vector<Sight>& sights() const { return sights_; }
  // The screens the program brought to the terminal (every present, at a wait or while it
  // worked).
  const std::vector<Sight>& presented() const { return presented_; }
  const Sight& sight(size_t i) const { return sights_.at(i); }
  const Sight& last() const { return sights_.back(); }
  bool done() const { return steps_.empty(); }
  // The program wanted a key after the script had ended.
  bool ran_dry() const { return ran_dry_; }

  void present() override { presented_.push_back(capture()); }
  void bell() override {}
  int wait_input(int timeout_ms) override {
    // Only a real wait gets the next key: a look at pending input (timeout 0) sees none.
    if (timeout_ms == 0) return 0;
    sights_.push_back(capture());
    if (steps_.empty()) {
      ran_dry_ = true;
      return -1;
    }
    auto f = std::move(steps_.front());
    steps_.pop_front();
    f();
    return 1;
  }

 private:
  std::deque<std::function<void()>> steps_;
  std::vector<Sight> sights_;
  std::vector<Sight> presented_;
  bool ran_dry_ = false;
};

}  // namespace qv::ui_test
