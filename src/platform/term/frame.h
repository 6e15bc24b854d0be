// One picture of the emulated text screen, in terminal terms: what the renderer shows.
//
// The console fills a Frame from video memory (fill_frame) and hands it to Terminal::render,
// which compares it with the last frame it showed and sends only the difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::term {

// Cell.flags
inline constexpr uint8_t CELL_BRIGHT = 1;     // bright foreground (colours 8..15 of a PC palette)
inline constexpr uint8_t CELL_UNDERLINE = 2;
inline constexpr uint8_t CELL_REVERSE = 4;
inline constexpr uint8_t CELL_BLINK = 8;      // shown as SGR 5; many terminals ignore it
inline constexpr uint8_t CELL_BRIGHT_BG = 16; // bright background (a PC with blinking turned off)

// ANSI colour numbers 0..7, as SGR 30..37 / 40..47 use them. A colour 8..15 is taken as the bright
// form of colour - 8 (as if CELL_BRIGHT or CELL_BRIGHT_BG were set).
inline constexpr uint8_t COLOUR_BLACK = 0, COLOUR_RED = 1, COLOUR_GREEN = 2, COLOUR_YELLOW = 3,
                         COLOUR_BLUE = 4, COLOUR_MAGENTA = 5, COLOUR_CYAN = 6, COLOUR_WHITE = 7;

struct Cell {
  uint32_t ch = ' ';   // Unicode code point; 0 for the right half of a double-width character
  uint8_t fg = COLOUR_WHITE;
  uint8_t bg = COLOUR_BLACK;
  uint8_t flags = 0;   // CELL_*
  uint8_t width = 1;   // 1, or 2 for the left half of a double-width character

  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Frame {
  int cols = 0;
  int rows = 0;
  std::vector<Cell> cells;  // rows * cols, row by row
  int cursor_col = 0;       // 0-based
  int cursor_row = 0;
  bool cursor_visible = false;

  Frame() = default;
  Frame(int c, int r) { resize(c, r); }

  // Sets the geometry; every cell becomes a blank.
  void resize(int c, int r) {
    cols = c;
    rows = r;
    cells.assign(static_cast<size_t>(c > 0 && r > 0 ? c * r : 0), Cell{});
  }
  Cell& at(int col, int row) { return cells[static_cast<size_t>(row * cols + col)]; }
  const Cell& at(int col, int row) const { return cells[static_cast<size_t>(row * cols + col)]; }

  friend bool operator==(const Frame&, const Frame&) = default;
};

}  // namespace qv::term
