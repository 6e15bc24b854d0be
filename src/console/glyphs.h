// Characters of video memory as terminal characters: CP932 through a table built at first use,
// the line-drawing sets of both editions, visible stand-ins for control bytes, and the East Asian
// width that tells whether a double-byte character fills its two cells with one wide glyph.
#pragma once

#include <cstdint>

#include <cstddef>  // frame.h uses size_t

#include "platform/term/frame.h"

namespace qv::glyphs {

// Unicode for a CP932 byte or lead * 256 + trail; 0 when CP932 has none.
uint32_t cp932(uint16_t code);

// True for characters a terminal draws two cells wide (East Asian Wide and Fullwidth).
bool is_wide(uint32_t cp);

// A narrow glyph standing for a two-cell character goes into the left cell; this is what the right
// cell shows: the horizontal stroke of a line piece that reaches to the right, else a blank.
uint32_t right_cell_filler(uint32_t cp);

// PC-98 line-drawing codes of row 0x86 (0x86A2..0x86ED); 0 for any other code.
uint32_t pc98_line_piece(uint16_t sjis);

// Single byte of a DOS/V cell: the frame pieces for the control bytes 0x01..0x06, 0x15..0x19,
// a visible stand-in for the other control bytes, CP932 for the rest.
uint32_t dosv_byte(uint8_t b);

// Control Pictures for the bytes below 0x20 and 0x7F; a blank for 0.
uint32_t visible_control(uint8_t b);

// Stand-in for a double-byte code no table knows.
inline constexpr uint32_t UNKNOWN_WIDE = 0x3013;   // GETA MARK
inline constexpr uint32_t UNKNOWN_NARROW = 0xFFFD;

// Writes a two-cell character at frame cells (col, row) and (col + 1, row); the right cell is
// left out when it lies past the frame.
void put_double(term::Frame& frame, int col, int row, uint32_t cp, const term::Cell& pen);

}  // namespace qv::glyphs
