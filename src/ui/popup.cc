// The pop-up frame and the message line.
#include "ui/popup.h"

#include <algorithm>
#include <string>
#include <ctime>

#include "console/busy.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "settings/settings.h"
#include "ui/box_util.h"
#include "ui/ui_state.h"

namespace qv {

namespace {

// The frame pieces, each two columns wide: on the PC-98 every piece is a double-byte character;
// on DOS/V a piece is one cell, so it is paired with the line running on to the next piece (or a
// blank beside a right corner or a side) to keep the same width and a closed line.
struct Pieces {
  const char* top_left;
  const char* top_right;
  const char* bottom_left;
  const char* bottom_right;
  const char* horizontal;
  const char* vertical;
};

const Pieces& pieces() {
  static const Pieces pc98{"\x86\xAE", "\x86\xB2", "\x86\xB6", "\x86\xBA", "\x86\xA2", "\x86\xA4"};
  static const Pieces dosv{"\x01\x06", "\x02 ", "\x03\x06", "\x04 ", "\x06\x06", "\x05 "};
  return console_edition() == Edition::Pc98 ? pc98 : dosv;
}

void piece_at(int col, int row, const char* piece) {
  goto_xy(col, row);
  put_text(piece);
}

// One edge: the corners at col1 and col2, horizontal pieces between them.
void edge(int col1, int col2, int row, const char* left, const char* right) {
  piece_at(col1, row, left);
  for (int col = col1 + 2; col <= col2 - 2; col += 2) piece_at(col, row, pieces().horizontal);
  piece_at(col2, row, right);
}

void sides(int col1, int col2, int row) {
  piece_at(col1, row, pieces().vertical);
  piece_at(col2, row, pieces().vertical);
}

// One step of the opening animation: shown on the terminal, with a pause long enough to see it.
// Without a terminal (tests) there is nothing to show and no reason to wait.
void present_frame_step() {
  if (ConsoleHost* host = console_host()) {
    host->present();
    const timespec pause{0, 12'000'000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

void popup_frame(int col1, int row1, int col2, int row2) {
  popup_frame(col1, row1, col2, row2, ui_state().directpop == 0);
}

void popup_frame(int col1, int row1, int col2, int row2, bool animate) {
  col1 &= ~1;
  col2 &= ~1;
  const uint16_t white = make_attr(7, 0);
  const int last_col = box::last_col();
  fill_rect(std::max(col1 - 2, 0), row1, std::min(col2 + 3, last_col), row2, ' ', white);

  const Pieces& p = pieces();
  set_attr(make_attr(settings().pwframe.colour, settings().pwframe.attr));
  if (animate && row2 > row1 + 1) {
    edge(col1, col2, row1, p.top_left, p.top_right);
    edge(col1, col2, row1 + 1, p.bottom_left, p.bottom_right);
    present_frame_step();
    for (int row = row1 + 1; row <= row2 - 1; ++row) {
      scroll_region_down(col1, row1 + 1, std::min(col2 + 1, last_col), row2, ' ', white);
      set_attr(make_attr(settings().pwframe.colour, settings().pwframe.attr));
      sides(col1, col2, row1 + 1);
      present_frame_step();
    }
  } else {
    edge(col1, col2, row1, p.top_left, p.top_right);
    for (int row = row1 + 1; row < row2; ++row) sides(col1, col2, row);
    edge(col1, col2, row2, p.bottom_left, p.bottom_right);
  }
  set_attr(white);
}

void show_message(const char* text) {
  if (text == nullptr) return show_message();
  const Settings& s = settings();
  set_attr(make_attr(s.dltitle1.colour, s.dltitle1.attr));
  goto_xy(0, box::last_row() - 1);
  put_text(text);
  set_attr(make_attr(7, 0));
  busy_tick();
}

void show_message() {
  // The full width: on a wide DOS/V screen a message may reach beyond column 79.
  set_attr(make_attr(7, 0));
  goto_xy(0, box::last_row() - 1);
  put_text(std::string(box::last_col() + 1, ' ').c_str());
}

void show_no_memory() {
  show_message("メモリが不足しています");
  beep();
}

}  // namespace qv
