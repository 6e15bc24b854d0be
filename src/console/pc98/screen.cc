// Text screen of the PC-98 edition: direct writes into the code and attribute planes of the text
// video memory; cursor and modes through the CRT BIOS (int 18h) and the console extension (int DCh).
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/layers.h"
#include "console/pc98/vram.h"
#include "platform/pc98/machine.h"

namespace qv {

using pc98::Regs;

const uint16_t SCREEN_SAVE_SIZE = SCREEN_SAVE_SIZE_PC98;

Edition console_edition() { return Edition::Pc98; }

namespace {

constexpr size_t SAVE_ATTR_OFFSET = 6400;            // attribute plane in the save area
constexpr int SAVE_FULL_ROWS = SAVE_ATTR_OFFSET / PC98_ROW_BYTES;  // 40 rows in the standard layout

// The planes hold 8 KiB each; a cell outside them (a row override beyond the video memory) is
// neither written nor read.
bool in_plane(long offset) { return offset >= 0 && offset + 2 <= static_cast<long>(pc98::TVRAM_PLANE_BYTES); }

void poke(uint8_t* p, long offset, uint16_t w) {
  if (!p || !in_plane(offset)) return;
  p[offset] = static_cast<uint8_t>(w);
  p[offset + 1] = static_cast<uint8_t>(w >> 8);
}
uint16_t peek(const uint8_t* p, long offset) {
  if (!p || !in_plane(offset)) return 0;
  return pc98_word(p, static_cast<size_t>(offset));
}

void write_cell(int col, int row, uint16_t code, uint16_t attr) {
  long off = pc98_cell_offset(col, row);
  poke(pc98_code_plane(), off, code);
  poke(pc98_attr_plane(), off, attr);
}

// Rows of the screen that exist in video memory.
int rows_in_vram() {
  return std::min<int>(text_screen().last_row + 1, static_cast<int>(pc98::TVRAM_PLANE_BYTES / PC98_ROW_BYTES));
}

}  // namespace

void screen_start(int16_t row_override) {
  TextScreen& s = text_screen();
  s = TextScreen{};
  s.last_col = 79;
  s.last_row = 24;
  pc98::Machine& m = pc98::machine();
  if (m.in_port(pc98::HIRES_PORT) == 0xFF) {
    s.code_plane_seg = pc98::TVRAM_CODE_SEG_HIRES;
    s.attr_plane_seg = pc98::TVRAM_ATTR_SEG_HIRES;
  } else {
    s.code_plane_seg = pc98::TVRAM_CODE_SEG;
    s.attr_plane_seg = pc98::TVRAM_ATTR_SEG;
    // The resident 30-line extension answers this call by rewriting the text.
    char exist[] = "30BIOS_EXIST=0";
    Regs r;
    r.ax = 0x0B00;
    r.bx = 0xC0A3;
    r.es_di_host = exist;
    m.int18(r);
    uint8_t mode = r.al();
    bool ext30 = std::strcmp(exist, "30BIOS_EXIST=1") == 0;
    if (ext30 && (mode & 0x10)) {
      Regs q;
      q.ax = 0xFF03;
      q.bx = 0;
      m.int18(q);
      int last = (mode & 0x01) ? q.ah() : q.al();
      s.last_row = static_cast<int16_t>(std::min(last, 39));
    } else if (mode & 0x01) {
      s.last_row = 19;
    }
  }
  if (row_override != 0) s.last_row = row_override;
  s.current_attr = make_attr(7, 0);
  Regs f;
  f.ax = 0x8000;
  f.cx = 0x0F;
  m.intdc(f);
  s.saved_fkey_mode = f.ax;
}

void screen_stop() {
  Regs r;
  r.ax = text_screen().saved_fkey_mode;
  r.cx = 0x0F;
  pc98::machine().intdc(r);
}

void goto_xy(int16_t col, int16_t row) {
  TextScreen& s = text_screen();
  s.cursor_col = std::clamp<int16_t>(col, 0, s.last_col);
  s.cursor_row = std::clamp<int16_t>(row, 0, s.last_row);
  Regs r;
  r.cx = 0x10;
  r.ax = 0x0300;
  r.dx = static_cast<uint16_t>(s.cursor_row << 8 | (s.cursor_col & 0xFF));
  pc98::machine().intdc(r);
}

uint16_t make_attr(int16_t colour, int16_t modifiers) {
  uint16_t attr = static_cast<uint16_t>(0x01 | (colour & 7) << 5);
  return add_modifiers(attr, modifiers);
}

uint16_t add_modifiers(uint16_t attr, int16_t modifiers) {
  if (modifiers & ATTR_REVERSE) attr |= 0x05;
  if (modifiers & ATTR_BLINK) attr |= 0x03;
  if (modifiers & ATTR_UNDERLINE) attr |= 0x09;
  if (modifiers & ATTR_BRIGHT) attr |= 0x01;
  return attr;
}

void put_char(uint16_t code) {
  const TextScreen& s = text_screen();
  if (code < 256) {
    write_cell(s.cursor_col, s.cursor_row, code, s.current_attr);
    return;
  }
  // Two cells: the second is the one after the cursor cell in memory order (the first column of
  // the next row when the cursor is on the last column). On the last cell of the screen there is
  // no cell after it: the right half is not written outside the screen.
  uint16_t left = pc98_sjis_to_vram(code);
  long off = pc98_cell_offset(s.cursor_col, s.cursor_row);
  poke(pc98_code_plane(), off, left);
  poke(pc98_attr_plane(), off, s.current_attr);
  if (s.cursor_col >= s.last_col && s.cursor_row >= s.last_row) return;
  poke(pc98_code_plane(), off + 2, static_cast<uint16_t>(left + 0x8000));
  poke(pc98_attr_plane(), off + 2, s.current_attr);
}

void put_text(std::string_view text) {
  for (char c : text) {
    if (c == '\0') break;
    put_byte(static_cast<uint8_t>(c));
  }
}

void fill_rect(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr) {
  for (int row = row1; row <= row2; ++row) {
    for (int col = col1; col <= col2; ++col) write_cell(col, row, ch, attr);
  }
}

namespace {

void copy_row_cells(int from_row, int to_row, int col1, int col2) {
  for (uint8_t* p : {pc98_code_plane(), pc98_attr_plane()}) {
    for (int col = col1; col <= col2; ++col) poke(p, pc98_cell_offset(col, to_row), peek(p, pc98_cell_offset(col, from_row)));
  }
}

}  // namespace

void scroll_region_up(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr) {
  for (int row = row1; row < row2; ++row) copy_row_cells(row + 1, row, col1, col2);
  fill_rect(col1, row2, col2, row2, ch, attr);
}

void scroll_region_down(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch, uint16_t attr) {
  for (int row = row2; row > row1; --row) copy_row_cells(row - 1, row, col1, col2);
  fill_rect(col1, row1, col2, row1, ch, attr);
}

// Up to 40 rows the area holds both planes as they are (code plane at 0, attribute plane at 6400).
// A taller screen (a row override of up to 45 rows) does not fit that way: then the code plane
// takes rows x 160 bytes from 0 and the attribute plane follows with one byte per cell, which is
// all the machine keeps of an attribute (the attribute memory is 8 bits wide). 45 rows need
// 7200 + 3600 bytes. Rows beyond what even that holds are left alone, never written past the area.
namespace {

// The layout of the save area for the rows of this screen: the bytes the code plane takes, and
// whether the attribute plane follows them one byte per cell (packed) or stands at 6400.
struct SaveLayout {
  size_t code_bytes;
  bool packed;
};

SaveLayout save_layout() {
  int rows = rows_in_vram();
  bool packed = rows > SAVE_FULL_ROWS;
  if (packed) rows = std::min(rows, SCREEN_SAVE_SIZE_PC98 / (PC98_ROW_BYTES + PC98_ROW_BYTES / 2));
  return {static_cast<size_t>(rows) * PC98_ROW_BYTES, packed};
}

}  // namespace

void save_screen(uint8_t* area) {
  note_screen_saved(area);
  if (!area) return;
  const uint8_t* code = pc98_code_plane();
  const uint8_t* attr = pc98_attr_plane();
  if (!code || !attr) return;
  const SaveLayout l = save_layout();
  std::memcpy(area, code, l.code_bytes);
  if (!l.packed) {
    std::memcpy(area + SAVE_ATTR_OFFSET, attr, l.code_bytes);
    return;
  }
  for (size_t i = 0; i < l.code_bytes / 2; ++i) area[l.code_bytes + i] = attr[i * 2];
}

void restore_screen(const uint8_t* area) {
  if (restore_by_layers(area)) return;
  if (!area) return;
  uint8_t* code = pc98_code_plane();
  uint8_t* attr = pc98_attr_plane();
  if (!code || !attr) return;
  const SaveLayout l = save_layout();
  std::memcpy(code, area, l.code_bytes);
  if (!l.packed) {
    std::memcpy(attr, area + SAVE_ATTR_OFFSET, l.code_bytes);
    return;
  }
  for (size_t i = 0; i < l.code_bytes / 2; ++i) {
    attr[i * 2] = area[l.code_bytes + i];
    attr[i * 2 + 1] = 0;
  }
}

void cursor_on() {
  Regs r;
  r.ax = 0x1100;
  pc98::machine().int18(r);
  text_screen().cursor_visible = 1;
}

void cursor_off() {
  Regs r;
  r.ax = 0x1200;
  pc98::machine().int18(r);
  text_screen().cursor_visible = 0;
}

uint16_t frame_char(FramePiece piece, bool thick) {
  static constexpr uint16_t THIN[] = {0x86A3, 0x86A5, 0x86B1, 0x86B5, 0x86B9, 0x86BD, 0x86C5, 0x86CD, 0x86D5, 0x86DD};
  static constexpr uint16_t THICK[] = {0x86A2, 0x86A4, 0x86AE, 0x86B2, 0x86B6, 0x86BA, 0, 0, 0, 0};
  auto i = static_cast<size_t>(piece);
  return thick ? THICK[i] : THIN[i];
}

int16_t frame_char_width() { return 2; }

}  // namespace qv
