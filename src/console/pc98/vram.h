// Cell codes of the PC-98 text video memory.
#pragma once

#include <cstdint>

namespace qv {

// Shift-JIS lead * 256 + trail -> the code word of the left cell (JIS first byte - 0x20 in the low
// byte, JIS second byte in the high byte); the right cell holds the same word + 0x8000.
uint16_t pc98_sjis_to_vram(uint16_t code);
// The code word of a left cell back to Shift-JIS.
uint16_t pc98_vram_to_sjis(uint16_t word);

// A cell holds a double-byte character when its high byte is nonzero; bit 15 marks the right half.
inline bool pc98_is_double(uint16_t word) { return (word & 0xFF00) != 0; }
inline bool pc98_is_right_half(uint16_t word) { return (word & 0x8000) != 0; }

}  // namespace qv
