#include "console/pc98/vram.h"

#include "console/console.h"
#include "platform/pc98/machine.h"

namespace qv {

uint8_t* pc98_code_plane() {
  const TextScreen& s = text_screen();
  return pc98::machine().far(s.code_plane_seg, s.code_plane_off, pc98::TVRAM_PLANE_BYTES);
}

uint8_t* pc98_attr_plane() {
  const TextScreen& s = text_screen();
  return pc98::machine().far(s.attr_plane_seg, s.attr_plane_off, pc98::TVRAM_PLANE_BYTES);
}

// Shift-JIS lead/trail -> the left-cell code word of the text video memory (JIS row in the low
// byte minus 0x20, JIS cell in the high byte). The right cell holds the same word + 0x8000.
uint16_t pc98_sjis_to_vram(uint16_t code) {
  unsigned h = code >> 8, l = code & 0xFF;
  unsigned j1;
  if (h <= 0x9F) {
    j1 = l < 0x9F ? 2 * h - 0xE1 : 2 * h - 0xE0;
  } else {
    j1 = l < 0x9F ? 2 * h - 0x161 : 2 * h - 0x160;
  }
  unsigned j2 = l < 0x7F ? l - 0x1F : (l < 0x9F ? l - 0x20 : l - 0x7E);
  return static_cast<uint16_t>(((j2 & 0xFF) << 8) | ((j1 - 0x20) & 0xFF));
}


uint16_t pc98_vram_to_sjis(uint16_t word) {
  unsigned j1 = (word & 0x7F) + 0x20;
  unsigned j2 = (word >> 8) & 0x7F;
  unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  unsigned s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
  return static_cast<uint16_t>((s1 & 0xFF) << 8 | (s2 & 0xFF));
}

}  // namespace qv
