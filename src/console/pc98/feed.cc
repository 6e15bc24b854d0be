// Terminal keys -> PC-98 keyboard BIOS keys.
//
// PgDn is ROLL UP and PgUp ROLL DOWN (the keys that show the next and the previous page), Home is
// HOME CLR (SHIFT+Home CLR), End is HELP, Alt is GRPH, F11/F12 are vf·1/vf·2. STOP is Pause or
// Ctrl+\ and COPY is PrintScreen or Ctrl+] (no command and no prompt uses those two control codes,
// and every terminal sends them); they raise the STOP (06h) and COPY (05h) interrupts as the keys
// of the machine do. Alt+letter is GRPH+letter: the graphic character that key types on the
// machine, the code the shortcut menu knows its entries by.
#include "console/backend.h"
#include "console/feed_common.h"
#include "console/host.h"
#include "platform/pc98/machine.h"

namespace qv {

namespace cb = console_backend;
using K = term::TermKey::Kind;
using feed::push_special;

namespace {

// Character codes of GRPH+A .. GRPH+Z on the PC-98 keyboard (the same with SHIFT). Most are
// Shift-JIS lead bytes: only a single-byte read takes them as they are.
constexpr uint8_t GRPH_LETTER[26] = {
    0x9E, 0x84, 0x82, 0xE6, 0xE4, 0xE7, 0xEC, 0xED, 0xE8, 0xEA, 0xEB, 0x8E, 0x86,
    0x85, 0xE9, 0x8D, 0x9C, 0xE5, 0x9F, 0xEE, 0xF0, 0x83, 0x9D, 0x81, 0xEF, 0x80,
};

// The letter 'a'..'z' of a character in either case; 0 for anything else.
char letter_of(uint32_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<char>(ch);
  if (ch >= 'A' && ch <= 'Z') return static_cast<char>(ch - 'A' + 'a');
  return 0;
}

}  // namespace

void feed_key(const term::TermKey& key) {
  if (key.event == term::EVENT_RELEASE) return;
  ShiftState shift = feed::shift_from_mods(key.mods);
  bool ctrl = key.mods & term::MOD_CTRL, sh = key.mods & term::MOD_SHIFT;
  switch (key.kind) {
    case K::Char:
      if (ctrl && key.ch == '\\') return pc98::machine().raise(pc98::VECTOR_STOP);
      if (ctrl && key.ch == ']') return pc98::machine().raise(pc98::VECTOR_COPY);
      if (ctrl) {
        int c = feed::control_code(key.ch);
        if (c >= 0) cb::push_bios_key(static_cast<uint8_t>(c), cb::scan_for_char(c ? static_cast<uint8_t>(c) : '@'), shift);
        return;
      }
      if (char l = letter_of(key.ch); l && (key.mods & term::MOD_ALT)) {
        return cb::push_bios_key(GRPH_LETTER[l - 'a'], cb::scan_for_char(static_cast<uint8_t>(l)), shift);
      }
      return feed::push_text(key.ch, shift);
    case K::F:
      if (key.fn >= 1 && key.fn <= 10) {
        KeyCode base = ctrl ? KEY_CTRL_FN : sh ? KEY_SHIFT_FN : KEY_FN;
        return push_special(static_cast<KeyCode>(base + key.fn - 1), shift);
      }
      if (key.fn == 11 || key.fn == 12) cb::push_bios_key(0, static_cast<uint8_t>(0x52 + key.fn - 11), shift);
      return;
    case K::Up: return push_special(KEY_UP, shift);
    case K::Down: return push_special(KEY_DOWN, shift);
    case K::Left: return push_special(KEY_LEFT, shift);
    case K::Right: return push_special(KEY_RIGHT, shift);
    case K::Home: return push_special(sh ? KEY_CLR : KEY_HOME, shift);
    case K::End: return push_special(KEY_HELP, shift);
    case K::PgUp: return push_special(KEY_ROLLDOWN, shift);
    case K::PgDn: return push_special(KEY_ROLLUP, shift);
    case K::Ins: return push_special(KEY_INS, shift);
    case K::Del: return push_special(KEY_DEL, shift);
    case K::Esc: return cb::push_bios_key(0x1B, cb::scan_for_char(0x1B), shift);
    case K::Enter: return cb::push_bios_key(0x0D, cb::scan_for_char(0x0D), shift);
    case K::Tab: return cb::push_bios_key(0x09, cb::scan_for_char(0x09), shift);
    case K::Backspace: return cb::push_bios_key(0x08, cb::scan_for_char(0x08), shift);
    case K::Pause: return pc98::machine().raise(pc98::VECTOR_STOP);
    case K::PrintScreen: return pc98::machine().raise(pc98::VECTOR_COPY);
    case K::FocusLost: return cb::set_held_shift(0);
    default: return;
  }
}

}  // namespace qv
