// TermKey -> the bytes a terminal sends for it; used by the test harness to type.
#include <string>

#include "platform/term/input_decoder.h"
#include "platform/text/codec.h"

namespace qv::term {
namespace {

using Kind = TermKey::Kind;

// "CSI <num> [; mods[:event]] <final>", leaving out what is at its default.
std::string csi(long num, uint8_t mods, uint8_t event, char final, bool num_always) {
  std::string s = "\x1b[";
  // The event is a subfield of the modifiers, so a non-press event forces that field out even with
  // no modifier held, as the value 1.
  bool with_mods = mods != 0 || event != EVENT_PRESS;
  // A lone 1 is dropped, so plain Up is ESC[A, but it must stay once modifiers follow: with mods
  // 4, ESC[1;5A.
  if (num_always || with_mods || num != 1) s += std::to_string(num);
  if (with_mods) {
    s += ';';
    s += std::to_string(1 + mods);
    if (event != EVENT_PRESS) {
      s += ':';
      s += std::to_string(event);
    }
  }
  s += final;
  return s;
}

int tilde_number(const TermKey& k) {
  switch (k.kind) {
    case Kind::Ins: return 2;
    case Kind::Del: return 3;
    case Kind::PgUp: return 5;
    case Kind::PgDn: return 6;
    case Kind::F:
      if (k.fn == 5) return 15;
      // The numbering has gaps at 16 and 22: F6 to F10 give 17 to 21, F11 and F12 give 23 and 24.
      // F1 to F4 fall through to 0 because letter_final has them.
      if (k.fn >= 6 && k.fn <= 10) return k.fn + 11;
      if (k.fn == 11 || k.fn == 12) return k.fn + 12;
      return 0;
    default: return 0;
  }
}

char letter_final(const TermKey& k) {
  switch (k.kind) {
    case Kind::Up: return 'A';
    case Kind::Down: return 'B';
    case Kind::Right: return 'C';
    case Kind::Left: return 'D';
    case Kind::Home: return 'H';
    case Kind::End: return 'F';
    case Kind::F: return k.fn >= 1 && k.fn <= 4 ? static_cast<char>('P' + k.fn - 1) : 0;
    default: return 0;
  }
}

}  // namespace

std::string encode_key(const TermKey& k, bool kitty) {
  std::string out;
  if (!kitty && k.event == EVENT_RELEASE) return out;
  uint8_t mods = k.mods & (MOD_SHIFT | MOD_ALT | MOD_CTRL | MOD_SUPER);
  // Without kitty a repeat is sent as another press.
  uint8_t event = kitty ? k.event : EVENT_PRESS;
  if (char f = letter_final(k)) {
    // Only unmodified F1 to F4 take the ESC O form; with a modifier they need csi, which has room
    // for the field.
    if (!kitty && mods == 0 && k.kind == Kind::F) return std::string("\x1bO") + f;
    return csi(1, mods, event, f, false);
  }
  if (int n = tilde_number(k)) return csi(n, mods, event, '~', true);
  if (kitty) {
    long code = 0;
    switch (k.kind) {
      case Kind::Char: {
        code = k.ch;
        // The base key is the unshifted one; the text (kitty flag 16) carries what it produced.
        bool upper = k.ch >= 'A' && k.ch <= 'Z';
        if (upper) code = k.ch - 'A' + 'a';
        std::string s = "\x1b[" + std::to_string(code);
        int m = mods;
        if (upper && !(mods & MOD_SHIFT)) m |= 64;  // a capital without Shift: Caps Lock
        // Text is the third field, so the modifiers are written even when they are 1: plain 'a'
        // gives ESC[97;1;97u, and 'A' without Shift gives ESC[97;65;65u.
        if (m || event != EVENT_PRESS || (k.ch >= 0x20 && !(mods & (MOD_CTRL | MOD_ALT)))) {
          s += ';' + std::to_string(1 + m);
          if (event != EVENT_PRESS) s += ':' + std::to_string(event);
        }
        if (k.ch >= 0x20 && !(mods & (MOD_CTRL | MOD_ALT)) && event != EVENT_RELEASE)
          s += ';' + std::to_string(k.ch);
        return s + 'u';
      }
      case Kind::Esc: code = 27; break;
      case Kind::Enter: code = 13; break;
      case Kind::Tab: code = 9; break;
      case Kind::Backspace: code = 127; break;
      case Kind::Pause: code = 57362; break;
      case Kind::PrintScreen: code = 57361; break;
      // For a modifier key, ch already holds the number to send.
      case Kind::Modifier: code = k.ch; break;
      case Kind::FocusLost: return "\x1b[O";
      case Kind::FocusGained: return "\x1b[I";
      default: return out;
    }
    return csi(code, mods, event, 'u', true);
  }
  std::string alt = (mods & MOD_ALT) ? "\x1b" : "";
  uint8_t rest = mods & static_cast<uint8_t>(~MOD_ALT);
  switch (k.kind) {
    case Kind::Char:
      if (rest & MOD_CTRL) {
        uint32_t c = k.ch;
        // Ctrl+c becomes 3. Capitals match no range here and yield an empty string, Alt prefix
        // included.
        if (c >= 'a' && c <= 'z') return alt + static_cast<char>(c - 'a' + 1);
        // Built by count, since a "\0" literal would append nothing.
        if (c == ' ' || c == '@') return alt + std::string(1, '\0');
        // '[' (0x5B) becomes 0x1B, the same byte as Esc.
        if (c >= '[' && c <= '_') return alt + static_cast<char>(c - 0x40);
        return out;
      }
      // Shift adds nothing here: ch is sent as it stands.
      out = alt;
      text::append_utf8(out, k.ch);
      return out;
    case Kind::Esc: return alt + "\x1b";
    case Kind::Enter: return alt + "\r";
    case Kind::Tab: return (rest & MOD_SHIFT) ? alt + "\x1b[Z" : alt + "\t";
    case Kind::Backspace: return alt + "\x7f";
    case Kind::FocusLost: return "\x1b[O";
    case Kind::FocusGained: return "\x1b[I";
    // Pause and PrintScreen have no xterm encoding (the terminals keep them); kitty has codes.
    default: return out;
  }
}

}  // namespace qv::term
