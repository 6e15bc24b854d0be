// Terminal keys -> DOS/V keyboard BIOS keys, as the standard (not the extended) keyboard services
// deliver them: Alt+letter and Alt+digit come as character 0 with the key's scan code, CTRL+Home
// (HELP), CTRL+End, CTRL+PgUp/PgDn and CTRL+arrows have scan codes of their own, and the keys
// only the extended services know (F11, F12, CTRL+Up/Down/Ins/Del, Alt with the editing keys or
// punctuation) are dropped as the standard read drops them. DOS/V has no STOP and COPY keys.
#include "console/backend.h"
#include "console/feed_common.h"
#include "console/host.h"
#include "console/keyboard_state.h"

namespace qv {

namespace cb = console_backend;
using K = term::TermKey::Kind;
using feed::push_special;

namespace {

void push_scan(uint8_t scan, ShiftState shift) { cb::push_bios_key(0, scan, shift); }

void feed_char(const term::TermKey& key, ShiftState shift) {
  bool ctrl = key.mods & term::MOD_CTRL, alt = key.mods & term::MOD_ALT;
  if (ctrl) {
    int c = feed::control_code(key.ch);
    if (c > 0) cb::push_bios_key(static_cast<uint8_t>(c), cb::scan_for_char(static_cast<uint8_t>(c)), shift);
    if (c == 0) push_scan(0x03, shift);  // CTRL+@ (CTRL+2): character 0, scan code 03h
    return;
  }
  if (alt) {
    uint32_t ch = key.ch >= 'A' && key.ch <= 'Z' ? key.ch + 0x20 : key.ch;
    if (ch >= 'a' && ch <= 'z') return push_scan(cb::scan_for_char(static_cast<uint8_t>(ch)), shift);
    if (ch >= '1' && ch <= '9') return push_scan(static_cast<uint8_t>(0x78 + ch - '1'), shift);
    if (ch == '0') return push_scan(0x81, shift);
    if (ch == '-') return push_scan(0x82, shift);
    if (ch == '=') return push_scan(0x83, shift);
    if (ch < 0x80) return;  // Alt+punctuation exists only for the extended services
  }
  feed::push_text(key.ch, shift);
}

void feed_press(const term::TermKey& key) {
  ShiftState shift = feed::shift_from_mods(key.mods);
  bool ctrl = key.mods & term::MOD_CTRL, sh = key.mods & term::MOD_SHIFT, alt = key.mods & term::MOD_ALT;
  bool editing = key.kind >= K::Up && key.kind <= K::Del;
  if (editing && alt) return;
  switch (key.kind) {
    case K::Char:
      return feed_char(key, shift);
    case K::F:
      if (key.fn < 1 || key.fn > 10) return;
      if (alt && !ctrl) return push_scan(static_cast<uint8_t>(0x68 + key.fn - 1), shift);
      return push_special(static_cast<KeyCode>((ctrl ? KEY_CTRL_FN : sh ? KEY_SHIFT_FN : KEY_FN) + key.fn - 1), shift);
    case K::Up: if (!ctrl) push_special(KEY_UP, shift); return;
    case K::Down: if (!ctrl) push_special(KEY_DOWN, shift); return;
    case K::Left: return ctrl ? push_scan(0x73, shift) : push_special(KEY_LEFT, shift);
    case K::Right: return ctrl ? push_scan(0x74, shift) : push_special(KEY_RIGHT, shift);
    case K::Home: return push_special(ctrl ? KEY_HELP : KEY_HOME, shift);
    case K::End: return ctrl ? push_scan(0x75, shift) : push_special(KEY_CLR, shift);
    case K::PgUp: return ctrl ? push_scan(0x84, shift) : push_special(KEY_ROLLDOWN, shift);
    case K::PgDn: return ctrl ? push_scan(0x76, shift) : push_special(KEY_ROLLUP, shift);
    case K::Ins: if (!ctrl) push_special(KEY_INS, shift); return;
    case K::Del: if (!ctrl) push_special(KEY_DEL, shift); return;
    case K::Esc: return cb::push_bios_key(0x1B, cb::scan_for_char(0x1B), shift);
    case K::Enter: return cb::push_bios_key(ctrl ? 0x0A : 0x0D, 0x1C, shift);
    case K::Tab: return sh ? push_scan(0x0F, shift) : cb::push_bios_key(0x09, 0x0F, shift);
    case K::Backspace: return cb::push_bios_key(ctrl ? 0x7F : 0x08, 0x0E, shift);
    case K::FocusLost: return cb::set_held_shift(0);
    default: return;
  }
}

}  // namespace

void feed_key(const term::TermKey& key) {
  if (key.event == term::EVENT_RELEASE) return;
  // The keys typed by an auto-repeat carry its mark into the keyboard buffer.
  KeyboardState& state = keyboard_state();
  state.feeding_repeat = key.event == term::EVENT_REPEAT;
  feed_press(key);
  state.feeding_repeat = false;
}

}  // namespace qv
