// qv_screenshot: runs a program in a pseudo-terminal, waits until its screen shows a text and has
// gone quiet, and writes what the terminal shows as an SVG picture: one text run per stretch of
// cells alike in colour (each character at its cell), backgrounds as rectangles, box-drawing
// characters as lines, double-width characters over two cells.
//
//   qv_screenshot OUT.svg COLS ROWS WAIT_TEXT DIR [NAME=VALUE...] -- PROGRAM [ARGS...]
//
// The program runs in DIR with only the NAME=VALUE variables (and TERM, LANG, PATH), as in the
// end-to-end tests. scripts/screenshot.sh makes the pictures of the README with it.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/testing/pty_screen.h"

namespace {

using qv::term::testing::CellInfo;
using qv::term::testing::PtyOptions;
using qv::term::testing::PtyScreen;

constexpr double CELL_W = 8.4, CELL_H = 17.0, FONT = 14.0, PAD = 8.0;

// The 16 colours of a PC palette, as xterm shows them.
const char* const PALETTE[16] = {"#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd",
                                 "#00cdcd", "#e5e5e5", "#7f7f7f", "#ff0000", "#00ff00", "#ffff00",
                                 "#5c5cff", "#ff00ff", "#00ffff", "#ffffff"};
constexpr const char* DEFAULT_FG = "#e5e5e5";
constexpr const char* DEFAULT_BG = "#000000";

std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

struct Colours {
  std::string fg, bg;
  bool bold, underline;
  bool operator==(const Colours&) const = default;
};

Colours colours_of(const CellInfo& c) {
  int fg = c.fg, bg = c.bg;
  if (c.bold && fg >= 0 && fg < 8) fg += 8;
  std::string f = fg >= 0 && fg < 16 ? PALETTE[fg] : DEFAULT_FG;
  std::string b = bg >= 0 && bg < 16 ? PALETTE[bg] : DEFAULT_BG;
  if (c.reverse) std::swap(f, b);
  return {f, b, c.bold, c.underline};
}

// The arms of a box-drawing character (U+2500..U+257F, as UTF-8): bits 1 left, 2 right, 4 up,
// 8 down, 16 heavy; 0 for any other character. Drawn as lines, they join whatever the font.
int box_arms(std::string_view utf8) {
  if (utf8.size() != 3 || static_cast<uint8_t>(utf8[0]) != 0xE2 || static_cast<uint8_t>(utf8[1]) < 0x94 ||
      static_cast<uint8_t>(utf8[1]) > 0x95)
    return 0;
  const int cp = 0x2500 + ((static_cast<uint8_t>(utf8[1]) - 0x94) << 6) + (static_cast<uint8_t>(utf8[2]) & 0x3F);
  constexpr int L = 1, R = 2, U = 4, D = 8, H = 16;
  switch (cp) {
    case 0x2500: case 0x2550: return L | R;
    case 0x2501: return L | R | H;
    case 0x2502: case 0x2551: return U | D;
    case 0x2503: return U | D | H;
    case 0x250C: case 0x2554: return R | D;
    case 0x250F: return R | D | H;
    case 0x2510: case 0x2557: return L | D;
    case 0x2513: return L | D | H;
    case 0x2514: case 0x255A: return U | R;
    case 0x2517: return U | R | H;
    case 0x2518: case 0x255D: return U | L;
    case 0x251B: return U | L | H;
    case 0x251C: case 0x2560: return U | D | R;
    case 0x2523: return U | D | R | H;
    case 0x2524: case 0x2563: return U | D | L;
    case 0x252B: return U | D | L | H;
    case 0x252C: case 0x2566: return L | R | D;
    case 0x2533: return L | R | D | H;
    case 0x2534: case 0x2569: return L | R | U;
    case 0x253B: return L | R | U | H;
    case 0x253C: case 0x256C: return L | R | U | D;
    case 0x254B: return L | R | U | D | H;
    default: return 0;
  }
}

// The lines of one box-drawing cell as path data.
std::string box_path(int arms, double x, double y) {
  const double cx = x + CELL_W / 2, cy = y + CELL_H / 2;
  char d[256];
  std::string out;
  if (arms & 1) { std::snprintf(d, sizeof d, "M%.1f %.1fH%.1f", x, cy, cx); out += d; }
  if (arms & 2) { std::snprintf(d, sizeof d, "M%.1f %.1fH%.1f", cx, cy, x + CELL_W); out += d; }
  if (arms & 4) { std::snprintf(d, sizeof d, "M%.1f %.1fV%.1f", cx, y, cy); out += d; }
  if (arms & 8) { std::snprintf(d, sizeof d, "M%.1f %.1fV%.1f", cx, cy, y + CELL_H); out += d; }
  return out;
}

std::string svg_of(const PtyScreen& pty) {
  const int cols = pty.cols(), rows = pty.rows();
  char head[512];
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "font-family=\"'DejaVu Sans Mono', 'Noto Sans Mono CJK JP', monospace\" "
                "font-size=\"%.0f\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"%s\"/>\n",
                cols * CELL_W + 2 * PAD, rows * CELL_H + 2 * PAD, FONT, DEFAULT_BG);
  std::string out = head;
  std::string texts;
  std::map<std::string, std::string> light, heavy;  // box lines by colour
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols;) {
      const CellInfo first = pty.cell(c, r);
      const Colours look = colours_of(first);
      // Each character at its own cell (an x for every one): columns stay true whatever the
      // font's widths.
      std::string run, xs;
      int start = c, width = 0;
      while (c < cols) {
        const CellInfo cell = pty.cell(c, r);
        if (!(colours_of(cell) == look)) break;
        char x[32];
        std::snprintf(x, sizeof x, "%s%.1f", xs.empty() ? "" : " ", PAD + c * CELL_W);
        xs += x;
        if (const int arms = box_arms(cell.text)) {
          std::string& path = (arms & 16) ? heavy[look.fg] : light[look.fg];
          path += box_path(arms, PAD + c * CELL_W, PAD + r * CELL_H);
          run += ' ';
        } else {
          run += cell.text.empty() ? " " : cell.text;
        }
        width += cell.width > 0 ? cell.width : 1;
        c += cell.width > 0 ? cell.width : 1;
      }
      char pos[256];
      const double x = PAD + start * CELL_W, y = PAD + r * CELL_H;
      if (look.bg != DEFAULT_BG) {
        std::snprintf(pos, sizeof pos, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n",
                      x, y, width * CELL_W, CELL_H, look.bg.c_str());
        out += pos;
      }
      if (run.find_first_not_of(' ') == std::string::npos) continue;
      std::snprintf(pos, sizeof pos, "\" y=\"%.1f\" fill=\"%s\"%s%s xml:space=\"preserve\">",
                    y + CELL_H * 0.78, look.fg.c_str(), look.bold ? " font-weight=\"bold\"" : "",
                    look.underline ? " text-decoration=\"underline\"" : "");
      texts += "<text x=\"" + xs + pos;
      texts += escape(run);
      texts += "</text>\n";
    }
  }
  for (const auto* paths : {&light, &heavy}) {
    for (const auto& [colour, d] : *paths) {
      out += "<path d=\"" + d + "\" stroke=\"" + colour + "\" stroke-width=\"" +
             (paths == &heavy ? "3" : "1.6") + "\" fill=\"none\"/>\n";
    }
  }
  return out + texts + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t dash = 0;
  while (dash < args.size() && args[dash] != "--") ++dash;
  if (dash < 5 || dash + 1 >= args.size()) {
    std::fprintf(stderr,
                 "usage: qv_screenshot OUT.svg COLS ROWS WAIT_TEXT DIR [NAME=VALUE...] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  PtyOptions o;
  o.cols = std::stoi(args[1]);
  o.rows = std::stoi(args[2]);
  o.cwd = args[4];
  for (size_t i = 5; i < dash; ++i) o.env.push_back(args[i]);
  PtyScreen pty(o);
  const std::vector<std::string> program(args.begin() + static_cast<long>(dash) + 1, args.end());
  if (!pty.start(program)) {
    std::fprintf(stderr, "qv_screenshot: %s would not start\n", program[0].c_str());
    return 1;
  }
  if (!pty.wait_for_text(args[3], 10000)) {
    std::fprintf(stderr, "qv_screenshot: \"%s\" never appeared:\n%s\n", args[3].c_str(), pty.dump().c_str());
    return 1;
  }
  pty.wait_quiet(500, 10000);
  std::ofstream(args[0]) << svg_of(pty);
  pty.kill(9);
  pty.wait_exit(5000);
  return 0;
}
