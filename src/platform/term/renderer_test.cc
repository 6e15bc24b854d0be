// The renderer's output fed into libvterm must give the frame back, after every change.
#include "platform/term/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace qv::term {
namespace {

// A terminal to read the output back from.
class Vt {
 public:
  Vt(int cols, int rows) : cols_(cols), rows_(rows) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Vt() { vterm_free(vt_); }
  void feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }
  VTermScreenCell cell(int col, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  // First difference between the frame (clipped to the terminal) and the screen, "" if none.
  std::string diff(const Frame& f) const {
    for (int r = 0; r < std::min(rows_, f.rows); ++r) {
      for (int c = 0; c < std::min(cols_, f.cols); ++c) {
        const Cell& want = f.at(c, r);
        VTermScreenCell got = cell(c, r);
        char where[64];
        snprintf(where, sizeof where, "cell %d,%d: ", c, r);
        if (want.ch == 0) {
          if (got.chars[0] != 0xFFFFFFFF) return where + std::string("right half expected");
          continue;
        }
        uint32_t ch = got.chars[0] ? got.chars[0] : ' ';
        if (ch != want.ch) return where + std::string("char ") + std::to_string(ch) + " for " + std::to_string(want.ch);
        if (got.width != want.width) return where + std::string("width");
        if (!VTERM_COLOR_IS_INDEXED(&got.fg) || !VTERM_COLOR_IS_INDEXED(&got.bg)) return where + std::string("default colour");
        int fg = want.fg + ((want.flags & CELL_BRIGHT) ? 8 : 0);
        int bg = want.bg + ((want.flags & CELL_BRIGHT_BG) ? 8 : 0);
        if (got.fg.indexed.idx != fg || got.bg.indexed.idx != bg) return where + std::string("colour");
        if ((got.attrs.underline != 0) != ((want.flags & CELL_UNDERLINE) != 0) ||
            (got.attrs.reverse != 0) != ((want.flags & CELL_REVERSE) != 0) ||
            (got.attrs.blink != 0) != ((want.flags & CELL_BLINK) != 0))
          return where + std::string("attributes");
      }
    }
    return "";
  }

 private:
  int cols_, rows_;
  VTerm* vt_;
  VTermScreen* screen_;
};

void put(Frame& f, int col, int row, uint32_t ch, uint8_t fg = 7, uint8_t bg = 0, uint8_t flags = 0) {
  f.at(col, row) = Cell{ch, fg, bg, flags, 1};
}
void put_wide(Frame& f, int col, int row, uint32_t ch, uint8_t fg = 7, uint8_t bg = 0) {
  f.at(col, row) = Cell{ch, fg, bg, 0, 2};
  f.at(col + 1, row) = Cell{0, fg, bg, 0, 1};
}
void put_text(Frame& f, int col, int row, const char* s, uint8_t fg = 7, uint8_t bg = 0) {
  for (; *s; ++s) put(f, col++, row, static_cast<unsigned char>(*s), fg, bg);
}

// Makes a cell of `f` into something else, keeping double-width pairs whole.
void mutate(Frame& f, std::mt19937& rng) {
  int col = static_cast<int>(rng() % static_cast<unsigned>(f.cols));
  int row = static_cast<int>(rng() % static_cast<unsigned>(f.rows));
  // Break up any pair the change touches.
  auto unpair = [&](int c) {
    if (c < 0 || c >= f.cols) return;
    Cell& x = f.at(c, row);
    if (x.width == 2 && c + 1 < f.cols) f.at(c + 1, row) = Cell{' ', x.fg, x.bg, 0, 1};
    if (x.ch == 0 && c > 0) f.at(c - 1, row) = Cell{' ', x.fg, x.bg, 0, 1};
    x = Cell{' ', x.fg, x.bg, 0, 1};
  };
  static const uint32_t kChars[] = {'a', 'Z', ' ', '#', 0x2500, 0x2502, 0x03B1, 0xFF71, 0x00B0};
  static const uint32_t kWide[] = {0x6F22, 0x3042, 0xFF21};
  uint8_t fg = static_cast<uint8_t>(rng() % 8), bg = static_cast<uint8_t>(rng() % 8);
  uint8_t flags = static_cast<uint8_t>(rng() % 32);
  if (rng() % 3 == 0 && col + 1 < f.cols) {
    unpair(col);
    unpair(col + 1);
    f.at(col, row) = Cell{kWide[rng() % 3], fg, bg, flags, 2};
    f.at(col + 1, row) = Cell{0, fg, bg, flags, 1};
  } else {
    unpair(col);
    f.at(col, row) = Cell{kChars[rng() % 9], fg, bg, flags, 1};
  }
}

TEST(Renderer, FramesComeBackThroughATerminalAfterEveryChange) {
  const int cols = 40, rows = 12;
  Vt vt(cols, rows);
  Renderer r;
  Frame f(cols, rows);
  put_text(f, 0, 0, "A:\\DOS", 3, 4);
  put_wide(f, 10, 0, 0x6F22, 2, 0);
  put(f, 12, 0, 0x2500);
  put(f, 13, 0, 'x', 7, 0, CELL_BRIGHT | CELL_UNDERLINE);
  put(f, 39, 11, 'Z', 1, 6, CELL_REVERSE | CELL_BLINK);  // the very last cell: nothing scrolls
  vt.feed(r.render(f, cols, rows));
  ASSERT_EQ(vt.diff(f), "");

  std::mt19937 rng(1234);
  for (int step = 0; step < 400; ++step) {
    int changes = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < changes; ++i) mutate(f, rng);
    f.cursor_visible = rng() % 2;
    f.cursor_col = static_cast<int>(rng() % cols);
    f.cursor_row = static_cast<int>(rng() % rows);
    vt.feed(r.render(f, cols, rows));
    ASSERT_EQ(vt.diff(f), "") << "step " << step;
    if (f.cursor_visible) {
      EXPECT_EQ(vt.cursor().col, f.cursor_col);
      EXPECT_EQ(vt.cursor().row, f.cursor_row);
    }
  }
}

TEST(Renderer, SendsOnlyWhatChanged) {
  const int cols = 80, rows = 25;
  Renderer r;
  Frame f(cols, rows);
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col) put(f, col, row, static_cast<uint32_t>('A' + (row + col) % 26), 7, 1);
  f.cursor_visible = true;
  f.cursor_col = 5;
  f.cursor_row = 5;
  size_t full = r.render(f, cols, rows).size();
  EXPECT_EQ(r.render(f, cols, rows), "");  // nothing changed, nothing sent

  put(f, 40, 12, '*', 3, 1);  // one cell in a new colour
  std::string one = r.render(f, cols, rows);
  std::printf("full frame %zu bytes, one-cell change %zu bytes: %s\n", full, one.size(),
              testing::PrintToString(one).c_str());
  EXPECT_LE(one.size(), 40u);
  EXPECT_NE(one.find("\x1b[13;41H"), std::string::npos);

  // Neighbouring cells in the same colours go out as one run, without a move between them.
  put(f, 10, 3, '1', 3, 1);
  put(f, 11, 3, '2', 3, 1);
  put(f, 12, 3, '3', 3, 1);
  std::string run = r.render(f, cols, rows);
  EXPECT_NE(run.find("123"), std::string::npos) << testing::PrintToString(run);
  // Cells a short gap apart: the gap is written rather than jumped.
  put(f, 20, 3, 'x', 7, 1);
  put(f, 22, 3, 'y', 7, 1);
  std::string gap = r.render(f, cols, rows);
  EXPECT_NE(gap.find("x" + std::string(1, static_cast<char>('A' + (3 + 21) % 26)) + "y"), std::string::npos)
      << testing::PrintToString(gap);
}

TEST(Renderer, ColoursAboveSevenAreTheBrightForms) {
  Vt vt(4, 1);
  Renderer r;
  Frame f(4, 1);
  put(f, 0, 0, 'a', 9, 12);                 // bright red on bright blue
  put(f, 1, 0, 'b', 1, 4, CELL_BRIGHT | CELL_BRIGHT_BG);
  vt.feed(r.render(f, 4, 1));
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(vt.cell(c, 0).fg.indexed.idx, 9) << c;
    EXPECT_EQ(vt.cell(c, 0).bg.indexed.idx, 12) << c;
  }
}

TEST(Renderer, LeavingBrightEndsBoldToo) {
  Renderer r;
  Frame f(2, 1);
  put(f, 0, 0, 'a', 2, 0, CELL_BRIGHT);
  put(f, 1, 0, 'b', 2, 0);
  std::string out = r.render(f, 2, 1);
  EXPECT_NE(out.find("92;40ma\x1b[22;32mb"), std::string::npos) << testing::PrintToString(out);
}

TEST(Renderer, ClipsAFrameLargerThanTheTerminal) {
  Vt vt(20, 5);
  Renderer r;
  Frame f(30, 8);
  for (int row = 0; row < 8; ++row) put_text(f, 0, row, "0123456789abcdefghijklmnopqrst");
  put_wide(f, 19, 1, 0x6F22);  // its right half falls off the edge
  vt.feed(r.render(f, 20, 5));
  EXPECT_EQ(vt.cell(0, 0).chars[0], '0');
  EXPECT_EQ(vt.cell(19, 0).chars[0], 'j');
  EXPECT_EQ(vt.cell(0, 4).chars[0], '0');  // no scrolling: row 4 is the frame's row 4
  EXPECT_EQ(vt.cell(19, 1).chars[0], static_cast<uint32_t>(' '));  // a blank, not half a character
  // After a resize the whole frame is sent again.
  Vt big(30, 8);
  r.invalidate();
  big.feed(r.render(f, 30, 8));
  EXPECT_EQ(big.diff(f), "");
}

TEST(Renderer, PositionsTheCursorAfterAmbiguousCharacters) {
  Renderer r;
  Frame f(10, 3);
  put(f, 0, 1, 0x250C);  // box drawing: ambiguous width
  put(f, 1, 1, 0x2500);
  put(f, 2, 1, 'x');
  put(f, 3, 1, 0x03B1);  // alpha
  put(f, 5, 1, 'y');
  std::string out = r.render(f, 10, 3);
  // The run of two box characters is followed by an explicit position before 'x'.
  EXPECT_NE(out.find("\xe2\x94\x8c\xe2\x94\x80\x1b[2;3Hx"), std::string::npos) << testing::PrintToString(out);
  EXPECT_NE(out.find("\xce\xb1\x1b[2;5H"), std::string::npos) << testing::PrintToString(out);

  // A terminal seen drawing box drawing narrow needs no position after a box line; other
  // ambiguous characters keep theirs. The picture is the same.
  Renderer narrow;
  narrow.set_ambiguous_width(AmbiguousWidth::Narrow);
  out = narrow.render(f, 10, 3);
  EXPECT_NE(out.find("\xe2\x94\x8c\xe2\x94\x80x"), std::string::npos) << testing::PrintToString(out);
  EXPECT_NE(out.find("\xce\xb1\x1b[2;5H"), std::string::npos) << testing::PrintToString(out);
  Vt seen(10, 3);
  seen.feed(out);
  EXPECT_EQ(seen.diff(f), "");

  // On a terminal that draws them wide, box drawing becomes ASCII and an alpha followed by a
  // blank takes that blank.
  r.set_ambiguous_width(AmbiguousWidth::Wide);
  Vt vt(10, 3);
  vt.feed(r.render(f, 10, 3));
  std::string row;
  for (int c = 0; c < 6; ++c) row += static_cast<char>(vt.cell(c, 1).chars[0] < 0x80 ? (vt.cell(c, 1).chars[0] ? vt.cell(c, 1).chars[0] : ' ') : '@');
  EXPECT_EQ(row, "+-x@ y");
  EXPECT_EQ(vt.cell(5, 1).chars[0], 'y');
}

TEST(Renderer, HidesAndShowsTheCursorAsTheFrameSays) {
  Vt vt(10, 3);
  Renderer r;
  Frame f(10, 3);
  f.cursor_visible = false;
  std::string out = r.render(f, 10, 3);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  f.cursor_visible = true;
  f.cursor_col = 4;
  f.cursor_row = 2;
  out = r.render(f, 10, 3);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  vt.feed(out);
  EXPECT_EQ(vt.cursor().col, 4);
  EXPECT_EQ(vt.cursor().row, 2);
  // Out of the screen: hidden.
  f.cursor_col = 12;
  EXPECT_NE(r.render(f, 10, 3).find("\x1b[?25l"), std::string::npos);
}

TEST(Renderer, ControlCharactersNeverReachTheTerminal) {
  Renderer r;
  Frame f(10, 1);
  put(f, 0, 0, 0x1B);
  put(f, 1, 0, 0x07);
  put(f, 2, 0, 0x9B);  // the 8-bit CSI
  std::string out = r.render(f, 10, 1);
  Vt vt(10, 1);
  vt.feed(out);
  for (int c = 0; c < 3; ++c) {
    const uint32_t ch = vt.cell(c, 0).chars[0];
    EXPECT_TRUE(ch == 0 || ch == ' ') << c << ": " << ch;  // written or erased, a blank
  }
  EXPECT_EQ(out.find('\a'), std::string::npos);
}

// A screen of text lines, row r showing line `first + r`.
Frame text_lines(int cols, int rows, int first) {
  Frame f(cols, rows);
  for (int r = 0; r < rows; ++r) {
    char line[64];
    std::snprintf(line, sizeof line, "line %d of the text, somewhat long %d", first + r, (first + r) * 7);
    line[std::min<size_t>(sizeof line - 1, static_cast<size_t>(cols))] = 0;
    put_text(f, 0, r, line, 7, 4);
    for (int c = static_cast<int>(std::strlen(line)); c < cols; ++c) put(f, c, r, ' ', 7, 4);
  }
  return f;
}

TEST(Renderer, ScrollsLinesThatMovedOneRowAndErasesRunsOfBlanks) {
  const int cols = 80, rows = 25;
  Vt vt(cols, rows);
  Renderer r;
  Frame f = text_lines(cols, rows, 0);
  put_text(f, 0, rows - 1, "the status line", 0, 7);
  vt.feed(r.render(f, cols, rows));
  ASSERT_EQ(vt.diff(f), "");

  // One line further (rows 1..23 scroll, the title and last rows stay): a scroll and one line.
  struct Case {
    const char* what;
    int first;
  } cases[] = {{"down the text", 1}, {"back up", 0}, {"down again", 1}};
  for (const Case& c : cases) {
    Frame next = text_lines(cols, rows, c.first);
    for (int k = 0; k < cols; ++k) {
      next.at(k, 0) = f.at(k, 0);
      next.at(k, rows - 1) = f.at(k, rows - 1);
    }
    std::string out = r.render(next, cols, rows);
    vt.feed(out);
    EXPECT_EQ(vt.diff(next), "") << c.what;
    EXPECT_LE(out.size(), 200u) << c.what << ": " << testing::PrintToString(out);
    EXPECT_NE(out.find("\x1b[2;24r"), std::string::npos) << c.what << ": " << testing::PrintToString(out);
    f = next;
  }

  // Blanks: to the end of a line, a run inside a line, the whole screen.
  for (int k = 30; k < cols; ++k) put(f, k, 5, ' ', 7, 4);
  std::string eol = r.render(f, cols, rows);
  vt.feed(eol);
  EXPECT_EQ(vt.diff(f), "");
  EXPECT_NE(eol.find("\x1b[K"), std::string::npos) << testing::PrintToString(eol);
  EXPECT_LE(eol.size(), 20u) << testing::PrintToString(eol);
  for (int k = 2; k < 22; ++k) put(f, k, 7, ' ', 7, 4);
  std::string run = r.render(f, cols, rows);
  vt.feed(run);
  EXPECT_EQ(vt.diff(f), "");
  EXPECT_NE(run.find("\x1b[20X"), std::string::npos) << testing::PrintToString(run);
  Frame blank(cols, rows);
  std::string all = r.render(blank, cols, rows);
  vt.feed(all);
  EXPECT_EQ(vt.diff(blank), "");
  EXPECT_LE(all.size(), 30u) << testing::PrintToString(all);
}

// Random blocks moved by a row, runs blanked and cells changed: the terminal always shows the frame.
TEST(Renderer, ScrollsAndErasesKeepTheScreenRight) {
  const int cols = 30, rows = 10;
  Vt vt(cols, rows);
  Renderer r;
  Frame f = text_lines(cols, rows, 0);
  vt.feed(r.render(f, cols, rows));
  std::mt19937 rng(99);
  for (int step = 0; step < 400; ++step) {
    switch (rng() % 4) {
      case 0: {  // a block of rows moved one up or down
        int top = static_cast<int>(rng() % (rows - 2)), bottom = top + 2 + static_cast<int>(rng() % (rows - top - 2));
        if (bottom >= rows) bottom = rows - 1;
        if (rng() % 2) {
          for (int row = top; row < bottom; ++row)
            for (int k = 0; k < cols; ++k) f.at(k, row) = f.at(k, row + 1);
        } else {
          for (int row = bottom; row > top; --row)
            for (int k = 0; k < cols; ++k) f.at(k, row) = f.at(k, row - 1);
        }
        mutate(f, rng);
        break;
      }
      case 1: {  // a run of blanks
        int row = static_cast<int>(rng() % rows), from = static_cast<int>(rng() % cols);
        int to = std::min(cols, from + 1 + static_cast<int>(rng() % cols));
        uint8_t bg = static_cast<uint8_t>(rng() % 8), flags = static_cast<uint8_t>(rng() % 2 ? 0 : CELL_BRIGHT_BG);
        if (from > 0 && f.at(from, row).ch == 0) --from;
        if (to < cols && f.at(to, row).ch == 0) ++to;
        for (int k = from; k < to; ++k) put(f, k, row, ' ', 7, bg, flags);
        break;
      }
      default:
        mutate(f, rng);
        mutate(f, rng);
    }
    std::string out = r.render(f, cols, rows);
    vt.feed(out);
    ASSERT_EQ(vt.diff(f), "") << "step " << step << " " << testing::PrintToString(out);
  }
}

}  // namespace
}  // namespace qv::term
