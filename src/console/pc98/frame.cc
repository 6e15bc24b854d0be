// PC-98 video memory -> terminal cells.
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/glyphs.h"
#include "console/host.h"
#include "console/pc98/vram.h"
#include "platform/pc98/machine.h"

namespace qv {

namespace {

// Attribute word: bit 0 shown (0 = secret), bit 1 blink, bit 2 reverse, bit 3 underline,
// bits 5..7 blue, red, green.
term::Cell pen_for(uint16_t attr) {
  term::Cell c;
  unsigned b = (attr >> 5) & 1, r = (attr >> 6) & 1, g = (attr >> 7) & 1;
  c.fg = static_cast<uint8_t>(r | g << 1 | b << 2);
  c.bg = term::COLOUR_BLACK;
  c.flags = 0;
  if (attr & 0x02) c.flags |= term::CELL_BLINK;
  if (attr & 0x04) c.flags |= term::CELL_REVERSE;
  if (attr & 0x08) c.flags |= term::CELL_UNDERLINE;
  return c;
}

}  // namespace

void fill_frame(term::Frame& frame) {
  const TextScreen& s = text_screen();
  int cols = 80, rows = s.last_row + 1;
  if (frame.cols != cols || frame.rows != rows) frame.resize(cols, rows);
  const pc98::Machine& m = pc98::machine();
  const uint8_t* code = pc98_code_plane();
  const uint8_t* attr = pc98_attr_plane();
  int vram_rows = static_cast<int>(pc98::TVRAM_PLANE_BYTES / PC98_ROW_BYTES);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      if (!code || !attr || row >= vram_rows) {
        frame.at(col, row) = term::Cell{};
        continue;
      }
      auto off = static_cast<size_t>(pc98_cell_offset(col, row));
      uint16_t w = pc98_word(code, off);
      uint16_t a = pc98_word(attr, off);
      term::Cell pen = pen_for(a);
      bool secret = (a & 0x01) == 0;
      if (!pc98_is_double(w)) {
        uint8_t b = static_cast<uint8_t>(w);
        uint32_t cp = b < 0x20 || b == 0x7F ? glyphs::visible_control(b) : glyphs::cp932(b);
        pen.ch = secret ? ' ' : (cp ? cp : glyphs::UNKNOWN_NARROW);
        frame.at(col, row) = pen;
        continue;
      }
      bool pair = col + 1 < cols && pc98_word(code, off + 2) == static_cast<uint16_t>(w + 0x8000);
      if (pc98_is_right_half(w) || !pair) {
        // A right half on its own (its left half was overwritten, or it continues the last
        // column of the row above), or a left half whose right half is gone or lies on the next
        // row: only a narrow piece can be shown in one cell.
        uint32_t cp = pc98_is_right_half(w) ? 0 : glyphs::pc98_line_piece(pc98_vram_to_sjis(w));
        pen.ch = secret || cp == 0 ? ' ' : cp;
        frame.at(col, row) = pen;
        continue;
      }
      uint16_t sjis = pc98_vram_to_sjis(w);
      uint32_t cp = glyphs::pc98_line_piece(sjis);
      if (!cp) cp = glyphs::cp932(sjis);
      if (!cp) cp = glyphs::UNKNOWN_WIDE;
      // One glyph over two cells shows in the left half's colours.
      glyphs::put_double(frame, col, row, secret ? ' ' : cp, pen);
      ++col;
    }
  }
  frame.cursor_col = m.cursor_col();
  frame.cursor_row = m.cursor_row();
  frame.cursor_visible = m.cursor_shown() && m.cursor_col() < cols && m.cursor_row() < rows;
}

bool fill_frame_if_changed(term::Frame& frame, std::vector<uint8_t>& snapshot) {
  const TextScreen& s = text_screen();
  const pc98::Machine& m = pc98::machine();
  const uint8_t* code = pc98_code_plane();
  const uint8_t* attr = pc98_attr_plane();
  const int rows = s.last_row + 1;
  const size_t plane = code && attr ? std::min(pc98::TVRAM_PLANE_BYTES,
                                               static_cast<size_t>(rows) * PC98_ROW_BYTES)
                                    : 0;
  const int head[] = {rows, m.cursor_col(), m.cursor_row(), m.cursor_shown(), code != nullptr,
                      attr != nullptr};
  std::vector<uint8_t> now(sizeof head + 2 * plane);
  std::memcpy(now.data(), head, sizeof head);
  if (plane) {
    std::memcpy(now.data() + sizeof head, code, plane);
    std::memcpy(now.data() + sizeof head + plane, attr, plane);
  }
  if (now == snapshot && frame.cols == 80 && frame.rows == rows) return false;
  snapshot = std::move(now);
  fill_frame(frame);
  return true;
}

}  // namespace qv
