// DOS/V display -> terminal cells. The frame shows what the video BIOS has been asked to show,
// not the shadow buffer: cells written without an update stay old on the terminal too.
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/glyphs.h"
#include "console/host.h"
#include "platform/dosv/machine.h"
#include "platform/text/sjis.h"

namespace qv {

namespace {

// IBM colour order (bit 0 blue, 1 green, 2 red) -> ANSI (bit 0 red, 1 green, 2 blue).
uint8_t ansi(unsigned ibm) {
  return static_cast<uint8_t>(((ibm >> 2) & 1) | (ibm & 2) | ((ibm & 1) << 2));
}

// Attribute byte: foreground in bits 0..3 (bit 3 bright), background in bits 4..6; bit 7, with
// blinking switched off at start, makes the background bright: background 8..15, which a renderer
// without bright backgrounds shows as the plain colour.
term::Cell pen_for(uint8_t attr, bool blink_enabled) {
  term::Cell c;
  c.fg = ansi(attr & 7);
  c.bg = ansi((attr >> 4) & 7);
  c.flags = 0;
  if (attr & 0x08) c.flags |= term::CELL_BRIGHT;
  if (attr & 0x80) {
    if (blink_enabled) c.flags |= term::CELL_BLINK;
    else c.bg = static_cast<uint8_t>(c.bg + 8);
  }
  return c;
}

}  // namespace

void fill_frame(term::Frame& frame) {
  const TextScreen& s = text_screen();
  const dosv::Machine& m = dosv::machine();
  int cols = s.last_col + 1, rows = s.last_row + 1;
  if (frame.cols != cols || frame.rows != rows) frame.resize(cols, rows);
  bool blink = m.blink_enabled();
  for (int row = 0; row < rows; ++row) {
    size_t base = static_cast<size_t>(row) * static_cast<size_t>(cols);
    for (int col = 0; col < cols; ++col) {
      uint16_t w = m.display_cell(base + static_cast<size_t>(col));
      uint8_t b = static_cast<uint8_t>(w);
      term::Cell pen = pen_for(static_cast<uint8_t>(w >> 8), blink);
      if (sjis::is_lead(b) && col + 1 < cols) {
        uint8_t t = static_cast<uint8_t>(m.display_cell(base + static_cast<size_t>(col) + 1));
        uint32_t cp = sjis::is_trail(t) ? glyphs::cp932(static_cast<uint16_t>(b << 8 | t)) : 0;
        if (cp) {
          glyphs::put_double(frame, col, row, cp, pen);
          ++col;
          continue;
        }
      }
      pen.ch = sjis::is_lead(b) ? glyphs::UNKNOWN_NARROW : glyphs::dosv_byte(b);
      frame.at(col, row) = pen;
    }
  }
  frame.cursor_col = m.cursor_col();
  frame.cursor_row = m.cursor_row();
  frame.cursor_visible = m.cursor_shown() && m.cursor_col() < cols && m.cursor_row() < rows;
}

bool fill_frame_if_changed(term::Frame& frame, std::vector<uint8_t>& snapshot) {
  const TextScreen& s = text_screen();
  const dosv::Machine& m = dosv::machine();
  const size_t cells = std::min(m.display_cells(), static_cast<size_t>(s.last_col + 1) *
                                                       static_cast<size_t>(s.last_row + 1));
  const int head[] = {s.last_col, s.last_row, m.cursor_col(), m.cursor_row(), m.cursor_shown(),
                      m.blink_enabled()};
  const size_t bytes = sizeof head + cells * sizeof(uint16_t);
  std::vector<uint8_t> now(bytes);
  std::memcpy(now.data(), head, sizeof head);
  for (size_t i = 0; i < cells; ++i) {
    const uint16_t w = m.display_cell(i);
    std::memcpy(now.data() + sizeof head + i * sizeof w, &w, sizeof w);
  }
  if (now == snapshot && frame.cols == s.last_col + 1 && frame.rows == s.last_row + 1) return false;
  snapshot = std::move(now);
  fill_frame(frame);
  return true;
}

}  // namespace qv
