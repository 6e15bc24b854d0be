// Test harness, PC-98 edition.
#include "console/backend.h"
#include "console/pc98/vram.h"
#include "console/harness.h"
#include "platform/pc98/machine.h"

namespace qv::console_backend {

void reset_machine(const console_testing::MachineSetup& setup) {
  pc98::MachineConfig config;
  config.hires = setup.pc98_hires;
  config.lines20 = setup.rows == 20;
  config.ext30 = setup.pc98_ext30;
  config.ext30_rows = setup.pc98_ext30 && setup.rows != 25 && setup.rows != 20 ? setup.rows : 0;
  pc98::machine().reset(config);
  // As the start-up does: the STOP and COPY keys only set their flags.
  pc98::machine().set_vector(pc98::VECTOR_STOP, stop_key_handler);
  pc98::machine().set_vector(pc98::VECTOR_COPY, copy_key_handler);
}

}  // namespace qv::console_backend

namespace qv::console_testing {

size_t keys_pending() { return pc98::machine().keys_pending(); }
int bell_count() { return pc98::machine().bell_count(); }

CellWords cell(int col, int row) {
  size_t off = static_cast<size_t>(row) * PC98_ROW_BYTES + static_cast<size_t>(col) * 2;
  if (col < 0 || col > 79 || row < 0 || off + 2 > pc98::TVRAM_PLANE_BYTES) return {};
  return CellWords{pc98_word(pc98_code_plane(), off), pc98_word(pc98_attr_plane(), off)};
}

std::string row_text(int row, int col, int len) {
  int end = len < 0 ? 80 : std::min(80, col + len);
  std::string out;
  for (int c = col; c < end; ++c) {
    uint16_t w = cell(c, row).ch;
    if (!pc98_is_double(w)) {
      out += w == 0 ? ' ' : static_cast<char>(w & 0xFF);
    } else if (pc98_is_right_half(w)) {
      out += ' ';  // a right half without its left half in the range
    } else if (c + 1 < end && cell(c + 1, row).ch == static_cast<uint16_t>(w + 0x8000)) {
      uint16_t sjis = pc98_vram_to_sjis(w);
      out += static_cast<char>(sjis >> 8);
      out += static_cast<char>(sjis & 0xFF);
      ++c;
    } else if (c + 1 == 80 && end == 80) {
      // The character continues on the next row: its bytes stand in the last column.
      uint16_t sjis = pc98_vram_to_sjis(w);
      out += static_cast<char>(sjis >> 8);
      out += static_cast<char>(sjis & 0xFF);
    }
  }
  return out;
}

}  // namespace qv::console_testing
