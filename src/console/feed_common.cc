/*
 * Turns characters and modifiers from the terminal into entries for the edition's BIOS key queue,
 * which the backend owns. A typed character is converted to CP932 and queued with the scan code
 * the backend looks up for it, while a special key is queued by its scan code alone. The held
 * modifiers go to the backend separately and also set two flags in the shared keyboard state.
 */
#include "console/feed_common.h"

#include "console/backend.h"
#include "console/host.h"
#include "console/keyboard_state.h"
#include "platform/text/codec.h"

namespace qv::feed {

namespace cb = console_backend;

ShiftState shift_from_mods(uint8_t mods) {
  ShiftState s = 0;
  if (mods & term::MOD_SHIFT) s |= SHIFT_HELD;
  if (mods & term::MOD_CTRL) s |= CTRL_HELD;
  if (mods & term::MOD_ALT) s |= GRPH_HELD;
  return s;
}

void push_text(uint32_t cp, ShiftState shift) {
  uint16_t code = cp < 0x80 ? static_cast<uint16_t>(cp) : text::ucs_to_cp932(cp);
  // A Japanese keyboard layout may send the yen sign and the overline for the keys whose CP932
  // bytes 0x5C and 0x7E Japanese systems show that way.
  if (code == 0 && cp == 0xA5) code = 0x5C;
  if (code == 0 && cp == 0x203E) code = 0x7E;
  // Zero stands for "no CP932 code", so U+0000 queues nothing either.
  if (code == 0) return;
  if (code < 0x100) {
    cb::push_bios_key(static_cast<uint8_t>(code), cb::scan_for_char(static_cast<uint8_t>(code)), shift);
    return;
  }
  // The lead byte must be queued first: U+6F22 is 0x8ABF and goes in as 0x8A, then 0xBF.
  cb::push_bios_key(static_cast<uint8_t>(code >> 8), 0, shift);
  cb::push_bios_key(static_cast<uint8_t>(code), 0, shift);
}

void push_special(KeyCode key, ShiftState shift) { cb::push_bios_key(0, cb::scan_for(key), shift); }

int control_code(uint32_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<int>(ch - 'a' + 1);
  if (ch >= 'A' && ch <= 'Z') return static_cast<int>(ch - 'A' + 1);
  switch (ch) {
    case '@': return 0x00;
    case '[': return 0x1B;
    case '\\': return 0x1C;
    case ']': return 0x1D;
    case '^': return 0x1E;
    case '_': return 0x1F;
    default: return -1;
  }
}

}  // namespace qv::feed

namespace qv {

void set_held_modifiers(const term::HeldModifiers& held) {
  keyboard_state().repeats_marked = held.source == term::HeldSource::Kitty;
  keyboard_state().modifiers_live = held.source != term::HeldSource::PerEvent;
  // A per-event source cannot report a release, so its modifiers are not stored as held.
  console_backend::set_held_shift(held.source == term::HeldSource::PerEvent ? 0 : feed::shift_from_mods(held.mods));
}

}  // namespace qv
