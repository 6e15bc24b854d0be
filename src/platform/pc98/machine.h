// The emulated PC-98: memory with the text video memory, the I/O port that tells a high-resolution
// machine, the CRT and keyboard BIOS (interrupt 18h), the MS-DOS console extension (interrupt DCh),
// the console driver's escape sequences, the interrupt vectors of the STOP and COPY keys, and an
// optional resident 30-line BIOS extension.
//
// The console calls int18/intdc with a register block as it would call the interrupts; it writes the
// text video memory directly through far(). One machine per process (machine()); reset() builds a
// fresh one of the given configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/key_buffer.h"
#include "platform/bios/registers.h"

namespace qv::pc98 {

using Regs = bioscall::Regs;

// Segments of the text video memory: code plane, attribute plane (8 KiB each).
inline constexpr uint16_t TVRAM_CODE_SEG = 0xA000, TVRAM_ATTR_SEG = 0xA200;
inline constexpr uint16_t TVRAM_CODE_SEG_HIRES = 0xE000, TVRAM_ATTR_SEG_HIRES = 0xE200;
inline constexpr size_t TVRAM_PLANE_BYTES = 0x2000;
inline constexpr uint16_t HIRES_PORT = 0x7FDD;

// The interrupt vectors the STOP and COPY keys raise.
inline constexpr uint8_t VECTOR_COPY = 0x05, VECTOR_STOP = 0x06;

// Keyboard BIOS shift byte (interrupt 18h AH=02h).
inline constexpr uint8_t KB_SHIFT = 0x01, KB_CAPS = 0x02, KB_KANA = 0x04, KB_GRPH = 0x08,
                         KB_CTRL = 0x10;

struct MachineConfig {
  bool hires = false;        // high-resolution machine: port 7FDDh reads 0xFF, video memory at E000h
  bool lines20 = false;      // CRT in 20-line mode
  bool ext30 = false;        // a resident 30-line BIOS extension
  int ext30_rows = 0;        // rows the extension runs (e.g. 30, 33, 40); 0 = standard 25/20 lines
  uint16_t fkey_mode = 0;    // the console's CTRL+function-key mode at start
};

using KeyEntry = keybuf::KeyEntry;

class Machine {
 public:
  using Handler = void (*)();

  void reset(const MachineConfig& config);
  const MachineConfig& config() const { return config_; }

  // Host pointer to len bytes of emulated memory at seg:off; nullptr when any of it lies outside
  // the 1 MiB address space.
  uint8_t* far(uint16_t seg, uint16_t off, size_t len);
  uint8_t in_port(uint16_t port) const;

  // Interrupt vectors; a null vector returns at once (IRET).
  Handler vector(uint8_t n) const { return vectors_[n]; }
  void set_vector(uint8_t n, Handler h) { vectors_[n] = h; }
  void raise(uint8_t n);

  // Keyboard: the BIOS key buffer and the shift keys.
  void key_press(const KeyEntry& key);
  void set_held(uint8_t shift_bits) { keys_.set_held(shift_bits); }
  void set_locks(uint8_t lock_bits) { keys_.set_locks(lock_bits); }
  size_t keys_pending() const { return keys_.pending(); }

  // Display state read by the renderer and the tests.
  int cursor_col() const { return cursor_col_; }
  int cursor_row() const { return cursor_row_; }
  bool cursor_shown() const { return cursor_shown_; }
  uint16_t fkey_mode() const { return fkey_mode_; }
  bool system_fkey_line_shown() const { return fkey_line_shown_; }
  bool lines25() const { return lines25_; }
  int bell_count() const { return bell_count_; }
  void on_bell(std::function<void()> f) { on_bell_ = std::move(f); }

  // Standard output as the console driver takes it: the function-key line and line-mode escape
  // sequences change the driver's state; nothing reaches the terminal.
  void console_write(std::string_view bytes);

  // The BIOS services.
  void int18(Regs& r);
  void intdc(Regs& r);

 private:
  uint8_t shift_byte();

  MachineConfig config_;
  // Mapped anonymous memory: the kernel's zero pages until written, so the part of the
  // megabyte that is never touched costs nothing.
  struct Unmap {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Unmap> memory_;
  Handler vectors_[256] = {};
  keybuf::KeyBuffer keys_;
  int cursor_col_ = 0, cursor_row_ = 0;
  bool cursor_shown_ = true;
  uint16_t fkey_mode_ = 0;
  bool fkey_line_shown_ = true, lines25_ = true;
  bool buzzer_on_ = false;
  int bell_count_ = 0;
  std::function<void()> on_bell_;
  std::string pending_output_;
};

Machine& machine();

}  // namespace qv::pc98
