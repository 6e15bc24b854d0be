// What the shared console code needs from the linked edition: the keyboard BIOS calls, the
// scan-code table and the key typing of the test harness. Each backend defines these once.
// The line editor's raw key reader uses the BIOS calls too (it reads below the keyboard layer);
// the names stay as they are.
#pragma once

#include <cstdint>

#include "console/keyboard.h"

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

BiosKey bios_read_key();        // keyboard BIOS read (PC-98 int 18h AH=00h, DOS/V int 16h AH=00h)
bool bios_key_ready();          // AH=01h
ShiftState bios_shift_state();  // AH=02h, translated into ShiftState
const ScanEntry* scan_table();
// The key code of a character code 0 with an unmapped scan code (PC-98 0, DOS/V the scan code).
KeyCode unmapped_key(uint8_t scan);
// Runs at the end of read_key (DOS/V: the type-ahead flush).
void after_read_key();
// The BIOS key(s) that type a KeyCode with the given shift keys (the harness and feed_key).
void push_bios_key(uint8_t ch, uint8_t scan, ShiftState shift);
// The shift keys held from now on.
void set_held_shift(ShiftState held);
// Scan code of a special KeyCode in the table; 0 when the table has none.
uint8_t scan_for(KeyCode key);
// Scan code of an ASCII character on the edition's keyboard; 0 when there is none.
uint8_t scan_for_char(uint8_t ch);

}  // namespace qv::console_backend
