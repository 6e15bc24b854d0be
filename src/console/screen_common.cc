// Parts of the text screen that are the same on both editions.
#include "console/console.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"

#include <cstring>

namespace qv {

// Holds the program's single text screen state and turns a stream of bytes into characters on it.
// Text goes byte by byte through put_byte, which keeps a Shift-JIS lead byte until its trail byte
// arrives, draws with put_char at the cursor and then moves the cursor itself. Position and
// attribute therefore have to be set before the text.
TextScreen& text_screen() {
  static TextScreen s;
  return s;
}

void get_xy(int16_t& col, int16_t& row) {
  col = text_screen().cursor_col;
  row = text_screen().cursor_row;
}

void set_attr(uint16_t attr) { text_screen().current_attr = attr; }
uint16_t get_attr() { return text_screen().current_attr; }

uint16_t make_attr(const ColourSlot& slot) { return make_attr(slot.colour, slot.attr); }

void put_byte(uint8_t b) {
  TextScreen& s = text_screen();
  if (s.pending_lead != 0) {
    put_char(static_cast<uint16_t>(s.pending_lead << 8 | b));
    s.pending_lead = 0;
    // A character written on the last column keeps the cursor on it.
    if (s.cursor_col + 2 <= s.last_col) s.cursor_col = static_cast<int16_t>(s.cursor_col + 2);
  } else if (sjis::is_lead(b)) {
    s.pending_lead = b;
  } else {
    put_char(b);
    if (s.cursor_col < s.last_col) ++s.cursor_col;
  }
}

void put_text(const char* s) { put_text(std::string_view(s ? s : "")); }

uint16_t neutral_attr() { return make_attr(7, 0); }

// Leaves the neutral attribute behind, not the one in force before the call.
void put_text_at(int col, int row, uint16_t attr, std::string_view text) {
  set_attr(attr);
  put_text_at(col, row, text);
  set_attr(neutral_attr());
}

void put_text_at(int col, int row, std::string_view text) {
  goto_xy(static_cast<int16_t>(col), static_cast<int16_t>(row));
  put_text(text);
}

}  // namespace qv
