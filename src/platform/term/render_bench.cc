// Figures for the renderer and the key path: bytes per update, time per render, and how long a
// lone ESC takes to arrive as a key. Run by hand:
//   qv_term_bench [term_test_child [term_trivial]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/term/renderer.h"
#include "platform/term/testing/pty_screen.h"

using namespace qv::term;
using Clock = std::chrono::steady_clock;

namespace {

Frame panel_frame(int cols, int rows, int shift) {
  Frame f(cols, rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      Cell& cell = f.at(c, r);
      cell.fg = static_cast<uint8_t>((r + shift) % 7 + 1);
      cell.bg = r == 0 ? COLOUR_BLUE : COLOUR_BLACK;
      if (c == 0 || c == cols - 1)
        cell.ch = 0x2502;
      else if ((c + r + shift) % 9 == 0)
        cell.ch = ' ';
      else
        cell.ch = static_cast<uint32_t>('A' + (c * 7 + r + shift) % 26);
    }
    if (r % 3 == 0 && cols > 12) {
      f.at(4, r) = Cell{0x6F22, 7, 0, 0, 2};
      f.at(5, r) = Cell{0, 7, 0, 0, 1};
    }
  }
  return f;
}

// A text viewer's screen: a title row, the lines from `first` on, a status row.
Frame text_frame(int cols, int rows, int first) {
  Frame f(cols, rows);
  for (int r = 0; r < rows; ++r) {
    std::string line;
    if (r == 0) {
      line = "README.TXT  the file being read";
    } else if (r == rows - 1) {
      line = "[ESC] end  [UP][DOWN] scroll";
    } else {
      const int n = first + r;
      line = "line " + std::to_string(n) + ": the quick brown fox jumps over the lazy dog " +
             std::string(static_cast<size_t>(n % 17), '=');
    }
    for (int c = 0; c < cols; ++c) {
      Cell& cell = f.at(c, r);
      cell.ch = c < static_cast<int>(line.size()) ? static_cast<unsigned char>(line[c]) : ' ';
      cell.bg = (r == 0 || r == rows - 1) ? COLOUR_BLUE : COLOUR_BLACK;
    }
  }
  return f;
}

double us_per(int n, Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
  for (auto [cols, rows] : {std::pair{80, 25}, std::pair{106, 45}}) {
    Renderer r;
    Frame a = panel_frame(cols, rows, 0);
    size_t full = r.render(a, cols, rows).size();
    Frame b = a;
    b.at(cols / 2, rows / 2).ch = '*';
    size_t one = r.render(b, cols, rows).size();
    Frame c = b;
    c.cursor_visible = true;
    c.cursor_col = 3;
    c.cursor_row = 4;
    size_t cursor = r.render(c, cols, rows).size();
    // A cursor bar moving down one line of a file list: two rows change colour.
    Frame d = c;
    for (int x = 1; x < cols - 1; ++x) d.at(x, 5).flags ^= CELL_REVERSE;
    for (int x = 1; x < cols - 1; ++x) d.at(x, 6).flags ^= CELL_REVERSE;
    size_t bar = r.render(d, cols, rows).size();
    Frame e = panel_frame(cols, rows, 1);  // every line different (a page turned)
    size_t page = r.render(e, cols, rows).size();

    const int n = 2000;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      Frame& f = (i % 2) ? a : b;
      r.render(f, cols, rows);
    }
    auto t1 = Clock::now();
    for (int i = 0; i < n / 10; ++i) {
      r.invalidate();
      r.render(a, cols, rows);
    }
    auto t2 = Clock::now();
    // A viewer scrolled by one line, down and back up; a screen gone blank (the shut-down).
    Renderer v;
    v.render(text_frame(cols, rows, 0), cols, rows);
    const size_t down = v.render(text_frame(cols, rows, 1), cols, rows).size();
    const size_t up = v.render(text_frame(cols, rows, 0), cols, rows).size();
    const size_t blank = v.render(Frame(cols, rows), cols, rows).size();
    std::printf("%dx%d: full %zu B, one cell %zu B, cursor move %zu B, list bar %zu B, new page %zu B; "
                "one-cell render %.1f us, full render %.1f us\n",
                cols, rows, full, one, cursor, bar, page, us_per(n, t1 - t0), us_per(n / 10, t2 - t1));
    std::printf("%dx%d: viewer one line down %zu B, up %zu B; whole screen blanked %zu B\n", cols,
                rows, down, up, blank);
    std::printf("RESULT render %dx%d, viewer one-line scroll (bytes) | %zu | - | <= 200 | %s\n", cols,
                rows, std::max(down, up), std::max(down, up) <= 200 ? "met" : "NOT MET");
  }

  // The lone ESC, through a real pty, with the test program of the terminal's tests.
  if (argc > 1) {
    testing::PtyScreen pty(80, 25);
    if (!pty.start({argv[1]}) || !pty.wait_for_text("READY", 5000)) {
      std::printf("cannot start %s\n", argv[1]);
      return 1;
    }
    double total = 0, worst = 0;
    const int n = 20;
    for (int i = 0; i < n; ++i) {
      pty.send("x");
      pty.wait_for_text("U+0078", 2000, 1);
      auto t0 = Clock::now();
      pty.send("\x1b");
      pty.wait_for_text("key: Esc", 2000, 1);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      total += ms;
      worst = std::max(worst, ms);
    }
    std::printf("lone ESC delivered after %.1f ms on average, %.1f ms at worst (%d tries)\n",
                total / n, worst, n);
    std::printf("RESULT terminal lone ESC, worst of %d (ms) | %.1f | - | <= 31 | %s\n", n, worst,
                worst <= 31 ? "met" : "NOT MET");
    pty.send("q");
    pty.wait_exit(5000);
  }

  // Taking the terminal over and giving it back (term_trivial), start to exit, in a pty whose
  // terminal answers at once.
  if (argc > 2) {
    const int n = 20;
    double total = 0;
    for (int i = 0; i < n; ++i) {
      testing::PtyScreen pty(80, 25);
      auto t0 = Clock::now();
      if (!pty.start({argv[2]}) || pty.wait_exit(5000) != 0) {
        std::printf("cannot run %s\n", argv[2]);
        return 1;
      }
      total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    std::printf("term_trivial: %.2f ms from start to exit on average (%d runs)\n", total / n, n);
  }
  return 0;
}
