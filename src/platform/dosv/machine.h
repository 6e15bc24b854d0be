// The emulated DOS/V machine: memory with the BIOS data area and the shadow screen buffer, the
// display the video BIOS shows it on, the video BIOS (interrupt 10h, with the DOS/V services
// FEh/FFh for the shadow buffer and the window scrolls), the keyboard BIOS (interrupt 16h) and the
// DOS keyboard flush (interrupt 21h AH=0Ch).
//
// The video BIOS offers the text mode that fits the host terminal within 80..106 columns and 11..45
// rows; a smaller terminal gives a smaller mode (which the start-up refuses). One machine per
// process (machine()); reset() builds a fresh one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/bios/key_buffer.h"
#include "platform/bios/registers.h"

namespace qv::dosv {

using Regs = bioscall::Regs;

// BIOS data area.
inline constexpr uint32_t BDA_COLUMNS = 0x44A;    // word: columns of the text mode
inline constexpr uint32_t BDA_LAST_ROW = 0x484;   // byte: last row of the text mode
inline constexpr uint32_t BDA_KB_FLAGS = 0x417;   // byte: keyboard flags

// Keyboard flags bits (interrupt 16h AH=02h).
inline constexpr uint8_t KB_RSHIFT = 0x01, KB_LSHIFT = 0x02, KB_CTRL = 0x04, KB_ALT = 0x08,
                         KB_CAPS = 0x40;

// Where the video BIOS keeps the shadow buffer (returned by AH=FEh), and its size: room for the
// largest mode and for a bottom-row override beyond the mode.
inline constexpr uint16_t SHADOW_SEG = 0x8C00;
inline constexpr size_t SHADOW_BYTES = 0x4000;

struct MachineConfig {
  int term_cols = 80;      // host terminal size
  int term_rows = 25;
  uint8_t status_rows = 0; // rows the DOS/V status line holds (given back by AX=1D12h)
  uint16_t cursor_shape = 0x0607;
};

using KeyEntry = keybuf::KeyEntry;

class Machine {
 public:
  void reset(const MachineConfig& config);
  const MachineConfig& config() const { return config_; }

  uint8_t* far(uint16_t seg, uint16_t off, size_t len);

  // Geometry of the text mode.
  int mode_cols() const { return mode_cols_; }
  int mode_rows() const { return mode_rows_; }

  // What the display shows: cell i (row * columns + col) as attribute * 256 + byte. Cells the
  // BIOS has not been asked to show keep their old contents.
  uint16_t display_cell(size_t i) const { return i < display_.size() ? display_[i] : 0x0720; }
  size_t display_cells() const { return display_.size(); }
  int cursor_col() const { return cursor_col_; }
  int cursor_row() const { return cursor_row_; }
  bool cursor_shown() const { return (cursor_shape_ & 0x2000) == 0 && (cursor_shape_ >> 8) <= (cursor_shape_ & 0x1F); }
  uint16_t cursor_shape() const { return cursor_shape_; }
  bool blink_enabled() const { return blink_; }
  bool status_line_shown() const { return status_shown_; }
  int update_calls() const { return update_calls_; }

  // The host window changed its size: the text mode that fits it within 80..106 columns and
  // 11..45 rows (a smaller window keeps the smallest mode, which it cannot show whole). The
  // shadow buffer is blanked for the program to draw again; keys and memory stay. True when
  // the mode changed.
  bool follow_window(int term_cols, int term_rows);

  void key_press(const KeyEntry& key);
  void set_held(uint8_t flag_bits) { keys_.set_held(flag_bits); }
  void set_locks(uint8_t lock_bits) { keys_.set_locks(lock_bits); }
  size_t keys_pending() const { return keys_.pending(); }
  // The held-key rule of the console's type-ahead handling (see keybuf::KeyBuffer).
  void key_handled(uint16_t ax) { keys_.key_handled(ax); }
  bool command_running() const { return keys_.command_running(); }
  size_t end_command(bool repeats_marked) { return keys_.end_command(repeats_marked); }

  int bell_count() const { return bell_count_; }
  void on_bell(std::function<void()> f) { on_bell_ = std::move(f); }

  void int10(Regs& r);
  void int16(Regs& r);
  void int21(Regs& r);  // AH=0Ch only: empty the type-ahead buffer, then (AL=0) nothing more

 private:
  uint8_t kb_flags();
  uint16_t shadow_word(size_t i);
  void set_shadow_word(size_t i, uint16_t w);
  void scroll_window(Regs& r, bool up);
  // The text mode cols x rows: its BIOS data, a blank screen, the cursor home.
  void set_text_mode(int cols, int rows);

  MachineConfig config_;
  // Mapped anonymous memory: the kernel's zero pages until written, so the part of the
  // megabyte that is never touched costs nothing.
  struct Unmap {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Unmap> memory_;
  std::vector<uint16_t> display_;
  int mode_cols_ = 80, mode_rows_ = 25;
  int cursor_col_ = 0, cursor_row_ = 0;
  uint16_t cursor_shape_ = 0x0607;
  bool blink_ = true, status_shown_ = true;
  int update_calls_ = 0;
  keybuf::KeyBuffer keys_;
  int bell_count_ = 0;
  std::function<void()> on_bell_;
};

Machine& machine();

}  // namespace qv::dosv
