#include "console/pc98/vram.h"

namespace qv {

uint16_t pc98_vram_to_sjis(uint16_t word) {
  unsigned j1 = (word & 0x7F) + 0x20;
  unsigned j2 = (word >> 8) & 0x7F;
  unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  unsigned s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
  return static_cast<uint16_t>((s1 & 0xFF) << 8 | (s2 & 0xFF));
}

}  // namespace qv
