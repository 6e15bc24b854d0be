#include "platform/term/renderer.h"

#include <algorithm>
#include <utility>

#include "platform/text/codec.h"

namespace qv::term {
namespace {

// East-Asian ambiguous ranges (Unicode EastAsianWidth "A") of the BMP.
constexpr std::pair<uint16_t, uint16_t> kAmbiguous[] = {
    {0x00A1, 0x00A1}, {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00AA, 0x00AA}, {0x00AD, 0x00AE},
    {0x00B0, 0x00B4}, {0x00B6, 0x00BA}, {0x00BC, 0x00BF}, {0x00C6, 0x00C6}, {0x00D0, 0x00D0},
    {0x00D7, 0x00D8}, {0x00DE, 0x00E1}, {0x00E6, 0x00E6}, {0x00E8, 0x00EA}, {0x00EC, 0x00ED},
    {0x00F0, 0x00F0}, {0x00F2, 0x00F3}, {0x00F7, 0x00FA}, {0x00FC, 0x00FC}, {0x00FE, 0x00FE},
    {0x0101, 0x0101}, {0x0111, 0x0111}, {0x0113, 0x0113}, {0x011B, 0x011B}, {0x0126, 0x0127},
    {0x012B, 0x012B}, {0x0131, 0x0133}, {0x0138, 0x0138}, {0x013F, 0x0142}, {0x0144, 0x0144},
    {0x0148, 0x014B}, {0x014D, 0x014D}, {0x0152, 0x0153}, {0x0166, 0x0167}, {0x016B, 0x016B},
    {0x01CE, 0x01CE}, {0x01D0, 0x01D0}, {0x01D2, 0x01D2}, {0x01D4, 0x01D4}, {0x01D6, 0x01D6},
    {0x01D8, 0x01D8}, {0x01DA, 0x01DA}, {0x01DC, 0x01DC}, {0x0251, 0x0251}, {0x0261, 0x0261},
    {0x02C4, 0x02C4}, {0x02C7, 0x02C7}, {0x02C9, 0x02CB}, {0x02CD, 0x02CD}, {0x02D0, 0x02D0},
    {0x02D8, 0x02DB}, {0x02DD, 0x02DD}, {0x02DF, 0x02DF}, {0x0391, 0x03A1}, {0x03A3, 0x03A9},
    {0x03B1, 0x03C1}, {0x03C3, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F}, {0x0451, 0x0451},
    {0x2010, 0x2010}, {0x2013, 0x2016}, {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2020, 0x2022},
    {0x2024, 0x2027}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2035, 0x2035}, {0x203B, 0x203B},
    {0x203E, 0x203E}, {0x2074, 0x2074}, {0x207F, 0x207F}, {0x2081, 0x2084}, {0x20AC, 0x20AC},
    {0x2103, 0x2103}, {0x2105, 0x2105}, {0x2109, 0x2109}, {0x2113, 0x2113}, {0x2116, 0x2116},
    {0x2121, 0x2122}, {0x2126, 0x2126}, {0x212B, 0x212B}, {0x2153, 0x2154}, {0x215B, 0x215E},
    {0x2160, 0x216B}, {0x2170, 0x2179}, {0x2189, 0x2189}, {0x2190, 0x2199}, {0x21B8, 0x21B9},
    {0x21D2, 0x21D2}, {0x21D4, 0x21D4}, {0x21E7, 0x21E7}, {0x2200, 0x2200}, {0x2202, 0x2203},
    {0x2207, 0x2208}, {0x220B, 0x220B}, {0x220F, 0x220F}, {0x2211, 0x2211}, {0x2215, 0x2215},
    {0x221A, 0x221A}, {0x221D, 0x2220}, {0x2223, 0x2223}, {0x2225, 0x2225}, {0x2227, 0x222C},
    {0x222E, 0x222E}, {0x2234, 0x2237}, {0x223C, 0x223D}, {0x2248, 0x2248}, {0x224C, 0x224C},
    {0x2252, 0x2252}, {0x2260, 0x2261}, {0x2264, 0x2267}, {0x226A, 0x226B}, {0x226E, 0x226F},
    {0x2282, 0x2283}, {0x2286, 0x2287}, {0x2295, 0x2295}, {0x2299, 0x2299}, {0x22A5, 0x22A5},
    {0x22BF, 0x22BF}, {0x2312, 0x2312}, {0x2460, 0x24E9}, {0x24EB, 0x254B}, {0x2550, 0x2573},
    {0x2580, 0x258F}, {0x2592, 0x2595}, {0x25A0, 0x25A1}, {0x25A3, 0x25A9}, {0x25B2, 0x25B3},
    {0x25B6, 0x25B7}, {0x25BC, 0x25BD}, {0x25C0, 0x25C1}, {0x25C6, 0x25C8}, {0x25CB, 0x25CB},
    {0x25CE, 0x25D1}, {0x25E2, 0x25E5}, {0x25EF, 0x25EF}, {0x2605, 0x2606}, {0x2609, 0x2609},
    {0x260E, 0x260F}, {0x261C, 0x261C}, {0x261E, 0x261E}, {0x2640, 0x2640}, {0x2642, 0x2642},
    {0x2660, 0x2661}, {0x2663, 0x2665}, {0x2667, 0x266A}, {0x266C, 0x266D}, {0x266F, 0x266F},
    {0x273D, 0x273D}, {0x2776, 0x277F}, {0x3248, 0x324F}, {0xFFFD, 0xFFFD},
};

// What a terminal that draws ambiguous characters wide gets instead of box drawing and a few
// common symbols, so every column stays where the frame has it.
uint32_t ascii_substitute(uint32_t ch) {
  if (ch >= 0x2500 && ch <= 0x257F) {
    switch (ch) {
      case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509:
      case 0x254C: case 0x254D: case 0x2550: case 0x2574: case 0x2576: case 0x2578: case 0x257A:
        return '-';
      case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250A: case 0x250B:
      case 0x254E: case 0x254F: case 0x2551: case 0x2575: case 0x2577: case 0x2579: case 0x257B:
        return '|';
      default:
        return '+';
    }
  }
  if (ch >= 0x2580 && ch <= 0x259F) return '#';
  switch (ch) {
    case 0x2190: return '<';
    case 0x2191: return '^';
    case 0x2192: return '>';
    case 0x2193: return 'v';
    case 0x00D7: return 'x';
    case 0x00F7: return '/';
    case 0x00B1: return '+';
    case 0x25CB: case 0x25CF: case 0x25CE: case 0x25EF: return 'o';
    case 0x25A0: case 0x25A1: return '#';
    case 0x25B2: case 0x25B3: return '^';
    case 0x25BC: case 0x25BD: return 'v';
    case 0x2605: case 0x2606: case 0x203B: return '*';
    case 0x2018: case 0x2019: case 0x00B4: return '\'';
    case 0x201C: case 0x201D: case 0x00A8: return '"';
    case 0x2010: case 0x2013: case 0x2014: case 0x2015: return '-';
    case 0x2016: return '|';
    case 0x00B0: return 'o';
    default: return '?';
  }
}

void put_num(std::string& out, int n) { out += std::to_string(n); }

constexpr uint32_t kNothing = 0xFFFFFFFF;  // a cell whose content on the terminal is not known

}  // namespace

bool is_ambiguous_width(uint32_t ch) {
  if (ch < 0xA1 || ch > 0xFFFD) return false;
  auto it = std::upper_bound(std::begin(kAmbiguous), std::end(kAmbiguous), ch,
                             [](uint32_t c, const std::pair<uint16_t, uint16_t>& r) { return c < r.first; });
  if (it == std::begin(kAmbiguous)) return false;
  --it;
  return ch <= it->second;
}

void Renderer::set_ambiguous_width(AmbiguousWidth w) {
  if (w != ambiguous_) valid_ = false;
  ambiguous_ = w;
}

void Renderer::layout(const Frame& frame, int cols, int rows, std::vector<Glyph>& out) const {
  out.assign(static_cast<size_t>(cols * rows), Glyph{});
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = frame.at(c, r);
      Glyph& g = out[static_cast<size_t>(r * cols + c)];
      g.fg = cell.fg & 7;
      g.bg = cell.bg & 7;
      g.flags = cell.flags & (CELL_BRIGHT | CELL_UNDERLINE | CELL_REVERSE | CELL_BLINK | CELL_BRIGHT_BG);
      if (cell.fg & 8) g.flags |= CELL_BRIGHT;
      if (cell.bg & 8) g.flags |= CELL_BRIGHT_BG;
      uint32_t ch = cell.ch;
      if (ch == 0) {
        // The right half of a double-width character; a stray one (its left half missing or cut
        // off) is shown as a blank.
        const Glyph* left = c > 0 ? &out[static_cast<size_t>(r * cols + c - 1)] : nullptr;
        if (left && left->span == 2) {
          g = *left;
          g.ch = 0;
          g.span = 1;
        } else {
          g.ch = ' ';
        }
        continue;
      }
      if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) ch = ' ';  // never a control
      g.ch = ch;
      if (cell.width == 2) {
        // Drawn only when its right half is on the screen and belongs to it.
        if (c + 1 < cols && frame.at(c + 1, r).ch == 0) {
          g.span = 2;
        } else {
          g.ch = ' ';
        }
        continue;
      }
      if (ambiguous_ == AmbiguousWidth::Wide && is_ambiguous_width(ch)) {
        // The terminal draws it over two cells: let it take the blank after it when there is one.
        bool box = ch >= 0x2500 && ch <= 0x259F;
        if (!box && c + 1 < cols) {
          const Cell& next = frame.at(c + 1, r);
          if (next.ch == ' ' && next.width == 1 && next.fg == cell.fg && next.bg == cell.bg &&
              next.flags == cell.flags) {
            g.span = 2;
            Glyph& n = out[static_cast<size_t>(r * cols + c + 1)];
            n = g;
            n.ch = 0;
            n.span = 1;
            ++c;
            continue;
          }
        }
        g.ch = ascii_substitute(ch);
      }
    }
  }
}

std::string Renderer::render(const Frame& frame, int term_cols, int term_rows) {
  if (frame.cols < 0 || frame.rows < 0 ||
      frame.cells.size() != static_cast<size_t>(frame.cols) * static_cast<size_t>(frame.rows))
    return "";  // not a frame (cells and geometry disagree): nothing is shown
  const int cols = std::max(0, std::min(frame.cols, term_cols));
  const int rows = std::max(0, std::min(frame.rows, term_rows));
  std::vector<Glyph> next;
  layout(frame, cols, rows, next);

  std::string out;
  if (!valid_ || cols != cols_ || rows != rows_) start_over(out, cols, rows, next.size());
  // What changed: nothing, a screen blanked all over, lines moved up or down, single cells.
  if (next != shown_) {
    if (cursor_shown_ != 0) {
      out += "\x1b[?25l";  // no cursor running over the screen while it is drawn
      cursor_shown_ = 0;
    }
    if (!erase_all(out, next)) {
      scroll_moved_rows(out, next);
      write_changed_cells(out, next, term_cols);
    }
  }
  place_cursor(out, frame);
  shown_frame_ = frame;
  return out;
}

void Renderer::start_over(std::string& out, int cols, int rows, size_t cells) {
  out += "\x1b[0m\x1b[H\x1b[2J";
  shown_.assign(cells, Glyph{kNothing, 0, 0, 0, 1});
  cols_ = cols;
  rows_ = rows;
  pen_ = Pen_{};
  cur_col_ = cur_row_ = -1;
  cursor_shown_ = -1;
  valid_ = true;
}

void Renderer::move_to(std::string& out, int col, int row) {
  if (row == cur_row_ && col == cur_col_) return;
  if (row == cur_row_ && cur_col_ >= 0 && col > cur_col_) {
    int n = col - cur_col_;
    out += "\x1b[";
    if (n > 1) put_num(out, n);
    out += 'C';
  } else if (row == cur_row_ && col == 0) {
    out += '\r';
  } else {
    out += "\x1b[";
    put_num(out, row + 1);
    if (col > 0) {
      out += ';';
      put_num(out, col + 1);
    }
    out += 'H';
  }
  cur_col_ = col;
  cur_row_ = row;
}

void Renderer::set_pen(std::string& out, const Glyph& g) {
  if (pen_.fg == g.fg && pen_.bg == g.bg && pen_.flags == g.flags) return;
  out += "\x1b[";
  bool first = true;
  auto part = [&](int n) {
    if (!first) out += ';';
    put_num(out, n);
    first = false;
  };
  if (pen_.fg < 0) {
    part(0);
    pen_.flags = 0;
  }
  int flags = g.flags;
  int diff = pen_.flags ^ flags;
  if (diff & CELL_UNDERLINE) part(flags & CELL_UNDERLINE ? 4 : 24);
  if (diff & CELL_BLINK) part(flags & CELL_BLINK ? 5 : 25);
  if (diff & CELL_REVERSE) part(flags & CELL_REVERSE ? 7 : 27);
  // The Linux console takes 90..97 as bold plus the colour, and 30..37 leaves the bold on.
  if ((diff & CELL_BRIGHT) && !(flags & CELL_BRIGHT)) part(22);
  if (pen_.fg != g.fg || (diff & CELL_BRIGHT)) part((flags & CELL_BRIGHT ? 90 : 30) + g.fg);
  if (pen_.bg != g.bg || (diff & CELL_BRIGHT_BG)) part((flags & CELL_BRIGHT_BG ? 100 : 40) + g.bg);
  out += 'm';
  pen_.fg = g.fg;
  pen_.bg = g.bg;
  pen_.flags = flags;
}

// Blank cells the terminal can erase in the colour of the current pen (every terminal this talks
// to erases in the background colour): no underline or reverse, which an erase would not show.
bool Renderer::erasable(const Glyph& g) {
  return g.ch == ' ' && g.span == 1 && (g.flags & (CELL_UNDERLINE | CELL_REVERSE)) == 0;
}

// The same pen, foreground included (a block cursor over a blank shows its colour).
bool Renderer::same_blank(const Glyph& a, const Glyph& b) {
  return a.fg == b.fg && a.bg == b.bg && a.flags == b.flags;
}

bool Renderer::erase_all(std::string& out, const std::vector<Glyph>& next) {
  if (next.empty()) return false;
  // A screen that becomes blank all over is one erase.
  bool all_blank = erasable(next[0]);
  for (size_t i = 1; i < next.size() && all_blank; ++i)
    all_blank = erasable(next[i]) && same_blank(next[i], next[0]);
  if (!all_blank) return false;
  set_pen(out, next[0]);
  out += "\x1b[2J";
  shown_ = next;
  return true;
}

void Renderer::scroll_moved_rows(std::string& out, const std::vector<Glyph>& next) {
  const int cols = cols_, rows = rows_;
  if (rows < 3) return;
  auto row_equal = [&](const std::vector<Glyph>& a, int ra, const std::vector<Glyph>& b, int rb) {
    return std::equal(a.begin() + ra * cols, a.begin() + (ra + 1) * cols, b.begin() + rb * cols);
  };
  // Lines that moved one row up or down as a block are scrolled on the terminal inside a scroll
  // region instead of being written again; only the line that comes in is drawn.
  for (int dir : {1, -1}) {
    // next row r shows what shown row r + dir shows; the best run of such rows that needs it.
    int best_a = -1, best_b = -1, best_gain = 0;
    for (int r = 0; r < rows;) {
      int src = r + dir;
      if (src < 0 || src >= rows || !row_equal(next, r, shown_, src)) {
        ++r;
        continue;
      }
      int a = r, gain = 0;
      while (r < rows && r + dir >= 0 && r + dir < rows && row_equal(next, r, shown_, r + dir)) {
        if (!row_equal(next, r, shown_, r)) ++gain;
        ++r;
      }
      if (gain > best_gain) {
        best_gain = gain;
        best_a = a;
        best_b = r - 1;
      }
    }
    if (best_gain < 2) continue;
    // The region: the moved rows and the row the new line comes into.
    const int top = dir > 0 ? best_a : best_a - 1;
    const int bottom = dir > 0 ? best_b + 1 : best_b;
    if (top < 0 || bottom >= rows || bottom - top < 1) continue;
    out += "\x1b[";
    put_num(out, top + 1);
    out += ';';
    put_num(out, bottom + 1);
    out += 'r';
    cur_col_ = cur_row_ = -1;  // the region's setting homes the cursor
    if (dir > 0) {
      move_to(out, 0, bottom);
      out += '\n';  // at the region's bottom margin: the region moves up
      for (int r = top; r < bottom; ++r)
        std::copy(shown_.begin() + (r + 1) * cols, shown_.begin() + (r + 2) * cols,
                  shown_.begin() + r * cols);
      std::fill(shown_.begin() + bottom * cols, shown_.begin() + (bottom + 1) * cols,
                Glyph{kNothing, 0, 0, 0, 1});
    } else {
      move_to(out, 0, top);
      out += "\x1bM";  // at the region's top margin: the region moves down
      for (int r = bottom; r > top; --r)
        std::copy(shown_.begin() + (r - 1) * cols, shown_.begin() + r * cols,
                  shown_.begin() + r * cols);
      std::fill(shown_.begin() + top * cols, shown_.begin() + (top + 1) * cols,
                Glyph{kNothing, 0, 0, 0, 1});
    }
    out += "\x1b[r";
    cur_col_ = cur_row_ = -1;
    return;
  }
}

void Renderer::write_changed_cells(std::string& out, const std::vector<Glyph>& next, int term_cols) {
  const int cols = cols_, rows = rows_;
  bool after_ambiguous = false;  // the terminal may have drawn the last glyph wider than we think
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      size_t i = static_cast<size_t>(r * cols + c);
      // A glyph's covered cell copies it, so comparing cell by cell covers double-width pairs.
      if (next[i] == shown_[i]) continue;
      int lead = c;
      while (lead > 0 && next[static_cast<size_t>(r * cols + lead)].ch == 0) --lead;
      const Glyph& g = next[static_cast<size_t>(r * cols + lead)];
      if (after_ambiguous && !is_ambiguous_width(g.ch)) {
        cur_col_ = cur_row_ = -1;
        after_ambiguous = false;
      }
      // A short gap of plain text in the current colours is cheaper to write than to jump over.
      if (cur_row_ == r && cur_col_ >= 0 && lead > cur_col_ && lead - cur_col_ <= 3) {
        bool plain = true;
        for (int k = cur_col_; k < lead && plain; ++k) {
          const Glyph& s = next[static_cast<size_t>(r * cols + k)];
          plain = s.span == 1 && s.ch >= 0x20 && s.ch < 0x7F && s.fg == pen_.fg && s.bg == pen_.bg &&
                  s.flags == pen_.flags && s == shown_[static_cast<size_t>(r * cols + k)];
        }
        if (plain)
          for (int k = cur_col_; k < lead; ++k) out += static_cast<char>(next[static_cast<size_t>(r * cols + k)].ch);
        if (plain) cur_col_ = lead;
      }
      move_to(out, lead, r);
      set_pen(out, g);
      if (erasable(g)) {
        const int upto = erase_blank_run(out, next, r, lead);
        if (upto >= 0) {
          c = upto;
          continue;
        }
      }
      text::append_utf8(out, g.ch);
      int span = g.span;
      for (int k = 0; k < span && lead + k < cols; ++k)
        shown_[static_cast<size_t>(r * cols + lead + k)] = next[static_cast<size_t>(r * cols + lead + k)];
      cur_col_ = lead + span;
      // A terminal seen drawing a box-drawing line narrow draws the whole block so: the cursor
      // stays where it is expected after one.
      if (is_ambiguous_width(g.ch) &&
          !(ambiguous_ == AmbiguousWidth::Narrow && g.ch >= 0x2500 && g.ch <= 0x257F))
        after_ambiguous = true;
      if (cur_col_ >= cols || cur_col_ >= term_cols) cur_col_ = cur_row_ = -1;  // at the margin
      c = lead + span - 1;
    }
    if (after_ambiguous) {
      cur_col_ = cur_row_ = -1;
      after_ambiguous = false;
    }
  }
}

int Renderer::erase_blank_run(std::string& out, const std::vector<Glyph>& next, int r, int lead) {
  const int cols = cols_;
  const Glyph& g = next[static_cast<size_t>(r * cols + lead)];
  // A run of blanks: erased to the end of the line or by a count, when that is shorter.
  int end = lead, last = lead;
  while (end + 1 < cols) {
    const Glyph& n = next[static_cast<size_t>(r * cols + end + 1)];
    if (!erasable(n) || !same_blank(n, g)) break;
    ++end;
    if (!(n == shown_[static_cast<size_t>(r * cols + end)])) last = end;
  }
  const bool to_eol = end == cols - 1 && last - lead >= 2;
  if (!to_eol && last - lead < 8) return -1;
  if (to_eol) {
    out += "\x1b[K";
  } else {
    out += "\x1b[";
    put_num(out, last - lead + 1);
    out += 'X';
  }
  const int upto = to_eol ? end : last;
  for (int k = lead; k <= upto; ++k)
    shown_[static_cast<size_t>(r * cols + k)] = next[static_cast<size_t>(r * cols + k)];
  cur_col_ = lead;  // an erase leaves the cursor where it is
  return upto;
}

void Renderer::place_cursor(std::string& out, const Frame& frame) {
  bool visible = frame.cursor_visible && frame.cursor_col >= 0 && frame.cursor_col < cols_ &&
                 frame.cursor_row >= 0 && frame.cursor_row < rows_;
  if (visible) {
    move_to(out, frame.cursor_col, frame.cursor_row);
    if (cursor_shown_ != 1) {
      out += "\x1b[?25h";
      cursor_shown_ = 1;
    }
  } else if (cursor_shown_ != 0) {
    out += "\x1b[?25l";
    cursor_shown_ = 0;
  }
}

}  // namespace qv::term
