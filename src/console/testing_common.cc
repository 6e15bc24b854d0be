// The parts of the test harness that are the same on both editions.
#include "console/backend.h"
#include "console/host.h"
#include "console/keyboard_state.h"
#include "console/harness.h"

namespace qv::console_testing {

namespace cb = console_backend;

// The steps depend on each other: the machine is reset before screen_start sets up a screen on it,
// and the blank fill comes last because it takes its bounds from that new screen.
void start_machine(const MachineSetup& setup) {
  install_console_host(nullptr);
  cb::reset_machine(setup);
  // Drops the state an earlier test left behind, including the underrun flag that
  // keyboard_underrun() reports.
  keyboard_state() = KeyboardState{};
  screen_start(setup.row_override);  // a fresh TextScreen
  if (setup.blank) {
    const TextScreen& s = text_screen();
    fill_rect(0, 0, s.last_col, s.last_row, ' ', make_attr(7, 0));
  }
}

void push_keys(std::string_view cp932) {
  for (char c : cp932) {
    uint8_t b = static_cast<uint8_t>(c);
    // Each byte becomes a key of its own, so a double-byte character takes two entries, lead byte
    // first. No shift is reported, even for capitals.
    cb::push_bios_key(b, cb::scan_for_char(b), 0);
  }
}

void push_key(KeyCode code, ShiftState shift) {
  if (code >= 0x1000) {
    cb::push_bios_key(0, cb::scan_for(code), shift);
  } else if (code >= 0x100) {
    cb::push_bios_key(static_cast<uint8_t>(code >> 8), 0, shift);
    cb::push_bios_key(static_cast<uint8_t>(code), 0, shift);
  } else {
    // Below 0x100 the code is the character byte itself: 'A' goes in as 0x41 with the scan code
    // looked up for it.
    cb::push_bios_key(static_cast<uint8_t>(code), cb::scan_for_char(static_cast<uint8_t>(code)), shift);
  }
}

void push_bios_key(uint8_t ch, uint8_t scan, ShiftState shift) { cb::push_bios_key(ch, scan, shift); }

void set_shift(ShiftState held) { cb::set_held_shift(held); }

bool keyboard_underrun() { return keyboard_state().underrun; }

}  // namespace qv::console_testing

#include "platform/text/codec.h"
#include "platform/text/sjis.h"

namespace qv::console_testing {

std::string printable(std::string_view cp932) {
  std::string out;
  for (size_t i = 0; i < cp932.size();) {
    size_t n = sjis::char_len(cp932, i);
    // Control bytes are escaped even if they convert, so ESC shows as \x1B; an unconvertible
    // character has each of its bytes escaped.
    if (auto u = text::cp932_to_utf8(cp932.substr(i, n)); u && (n == 2 || static_cast<uint8_t>(cp932[i]) >= 0x20)) {
      out += *u;
    } else {
      static const char HEX[] = "0123456789ABCDEF";
      for (size_t k = 0; k < n; ++k) {
        uint8_t b = static_cast<uint8_t>(cp932[i + k]);
        out += "\\x";
        out += HEX[b >> 4];
        out += HEX[b & 15];
      }
    }
    i += n;
  }
  return out;
}

}  // namespace qv::console_testing
