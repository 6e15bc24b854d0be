// Text screen of the DOS/V edition: cells go into the shadow screen buffer, and the video BIOS
// (int 10h AH=FFh) is asked to show the cells that changed; cursor and modes through the video BIOS.
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/layers.h"
#include "platform/dosv/machine.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"

namespace qv {

using dosv::Regs;

const uint16_t SCREEN_SAVE_SIZE = SCREEN_SAVE_SIZE_DOSV;

Edition console_edition() { return Edition::DosV; }

namespace {

void bios(Regs& r) { dosv::machine().int10(r); }

int row_cells() { return text_screen().last_col + 1; }

// The shadow buffer as the video BIOS reported it; cells outside the buffer are neither written
// nor read.
uint8_t* shadow() {
  return dosv::machine().far(text_screen().shadow_seg, text_screen().shadow_off, dosv::SHADOW_BYTES);
}
bool in_shadow(long cell) { return cell >= 0 && (cell + 1) * 2 <= static_cast<long>(dosv::SHADOW_BYTES); }
long cell_index(int col, int row) { return static_cast<long>(row) * row_cells() + col; }

void poke(long cell, uint16_t w) {
  uint8_t* p = shadow();
  if (!p || !in_shadow(cell)) return;
  p[cell * 2] = static_cast<uint8_t>(w);
  p[cell * 2 + 1] = static_cast<uint8_t>(w >> 8);
}
uint16_t peek(long cell) {
  const uint8_t* p = shadow();
  if (!p || !in_shadow(cell)) return 0;
  return static_cast<uint16_t>(p[cell * 2] | p[cell * 2 + 1] << 8);
}

// Video BIOS AH=FFh: show count cells starting at the given cell.
void show_cells(long first, long count) {
  if (first < 0 || count <= 0) return;
  Regs r;
  r.ax = 0xFF00;
  long byte = text_screen().shadow_off + first * 2;
  r.es = static_cast<uint16_t>(text_screen().shadow_seg + (byte >> 4));
  r.di = static_cast<uint16_t>(byte & 0x0F);
  r.cx = static_cast<uint16_t>(std::min<long>(count, 0xFFFF));
  bios(r);
}

uint16_t window_regs(int col, int row) { return static_cast<uint16_t>((row & 0xFF) << 8 | (col & 0xFF)); }

uint8_t byte_at(int col, int row) { return static_cast<uint8_t>(peek(cell_index(col, row))); }

// The cells hold bytes, and the display pairs a lead byte with the byte after it as it reads the
// row from its first column. The column where the character holding `col` starts, and its width.
// A byte that cannot lead always ends a character, so the reading can start right after the last
// such byte before `col` instead of at the start of the row.
struct Glyph {
  int start;
  int width;
};
Glyph glyph_at(int col, int row) {
  const int cols = row_cells();
  int i = col;
  while (i > 0 && sjis::is_lead(byte_at(i - 1, row))) --i;
  while (i < col) {
    i += sjis::is_lead(byte_at(i, row)) && i + 1 < cols && sjis::is_trail(byte_at(i + 1, row)) ? 2 : 1;
  }
  if (i > col) return {i - 2, 2};
  bool pair = sjis::is_lead(byte_at(i, row)) && i + 1 < cols && sjis::is_trail(byte_at(i + 1, row));
  return {i, pair ? 2 : 1};
}

void blank_cell(int col, int row, uint16_t attr_word) {
  long cell = cell_index(col, row);
  poke(cell, static_cast<uint16_t>(attr_word | ' '));
  show_cells(cell, 1);
}

// Before columns first..last of a row are written: a double-byte character that the write
// covers only in part loses its other half too, which becomes a blank in its own colour.
// Otherwise the half left behind would be read with its neighbour as a character nobody wrote.
// `inside` also blanks the half within the columns (a scroll moves them elsewhere).
void split_guard(int first, int last, int row, bool inside = false) {
  const int cols = row_cells();
  if (row < 0 || row > text_screen().last_row || first > last) return;
  // Both ends are read before either is mended: a blank changes how the rest of the row pairs.
  // Only a lead byte before the first column or on the last one can start a character that the
  // write cuts.
  auto starts_pair_at = [&](int col) {
    Glyph g = glyph_at(col, row);
    return g.width == 2 ? g.start : -1;
  };
  const bool cut_left = first > 0 && first < cols && sjis::is_lead(byte_at(first - 1, row)) &&
                        starts_pair_at(first) == first - 1;
  const bool cut_right = last >= 0 && last + 1 < cols && sjis::is_lead(byte_at(last, row)) &&
                         starts_pair_at(last) == last;
  auto blank = [&](int col) { blank_cell(col, row, peek(cell_index(col, row)) & 0xFF00); };
  if (cut_left) {
    blank(first - 1);
    if (inside) blank(first);
  }
  if (cut_right) {
    blank(last + 1);
    if (inside) blank(last);
  }
}

}  // namespace

void screen_start(int16_t row_override) {
  TextScreen& s = text_screen();
  s = TextScreen{};
  s.current_attr = make_attr(7, 0);
  s.bios_scroll = settings().apmcancel != 0 ? 1 : 0;
  Regs r;
  r.ax = 0x0F00;
  bios(r);
  r = Regs{};
  r.ax = 0x0300;
  bios(r);
  s.saved_cursor_shape = r.cx;
  r = Regs{};
  r.ax = 0x1003;
  r.bx = 0;
  bios(r);
  r = Regs{};
  r.ax = 0xFE00;
  r.es = 0xB800;
  r.di = 0;
  bios(r);
  s.shadow_seg = r.es;
  s.shadow_off = r.di;
  r = Regs{};
  r.ax = 0x1D12;
  bios(r);
  s.status_rows = r.bl();
  dosv::Machine& m = dosv::machine();
  const uint8_t* bda = m.far(0x0040, 0, 0x100);
  uint16_t columns = static_cast<uint16_t>(bda[0x4A] | bda[0x4B] << 8);
  s.last_col = static_cast<int16_t>(columns - 1);
  s.last_row = static_cast<int16_t>(bda[0x84] + s.status_rows);
  if (row_override != 0) s.last_row = row_override;
  long bytes = static_cast<long>(s.last_col + 1) * (s.last_row + 1) * 2;
  s.screen_bytes = static_cast<uint16_t>(std::clamp<long>(bytes, 0, 0xFFFF));
}

void screen_stop() {
  const TextScreen& s = text_screen();
  Regs r;
  r.ax = 0x0100;
  r.cx = s.saved_cursor_shape;
  bios(r);
  if (s.status_rows != 0) {
    r = Regs{};
    r.ax = 0x1D00;
    r.bx = s.status_rows;
    bios(r);
  }
}

void goto_xy(int16_t col, int16_t row) {
  TextScreen& s = text_screen();
  s.cursor_col = std::clamp<int16_t>(col, 0, s.last_col);
  s.cursor_row = std::clamp<int16_t>(row, 0, s.last_row);
  Regs r;
  r.ax = 0x0200;
  r.bx = 0;
  r.dx = static_cast<uint16_t>(s.cursor_row << 8 | (s.cursor_col & 0xFF));
  bios(r);
}

// Video adapter colour order for the colour index 0..7 (black, blue, red, magenta, green, cyan,
// yellow, white).
uint16_t make_attr(int16_t colour, int16_t modifiers) {
  static constexpr uint16_t FOREGROUND[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  return add_modifiers(FOREGROUND[colour & 7], modifiers);
}

// Bright first, then reverse or underline put the colour on the background (on black), then
// blink, which shows as a bright background since blinking is switched off at start. The colour
// moves to the background by swapping the two halves of the attribute: for a colour on black
// that is the plain shift, and an attribute that already has a background (the cursor bar over
// an entry whose colour slot asks for reverse or underline) comes back as its colour on black
// instead of shifting out to black on black.
uint16_t add_modifiers(uint16_t attr, int16_t modifiers) {
  if (modifiers & ATTR_BRIGHT) attr |= 0x08;
  if (modifiers & (ATTR_REVERSE | ATTR_UNDERLINE))
    attr = static_cast<uint16_t>(((attr & 0x0F) << 4) | ((attr >> 4) & 0x0F));
  if (modifiers & ATTR_BLINK) attr |= 0x80;
  return attr;
}

void put_char(uint16_t code) {
  const TextScreen& s = text_screen();
  long cell = cell_index(s.cursor_col, s.cursor_row);
  uint16_t attr = static_cast<uint16_t>((s.current_attr & 0xFF) << 8);
  split_guard(s.cursor_col, code < 256 ? s.cursor_col : std::min<int>(s.cursor_col + 1, s.last_col), s.cursor_row);
  if (code < 256) {
    poke(cell, static_cast<uint16_t>(attr | code));
    if (s.per_char_update) show_cells(cell, 1);
    return;
  }
  // The trail byte goes into the cell after the cursor, the first column of the next row when the
  // cursor is on the last column; after the last cell of the screen it would land outside the
  // screen buffer, so there the lead byte stands alone.
  poke(cell, static_cast<uint16_t>(attr | (code >> 8)));
  bool last_cell = s.cursor_col >= s.last_col && s.cursor_row >= s.last_row;
  if (!last_cell) poke(cell + 1, static_cast<uint16_t>(attr | (code & 0xFF)));
  if (s.per_char_update) show_cells(cell, last_cell ? 1 : 2);
}

void put_text(std::string_view text) {
  TextScreen& s = text_screen();
  long first = cell_index(s.cursor_col, s.cursor_row);
  // A lead byte left over from the last text makes its character two cells for one byte here:
  // both are shown.
  size_t len = s.pending_lead != 0 ? 1 : 0;
  s.per_char_update = 0;
  for (char c : text) {
    if (c == '\0') break;
    put_byte(static_cast<uint8_t>(c));
    ++len;
  }
  show_cells(first, static_cast<long>(len));
  s.per_char_update = 1;
}

void fill_rect(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr) {
  const TextScreen& s = text_screen();
  for (int row = row1; row <= row2; ++row) split_guard(col1, col2, row);
  if (s.bios_scroll) {
    Regs r;
    r.ax = 0x0600;
    r.bx = static_cast<uint16_t>((attr & 0xFF) << 8);
    r.cx = window_regs(col1, row1);
    r.dx = window_regs(col2, row2);
    bios(r);
    return;
  }
  for (int row = row1; row <= row2; ++row) {
    for (int col = col1; col <= col2; ++col) {
      poke(cell_index(col, row), static_cast<uint16_t>((attr & 0xFF) << 8 | (ch & 0xFF)));
    }
  }
  if (row2 >= row1) show_cells(cell_index(0, row1), static_cast<long>(row_cells()) * (row2 - row1 + 1));
}

namespace {

void scroll(int col1, int row1, int col2, int row2, uint16_t ch, uint16_t attr, bool up) {
  const TextScreen& s = text_screen();
  for (int row = row1; row <= row2; ++row) split_guard(col1, col2, row, true);
  if (s.bios_scroll) {
    Regs r;
    r.ax = up ? 0x0601 : 0x0701;
    r.bx = static_cast<uint16_t>((attr & 0xFF) << 8);
    r.cx = window_regs(col1, row1);
    r.dx = window_regs(col2, row2);
    bios(r);
    return;
  }
  if (row2 < row1 || col2 < col1) return;
  uint8_t* p = shadow();
  long width = col2 - col1 + 1;
  bool full_width = col1 == 0 && col2 == s.last_col;
  long last_cell = cell_index(col2, row2);
  if (full_width && p && in_shadow(cell_index(0, row1)) && in_shadow(last_cell)) {
    // One block copy for a region across the whole width.
    size_t row_bytes = static_cast<size_t>(row_cells()) * 2;
    size_t moved = row_bytes * static_cast<size_t>(row2 - row1);
    uint8_t* top = p + cell_index(0, row1) * 2;
    if (up) std::memmove(top, top + row_bytes, moved);
    else std::memmove(top + row_bytes, top, moved);
  } else if (up) {
    for (int row = row1; row < row2; ++row)
      for (long c = 0; c < width; ++c) poke(cell_index(col1 + c, row), peek(cell_index(col1 + c, row + 1)));
  } else {
    for (int row = row2; row > row1; --row)
      for (long c = 0; c < width; ++c) poke(cell_index(col1 + c, row), peek(cell_index(col1 + c, row - 1)));
  }
  int fill_row = up ? row2 : row1;
  for (long c = 0; c < width; ++c) poke(cell_index(col1 + c, fill_row), static_cast<uint16_t>((attr & 0xFF) << 8 | (ch & 0xFF)));
  show_cells(cell_index(col1, row1), static_cast<long>(row2 - row1 + 1) * row_cells());
}

}  // namespace

void scroll_region_up(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr) {
  scroll(col1, row1, col2, row2, ch, attr, true);
}

void scroll_region_down(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr) {
  scroll(col1, row1, col2, row2, ch, attr, false);
}

// The area holds screen_bytes bytes of the shadow buffer; a screen larger than the area (a row
// override beyond 45 rows) keeps only what fits, never writing past it.
void save_screen(uint8_t* area) {
  note_screen_saved(area);
  const uint8_t* p = shadow();
  if (!area || !p) return;
  size_t n = std::min<size_t>({text_screen().screen_bytes, SCREEN_SAVE_SIZE_DOSV, dosv::SHADOW_BYTES});
  std::memcpy(area, p, n);
}

void restore_screen(const uint8_t* area) {
  if (restore_by_layers(area)) return;
  uint8_t* p = shadow();
  if (!area || !p) return;
  size_t n = std::min<size_t>({text_screen().screen_bytes, SCREEN_SAVE_SIZE_DOSV, dosv::SHADOW_BYTES});
  std::memcpy(p, area, n);
  show_cells(0, static_cast<long>(text_screen().screen_bytes / 2));
}

void cursor_on() {
  Regs r;
  r.ax = 0x0100;
  r.cx = 0x070F;
  bios(r);
  text_screen().cursor_visible = 1;
}

void cursor_off() {
  Regs r;
  r.ax = 0x0100;
  r.cx = 0x2700;
  bios(r);
  text_screen().cursor_visible = 0;
}

uint16_t frame_char(FramePiece piece, bool) {
  static constexpr uint16_t PIECES[] = {0x06, 0x05, 0x01, 0x02, 0x03, 0x04, 0x19, 0x17, 0x16, 0x15};
  return PIECES[static_cast<size_t>(piece)];
}

int16_t frame_char_width() { return 1; }

}  // namespace qv
