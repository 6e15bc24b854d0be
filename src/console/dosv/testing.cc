// Test harness, DOS/V edition.
#include "console/backend.h"
#include "console/harness.h"
#include "platform/dosv/machine.h"
#include "platform/text/sjis.h"

namespace qv::console_backend {

void reset_machine(const console_testing::MachineSetup& setup) {
  dosv::MachineConfig config;
  config.term_cols = setup.cols;
  config.term_rows = setup.rows;
  dosv::machine().reset(config);
}

}  // namespace qv::console_backend

namespace qv::console_testing {

size_t keys_pending() { return dosv::machine().keys_pending(); }
int bell_count() { return dosv::machine().bell_count(); }

// The cell's character and attribute lie as two bytes in the shadow buffer. With 80 columns,
// column 5 of row 2 starts at byte (2 * 80 + 5) * 2 = 330.
CellWords cell(int col, int row) {
  const TextScreen& s = text_screen();
  int cols = s.last_col + 1;
  if (col < 0 || col >= cols || row < 0) return {};
  size_t off = (static_cast<size_t>(row) * static_cast<size_t>(cols) + static_cast<size_t>(col)) * 2;
  // No check compares row with the screen height; this bound on the byte pair is what ends the
  // rows.
  if (off + 2 > dosv::SHADOW_BYTES) return {};
  const uint8_t* p = dosv::machine().far(s.shadow_seg, s.shadow_off, dosv::SHADOW_BYTES);
  return CellWords{p[off], p[off + 1]};
}

// A negative len means up to the end of the row.
std::string row_text(int row, int col, int len) {
  int cols = text_screen().last_col + 1;
  int end = len < 0 ? cols : std::min(cols, col + len);
  std::string bytes;
  for (int c = 0; c < cols; ++c) {
    uint8_t b = static_cast<uint8_t>(cell(c, row).ch);
    // Zero bytes become blanks and stay in the string, so a byte's index is its column.
    bytes += b == 0 ? ' ' : static_cast<char>(b);
  }
  std::string out;
  // Pairing starts at column 0 even for a later range, since a trail byte cannot be told from its
  // value alone. With col 3 and len 4, a pair in columns 2 and 3 gives a blank and one in 6 and 7
  // is left out.
  for (size_t i = 0; i < bytes.size();) {
    size_t n = sjis::char_len(bytes, i);
    int c = static_cast<int>(i);
    if (c >= col && c + static_cast<int>(n) <= end) {
      out += bytes.substr(i, n);
    } else if (c < col && c + static_cast<int>(n) > col) {
      out += ' ';  // the range starts on a trail byte
    }
    i += n;
  }
  return out;
}

}  // namespace qv::console_testing
