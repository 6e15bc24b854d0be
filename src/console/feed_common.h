// Helpers shared by the two editions' feed_key.
#pragma once

#include <cstdint>

#include "console/keyboard.h"
#include "platform/term/input.h"

namespace qv::feed {

// Terminal modifiers -> ShiftState (Alt is GRPH on the PC-98, ALT on DOS/V).
ShiftState shift_from_mods(uint8_t mods);

// A typed character: CP932 bytes, one BIOS key each, with the scan code of the key that types it.
// Characters CP932 cannot represent are dropped.
void push_text(uint32_t cp, ShiftState shift);

// The control code of CTRL+ch for letters and @ [ \ ] ^ _; -1 for anything else.
int control_code(uint32_t ch);

// A special key (function or editing key): character 0 with its scan code from the edition's table.
void push_special(KeyCode key, ShiftState shift);

}  // namespace qv::feed
