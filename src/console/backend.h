// What the shared console code needs from the linked edition: the keyboard BIOS calls, the
// scan-code tables, the bell, and the key typing and machine reset of the test harness. Each
// backend defines these once; the lookups in the tables are shared (keyboard_common.cc).
// The line editor's raw key reader uses the BIOS calls too (it reads below the keyboard layer);
// the names stay as they are.
#pragma once

#include <cstdint>
#include <span>

#include "console/keyboard.h"

namespace qv {
class ConsoleHost;
}
namespace qv::console_testing {
struct MachineSetup;
}

namespace qv::console_backend {

struct BiosKey {
  uint8_t ch = 0;    // AL
  uint8_t scan = 0;  // AH
};

// One row of the scan-code table; the table ends with a zero scan code.
struct ScanEntry {
  uint8_t scan;
  KeyCode key;
};

// The scan-code table of an edition: F1, SHIFT+F1, CTRL+F1, F2 ... CTRL+F10, then the editing
// keys, then the end row.
inline constexpr int EDITING_KEY_COUNT = 11;
struct ScanTable {
  ScanEntry e[30 + EDITING_KEY_COUNT + 1];
};
// fn, shift_fn and ctrl_fn are the scan codes of F1, SHIFT+F1 and CTRL+F1; the nine keys after
// each follow it.
constexpr ScanTable make_scan_table(uint8_t fn, uint8_t shift_fn, uint8_t ctrl_fn,
                                    const ScanEntry (&editing)[EDITING_KEY_COUNT]) {
  ScanTable t{};
  int i = 0;
  for (int n = 0; n < 10; ++n) {
    t.e[i++] = ScanEntry{static_cast<uint8_t>(fn + n), static_cast<KeyCode>(KEY_FN + n)};
    t.e[i++] = ScanEntry{static_cast<uint8_t>(shift_fn + n), static_cast<KeyCode>(KEY_SHIFT_FN + n)};
    t.e[i++] = ScanEntry{static_cast<uint8_t>(ctrl_fn + n), static_cast<KeyCode>(KEY_CTRL_FN + n)};
  }
  for (const ScanEntry& e : editing) t.e[i++] = e;
  t.e[i] = ScanEntry{0, 0};
  return t;
}

// One key that types characters: its scan code, its unshifted and its shifted character.
struct KeyCap {
  uint8_t scan;
  const char* chars;
};

BiosKey bios_read_key();        // keyboard BIOS read (PC-98 int 18h AH=00h, DOS/V int 16h AH=00h)
bool bios_key_ready();          // AH=01h
// Waits until the BIOS holds a key, letting the host show the screen first; false when no key
// can come (no host, as in a test that typed too little, or its input gone for good).
bool bios_wait_key();
ShiftState bios_shift_state();  // AH=02h, translated into ShiftState
const ScanEntry* scan_table();
std::span<const KeyCap> key_caps();
// Scan code of the ESC key.
uint8_t esc_scan();
// Scan code of the line editor's recall key where it is no key of the scan-code table (DOS/V
// Ctrl+End); 0 when the table has it (PC-98 HELP).
uint8_t recall_scan();
// The key code of a character code 0 with an unmapped scan code (PC-98 0, DOS/V the scan code).
KeyCode unmapped_key(uint8_t scan);
// Runs at the end of read_key with the BIOS key read; `lead_alone` when a lead byte was read by
// itself and its trail byte is the next key (DOS/V: the held-key rule starts for the key).
void after_read_key(BiosKey key, bool lead_alone);
// Runs before the keyboard is looked at for the next key (DOS/V: the queued repeats of the key
// last read are dropped).
void before_key_check();
// The BIOS key(s) that type a KeyCode with the given shift keys (the harness and feed_key).
void push_bios_key(uint8_t ch, uint8_t scan, ShiftState shift);
// The shift keys held from now on.
void set_held_shift(ShiftState held);
// The machine's bell rings the host's bell from now on (nullptr: no host to ring).
void forward_bell(ConsoleHost* host);
// The test harness: a fresh machine of the setup's geometry (on the PC-98 with the STOP and COPY
// handlers installed as the start-up does).
void reset_machine(const console_testing::MachineSetup& setup);

// Shared lookups in the edition's tables:
// Scan code of a special KeyCode in the scan-code table; 0 when the table has none.
uint8_t scan_for(KeyCode key);
// Scan code of an ASCII character on the edition's keyboard; 0 when there is none.
uint8_t scan_for_char(uint8_t ch);

}  // namespace qv::console_backend
