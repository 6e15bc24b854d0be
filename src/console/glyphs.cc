/*
 * Converts the character codes of both editions' screens to Unicode and lays double-byte
 * characters out over two terminal cells. Plain codes go through cp932, whose lazily filled cache
 * is the only state kept here; the line pieces of each edition have their own mappings. put_double
 * uses is_wide to choose between one glyph of width 2 and a narrow glyph whose right cell comes
 * from right_cell_filler.
 */
#include "console/glyphs.h"

#include <array>
#include <memory>

#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::glyphs {

namespace {

using Row = std::array<uint32_t, 256>;

// Rows of the CP932 table are converted when a character of the row is first shown: one iconv
// call per code once, then a lookup.
struct Cp932Cache {
  Row single{};
  // The single-byte row is stored in place and needs this flag; for the double-byte rows a null
  // pointer means not yet converted.
  bool single_ready = false;
  std::array<std::unique_ptr<Row>, 256> rows;
};

Cp932Cache& cache() {
  static Cp932Cache c;
  return c;
}

}  // namespace

// Code 0x8ABF is entry 0xBF of row 0x8A. Second bytes that cannot be trail bytes are stored as 0
// without a conversion.
uint32_t cp932(uint16_t code) {
  Cp932Cache& c = cache();
  if (code < 0x100) {
    if (!c.single_ready) {
      for (unsigned b = 0; b < 0x100; ++b) c.single[b] = text::cp932_to_ucs(static_cast<uint16_t>(b));
      c.single_ready = true;
    }
    return c.single[code];
  }
  std::unique_ptr<Row>& row = c.rows[code >> 8];
  if (!row) {
    row = std::make_unique<Row>();
    unsigned lead = code >> 8;
    for (unsigned t = 0; t < 0x100; ++t) {
      (*row)[t] = sjis::is_trail(static_cast<uint8_t>(t)) ? text::cp932_to_ucs(static_cast<uint16_t>(lead << 8 | t)) : 0;
    }
  }
  return (*row)[code & 0xFF];
}

// Half-width katakana such as U+FF71 fall outside the ranges, while U+FF5E lies within 0xFF00 to
// 0xFF60. Line-drawing characters are narrow here, which is why put_double has to fill their right
// cell.
bool is_wide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
         (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

uint32_t right_cell_filler(uint32_t cp) {
  switch (cp) {
    // light horizontal to the right
    case 0x2500: case 0x250C: case 0x2514: case 0x251C: case 0x252C: case 0x2534: case 0x253C:
    case 0x2520: case 0x2530: case 0x2538: case 0x2542: case 0x250E: case 0x2516: case 0x2504:
    case 0x2508:
      return 0x2500;
    // heavy horizontal to the right
    case 0x2501: case 0x250F: case 0x2517: case 0x2523: case 0x2533: case 0x253B: case 0x254B:
    case 0x251D: case 0x252F: case 0x2537: case 0x253F: case 0x250D: case 0x2515: case 0x2505:
    case 0x2509:
      return 0x2501;
    default:
      // Pieces without a stroke to the right, such as 0x2510 or 0x2502, end here and get a blank.
      return ' ';
  }
}

// Row 0x86 of the PC-98: horizontal and vertical lines, then the corners, T pieces and crosses in
// groups that run from heavy to light strokes.
uint32_t pc98_line_piece(uint16_t sjis) {
  // Zero means "not a line piece".
  if (sjis >> 8 != 0x86) return 0;
  unsigned t = sjis & 0xFF;
  static constexpr uint32_t LINES[] = {0x2501, 0x2500, 0x2503, 0x2502, 0x2505, 0x2504,
                                       0x2507, 0x2506, 0x2509, 0x2508, 0x250B, 0x250A};
  // Trail byte 0xA3 is index 1, the light horizontal 0x2500.
  if (t >= 0xA2 && t <= 0xAD) return LINES[t - 0xA2];
  struct Group {
    unsigned first, last;
    uint32_t heavy, light;
  };
  static constexpr Group GROUPS[] = {
      {0xAE, 0xB1, 0x250F, 0x250C}, {0xB2, 0xB5, 0x2513, 0x2510}, {0xB6, 0xB9, 0x2517, 0x2514},
      {0xBA, 0xBD, 0x251B, 0x2518}, {0xBE, 0xC5, 0x2523, 0x251C}, {0xC6, 0xCD, 0x252B, 0x2524},
      {0xCE, 0xD5, 0x2533, 0x252C}, {0xD6, 0xDD, 0x253B, 0x2534}, {0xDE, 0xED, 0x254B, 0x253C},
  };
  for (const Group& g : GROUPS) {
    // The first half of a group is heavy, the second light. In 0xAE to 0xB1, offset 1 gives 2 < 4
    // and so 0x250F; 0xB1 has offset 3, 6 is not below 4, and it becomes 0x250C.
    if (t >= g.first && t <= g.last) return (t - g.first) * 2 < g.last - g.first + 1 ? g.heavy : g.light;
  }
  return 0;
}

uint32_t visible_control(uint8_t b) {
  if (b == 0) return ' ';
  // The Unicode control pictures follow the order of the codes, so 0x1B becomes 0x241B.
  if (b < 0x20) return 0x2400 + b;
  if (b == 0x7F) return 0x2421;
  return b;
}

uint32_t dosv_byte(uint8_t b) {
  // The line pieces must be matched first: their codes are all below 0x20 and would otherwise turn
  // into control pictures.
  switch (b) {
    case 0x01: return 0x250C;  // top-left
    case 0x02: return 0x2510;  // top-right
    case 0x03: return 0x2514;  // bottom-left
    case 0x04: return 0x2518;  // bottom-right
    case 0x05: return 0x2502;  // vertical
    case 0x06: return 0x2500;  // horizontal
    case 0x15: return 0x2534;  // bottom T
    case 0x16: return 0x252C;  // top T
    case 0x17: return 0x2524;  // right T
    case 0x18: return 0x253C;  // cross
    case 0x19: return 0x251C;  // left T
    default: break;
  }
  if (b < 0x20 || b == 0x7F) return visible_control(b);
  uint32_t cp = cp932(b);
  return cp ? cp : UNKNOWN_NARROW;
}

// Only the column to the right is checked against the frame, so col and row must already lie
// inside it. Both cells start as copies of pen and so share its colours and flags.
void put_double(term::Frame& frame, int col, int row, uint32_t cp, const term::Cell& pen) {
  term::Cell left = pen;
  bool has_right = col + 1 < frame.cols;
  if (is_wide(cp) && has_right) {
    left.ch = cp;
    left.width = 2;
    frame.at(col, row) = left;
    term::Cell right = pen;
    // A character of 0 marks the cell as covered by the wide glyph on its left.
    right.ch = 0;
    right.width = 1;
    frame.at(col + 1, row) = right;
    return;
  }
  if (is_wide(cp)) cp = UNKNOWN_NARROW;  // no room for the right half
  left.ch = cp;
  left.width = 1;
  frame.at(col, row) = left;
  if (has_right) {
    term::Cell right = pen;
    right.ch = right_cell_filler(cp);
    right.width = 1;
    frame.at(col + 1, row) = right;
  }
}

}  // namespace qv::glyphs
