// Cell codes and layout of the PC-98 text video memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// A row of a plane: 80 cells of one 16-bit word.
inline constexpr int PC98_ROW_BYTES = 160;
inline constexpr long pc98_cell_offset(int col, int row) {
  return static_cast<long>(row) * PC98_ROW_BYTES + col * 2;
}

// The code and attribute planes where the text screen found them (TextScreen); nullptr when they
// lie outside memory. Each holds pc98::TVRAM_PLANE_BYTES.
uint8_t* pc98_code_plane();
uint8_t* pc98_attr_plane();

// The little-endian word at byte offset off of a plane.
inline uint16_t pc98_word(const uint8_t* plane, size_t off) {
  return static_cast<uint16_t>(plane[off] | plane[off + 1] << 8);
}

// Shift-JIS lead * 256 + trail -> the code word of the left cell (JIS first byte - 0x20 in the low
// byte, JIS second byte in the high byte); the right cell holds the same word + 0x8000.
uint16_t pc98_sjis_to_vram(uint16_t code);
// The code word of a left cell back to Shift-JIS.
uint16_t pc98_vram_to_sjis(uint16_t word);

// A cell holds a double-byte character when its high byte is nonzero; bit 15 marks the right half.
inline bool pc98_is_double(uint16_t word) { return (word & 0xFF00) != 0; }
inline bool pc98_is_right_half(uint16_t word) { return (word & 0x8000) != 0; }

}  // namespace qv
