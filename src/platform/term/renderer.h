// Frame -> the bytes that make the terminal show it.
//
// Keeps the frame the terminal shows now and produces only the difference to the next one: short
// cursor moves, SGR only where the attribute changes, UTF-8 text, double-width characters as one
// glyph. East-Asian ambiguous characters (box drawing, Greek, circled digits ...) are followed by
// an explicit cursor position, so a terminal that draws them wide still keeps every later column
// right; when the terminal is known to draw them wide, box drawing is replaced by ASCII and other
// ambiguous characters take the blank cell after them (or become ASCII substitutes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/term/frame.h"

namespace qv::term {

enum class AmbiguousWidth : uint8_t { Unknown, Narrow, Wide };

// True for the East-Asian ambiguous characters a Shift-JIS text or a PC-98 screen can hold.
bool is_ambiguous_width(uint32_t ch);

class Renderer {
 public:
  // The next render sends the whole frame (after open, resume, a size change).
  void invalidate() { valid_ = false; }
  bool valid() const { return valid_; }
  void set_ambiguous_width(AmbiguousWidth w);
  // `term_cols` x `term_rows` is the terminal's size: a larger frame is clipped to it.
  std::string render(const Frame& frame, int term_cols, int term_rows);
  const Frame& shown() const { return shown_frame_; }

 private:
  struct Glyph {
    uint32_t ch = ' ';   // what is written; 0 for a cell covered by the glyph on its left
    uint8_t fg = 7, bg = 0, flags = 0;
    uint8_t span = 1;    // cells the glyph covers
    friend bool operator==(const Glyph&, const Glyph&) = default;
  };
  void layout(const Frame& frame, int cols, int rows, std::vector<Glyph>& out) const;

  // The steps of render: a terminal that shows nothing known is cleared; then what changed is
  // written: the whole screen blanked in one erase, lines that moved scrolled, the cells that
  // differ; then the cursor.
  void start_over(std::string& out, int cols, int rows, size_t cells);
  bool erase_all(std::string& out, const std::vector<Glyph>& next);
  void scroll_moved_rows(std::string& out, const std::vector<Glyph>& next);
  void write_changed_cells(std::string& out, const std::vector<Glyph>& next, int term_cols);
  // Erases the run of blanks from `lead` on row `r` when an erase is shorter than the text; the
  // last column erased, or -1 when the blanks are better written.
  int erase_blank_run(std::string& out, const std::vector<Glyph>& next, int r, int lead);
  void place_cursor(std::string& out, const Frame& frame);
  void move_to(std::string& out, int col, int row);
  void set_pen(std::string& out, const Glyph& g);
  static bool erasable(const Glyph& g);
  static bool same_blank(const Glyph& a, const Glyph& b);

  struct Pen_ {
    int fg = -1, bg = -1, flags = -1;  // -1: not known
  };
  bool valid_ = false;
  Pen_ pen_;
  int cur_col_ = -1, cur_row_ = -1;  // the terminal's cursor; -1: not known
  int cursor_shown_ = -1;            // 1 visible, 0 hidden, -1 not known
  AmbiguousWidth ambiguous_ = AmbiguousWidth::Unknown;
  int cols_ = 0, rows_ = 0;
  std::vector<Glyph> shown_;
  Frame shown_frame_;
};

}  // namespace qv::term
