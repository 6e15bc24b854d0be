#include "platform/term/input_decoder.h"

#include <array>
#include <vector>

namespace qv::term {

// One control sequence as read: CSI, an optional private prefix, parameters, the final byte.
struct CsiSequence {
  char prefix = 0;  // '?', '>', '<', '=' or 0
  // params[i][j]: parameter i, sub-parameter j (colon separated); -1 when empty
  std::vector<std::vector<long>> params;
  char final = 0;
  long get(size_t i, size_t j = 0, long def = -1) const {
    if (i >= params.size() || j >= params[i].size() || params[i][j] < 0) return def;
    return params[i][j];
  }
};

namespace {

using Kind = TermKey::Kind;

// Kitty key codes of the modifier keys, in the order of the bits of held_keys_.
struct ModifierKey {
  uint32_t code;
  uint8_t mod;
};
constexpr std::array<ModifierKey, 9> kModifierKeys = {{
    {57441, MOD_SHIFT}, {57442, MOD_CTRL}, {57443, MOD_ALT}, {57444, MOD_SUPER},
    {57447, MOD_SHIFT}, {57448, MOD_CTRL}, {57449, MOD_ALT}, {57450, MOD_SUPER},
    {57453, MOD_ALT},   // AltGr (ISO level 3 shift) stands in for GRPH like the left Alt
}};

constexpr uint32_t kKittyPrintScreen = 57361;
constexpr uint32_t kKittyPause = 57362;

// A legacy modifier parameter (1 + bits) -> MOD_* bits. Caps and Num Lock are not modifiers here.
uint8_t mods_from_param(int m) { return m > 1 ? static_cast<uint8_t>((m - 1) & 0x0F) : 0; }

bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

TermKey key_of(Kind kind, uint8_t mods, uint8_t event = EVENT_PRESS, int fn = 0) {
  TermKey k;
  k.kind = kind;
  k.mods = mods;
  k.event = event;
  k.fn = fn;
  return k;
}

// The final letters CSI and SS3 share: the cursor keys, Home, End and F1..F4.
bool letter_key(char f, Kind* kind, int* fn) {
  *fn = 0;
  switch (f) {
    case 'A': *kind = Kind::Up; return true;
    case 'B': *kind = Kind::Down; return true;
    case 'C': *kind = Kind::Right; return true;
    case 'D': *kind = Kind::Left; return true;
    case 'H': *kind = Kind::Home; return true;
    case 'F': *kind = Kind::End; return true;
    case 'P': case 'Q': case 'R': case 'S': *kind = Kind::F; *fn = f - 'P' + 1; return true;
    default: return false;
  }
}

// CSI n ~ numbers
bool tilde_key(long n, Kind* kind, int* fn) {
  *fn = 0;
  switch (n) {
    case 1: case 7: *kind = Kind::Home; return true;
    case 2: *kind = Kind::Ins; return true;
    case 3: *kind = Kind::Del; return true;
    case 4: case 8: *kind = Kind::End; return true;
    case 5: *kind = Kind::PgUp; return true;
    case 6: *kind = Kind::PgDn; return true;
    case 11: case 12: case 13: case 14: case 15:
      *kind = Kind::F; *fn = static_cast<int>(n - 10); return true;
    case 17: case 18: case 19: case 20: case 21:
      *kind = Kind::F; *fn = static_cast<int>(n - 11); return true;
    case 23: case 24:
      *kind = Kind::F; *fn = static_cast<int>(n - 12); return true;
    default: return false;
  }
}

// Kitty functional key codes (keypad, Pause, PrintScreen) and the C0 keys.
bool kitty_special(uint32_t code, Kind* kind, uint32_t* ch) {
  *ch = 0;
  switch (code) {
    case 27: *kind = Kind::Esc; return true;
    case 13: case 57414: *kind = Kind::Enter; return true;
    case 9: *kind = Kind::Tab; return true;
    case 127: case 8: *kind = Kind::Backspace; return true;
    case kKittyPause: *kind = Kind::Pause; return true;
    case kKittyPrintScreen: *kind = Kind::PrintScreen; return true;
    case 57417: *kind = Kind::Left; return true;
    case 57418: *kind = Kind::Right; return true;
    case 57419: *kind = Kind::Up; return true;
    case 57420: *kind = Kind::Down; return true;
    case 57421: *kind = Kind::PgUp; return true;
    case 57422: *kind = Kind::PgDn; return true;
    case 57423: *kind = Kind::Home; return true;
    case 57424: *kind = Kind::End; return true;
    case 57425: *kind = Kind::Ins; return true;
    case 57426: *kind = Kind::Del; return true;
    default: break;
  }
  static constexpr char kKeypad[] = "0123456789./*-+\r=,";  // 57399 .. 57416
  if (code >= 57399 && code <= 57416) {
    char c = kKeypad[code - 57399];
    if (c == '\r') {
      *kind = Kind::Enter;
    } else {
      *kind = Kind::Char;
      *ch = static_cast<unsigned char>(c);
    }
    return true;
  }
  return false;
}

// A single byte below 0x80 that does not start a sequence. LF is CTRL+J, not Enter: a terminal
// in raw mode sends CR for Enter. A capital letter is typed with SHIFT (CAPS LOCK aside, which a
// legacy terminal does not report), so SHIFT+S and the other shifted letter commands work there.
TermKey byte_key(unsigned char c) {
  switch (c) {
    case '\r': return key_of(Kind::Enter, 0);
    case '\t': return key_of(Kind::Tab, 0);
    case 0x7F: case 0x08: return key_of(Kind::Backspace, 0);
    default: break;
  }
  TermKey k = key_of(Kind::Char, c < 0x20 ? MOD_CTRL : 0);
  if (c == 0x00)
    k.ch = ' ';  // CTRL+Space (CTRL+@)
  else if (c <= 0x1A)
    k.ch = static_cast<uint32_t>('a' + c - 1);  // CTRL+A..Z
  else if (c < 0x20)
    k.ch = static_cast<uint32_t>(c + 0x40);  // CTRL+[ \ ] ^ _
  else
    k.ch = c;
  if (c >= 'A' && c <= 'Z') k.mods |= MOD_SHIFT;
  return k;
}

}  // namespace

void InputDecoder::feed(std::string_view bytes) {
  buf_.append(bytes);
  while (!buf_.empty()) {
    size_t used = parse(false);
    if (used == 0) break;
    buf_.erase(0, used);
  }
}

void InputDecoder::expire() {
  while (!buf_.empty()) {
    size_t used = parse(true);
    if (used == 0) used = 1;  // cannot happen in final mode; never loop
    buf_.erase(0, used);
  }
}

bool InputDecoder::next(TermKey& key) {
  if (out_.empty()) return false;
  key = out_.front();
  out_.pop_front();
  return true;
}

uint8_t InputDecoder::kitty_held() const {
  uint8_t mods = 0;
  for (size_t i = 0; i < kModifierKeys.size(); ++i)
    if (held_keys_ & (1u << i)) mods |= kModifierKeys[i].mod;
  return mods & (MOD_SHIFT | MOD_ALT | MOD_CTRL);
}

void InputDecoder::emit(TermKey key) {
  if (key.kind == Kind::FocusLost) {
    clear_held();
    last_mods_ = 0;
  }
  if (key.kind != Kind::Modifier && key.kind != Kind::FocusLost && key.kind != Kind::FocusGained &&
      key.event != EVENT_RELEASE)
    last_mods_ = key.mods & (MOD_SHIFT | MOD_ALT | MOD_CTRL);
  out_.push_back(key);
}

size_t InputDecoder::skip_sequence() {
  size_t i = 0;
  while (i < buf_.size()) {
    unsigned char c = static_cast<unsigned char>(buf_[i]);
    if (c >= 0x20 && c <= 0x3F) {  // parameter and intermediate bytes
      ++i;
      continue;
    }
    skipping_ = false;
    // The final byte ends it; a control byte (or anything else) starts anew.
    return c >= 0x40 && c <= 0x7E ? i + 1 : i;
  }
  return i;
}

// Longer sequences and larger numbers than any terminal sends are line noise: the numbers stop
// growing (no overflow) and the sequence is dropped.
constexpr size_t kMaxSequence = 256;
constexpr long kMaxParam = 100000000;

size_t InputDecoder::parse(bool final) {
  if (skipping_) {
    if (size_t used = skip_sequence()) return used;
    if (skipping_) return 0;
  }
  unsigned char c = static_cast<unsigned char>(buf_[0]);
  if (c == 0x1B) return parse_escape(0, final, 0);
  if (c >= 0x80) return parse_utf8(0, final, 0);
  emit(byte_key(c));
  return 1;
}

size_t InputDecoder::parse_utf8(size_t start, bool final, uint8_t extra_mods) {
  unsigned char c = static_cast<unsigned char>(buf_[start]);
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (len == 0) return 1;  // a stray byte is dropped
  uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < len; ++i) {
    if (start + i >= buf_.size()) return final ? buf_.size() - start : 0;
    unsigned char t = static_cast<unsigned char>(buf_[start + i]);
    if ((t & 0xC0) != 0x80) return i;  // broken sequence: drop what came so far
    cp = (cp << 6) | (t & 0x3F);
  }
  bool bad = (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
             (len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
  if (!bad) {
    TermKey k = key_of(Kind::Char, extra_mods);
    k.ch = cp;
    emit(k);
  }
  return len;
}

// buf_[start] is ESC.
size_t InputDecoder::parse_escape(size_t start, bool final, uint8_t extra_mods) {
  size_t i = start + 1;
  if (i >= buf_.size()) {
    if (!final) return 0;
    emit(key_of(Kind::Esc, extra_mods));
    return i - start;
  }
  unsigned char c = static_cast<unsigned char>(buf_[i]);
  if (c == '[') {
    size_t used = parse_csi(i, final, extra_mods);
    if (used == 0) return 0;
    return used + 1;
  }
  if (c == 'O') {
    size_t used = parse_ss3(i, final, extra_mods);
    if (used == 0) return 0;
    return used + 1;
  }
  if (c == 0x1B) {
    if (extra_mods & MOD_ALT) {  // ESC ESC ESC: the first is a key of its own
      emit(key_of(Kind::Esc, extra_mods));
      return 1;
    }
    // ESC ESC [ ...: some terminals send Alt+special key that way. ESC ESC alone is two Esc keys.
    if (i + 1 >= buf_.size() && !final) return 0;
    if (i + 1 < buf_.size() && (buf_[i + 1] == '[' || buf_[i + 1] == 'O')) {
      size_t used = parse_escape(i, final, extra_mods | MOD_ALT);
      if (used == 0) return 0;
      return used + 1;
    }
    emit(key_of(Kind::Esc, extra_mods));
    return 1;
  }
  // Alt + key
  if (c >= 0x80) {
    size_t used = parse_utf8(i, final, MOD_ALT);
    if (used == 0) return 0;
    return used + 1;
  }
  TermKey k = byte_key(c);
  k.mods |= MOD_ALT | extra_mods;
  emit(k);
  return 2;
}

// buf_[start] is 'O' (after ESC).
size_t InputDecoder::parse_ss3(size_t start, bool final, uint8_t extra_mods) {
  size_t i = start + 1;
  long mod = 0;
  while (i < buf_.size() && buf_[i] >= '0' && buf_[i] <= '9') {
    if (mod < kMaxParam) mod = mod * 10 + (buf_[i] - '0');
    if (++i - start > kMaxSequence) {  // line noise, as with CSI: the rest goes too
      skipping_ = true;
      return i - start;
    }
  }
  if (i >= buf_.size()) {
    if (!final) return 0;
    // ESC O with nothing usable after it: Alt+O
    TermKey k = key_of(Kind::Char, MOD_ALT | extra_mods);
    k.ch = 'O';
    emit(k);
    return 1;
  }
  uint8_t mods = static_cast<uint8_t>(mods_from_param(static_cast<int>(mod)) | extra_mods);
  char f = buf_[i];
  Kind kind;
  int fn;
  if (letter_key(f, &kind, &fn)) {
    emit(key_of(kind, mods, EVENT_PRESS, fn));
  } else if (f >= 'a' && f <= 'd') {  // rxvt's Ctrl+arrows: ESC O a .. d
    letter_key(static_cast<char>(f - 'a' + 'A'), &kind, &fn);
    emit(key_of(kind, static_cast<uint8_t>(mods | MOD_CTRL), EVENT_PRESS, fn));
  } else if (f == 'M') {
    emit(key_of(Kind::Enter, mods));
  } else if (f >= 'j' && f <= 'y') {  // application keypad: * + , - . / 0..9
    TermKey k = key_of(Kind::Char, mods);
    k.ch = static_cast<uint32_t>(f - 'j' + '*');
    emit(k);
  }  // anything else: unknown, swallowed
  return i + 1 - start;
}

// buf_[start] is '[' (after ESC).
size_t InputDecoder::parse_csi(size_t start, bool final, uint8_t extra_mods) {
  size_t i = start + 1;
  if (i >= buf_.size()) {
    if (!final) return 0;
    TermKey k = key_of(Kind::Char, MOD_ALT | extra_mods);  // ESC [ alone is Alt+[
    k.ch = '[';
    emit(k);
    return 1;
  }
  // The Linux console's F1..F5: ESC [ [ A .. E
  if (buf_[i] == '[') {
    if (i + 1 >= buf_.size()) {
      if (!final) return 0;
      return i + 1 - start;
    }
    char f = buf_[i + 1];
    if (f >= 'A' && f <= 'E') emit(key_of(Kind::F, extra_mods, EVENT_PRESS, f - 'A' + 1));
    return i + 2 - start;
  }
  CsiSequence csi;
  size_t used = 0;
  if (!scan_csi(start, final, csi, used)) return used;
  if (csi.prefix == '?') {
    terminal_reply(csi);
  } else if (!csi.prefix) {
    csi_key(csi, extra_mods);
  }
  return used;
}

// Reads the parameters and the final byte of the sequence at buf_[start] ('[') into `csi`.
// True with `used` its length when it is complete; false when it is not a key sequence to act
// on, with `used` the bytes to drop (0: wait for the rest).
bool InputDecoder::scan_csi(size_t start, bool final, CsiSequence& csi, size_t& used) {
  size_t i = start + 1;
  if (buf_[i] == '?' || buf_[i] == '>' || buf_[i] == '<' || buf_[i] == '=') csi.prefix = buf_[i++];
  csi.params.emplace_back();
  csi.params.back().push_back(-1);
  for (;; ++i) {
    if (i - start > kMaxSequence) {
      // No terminal sends that: line noise, dropped whole, also the part still to come.
      skipping_ = true;
      used = i - start;
      return false;
    }
    if (i >= buf_.size()) {
      // An unfinished sequence that timed out is dropped.
      used = final ? i - start : 0;
      return false;
    }
    unsigned char c = static_cast<unsigned char>(buf_[i]);
    if (c >= '0' && c <= '9') {
      long& v = csi.params.back().back();
      if (v < 0) v = 0;
      if (v < kMaxParam) v = v * 10 + (c - '0');
    } else if (c == ';') {
      csi.params.emplace_back();
      csi.params.back().push_back(-1);
    } else if (c == ':') {
      csi.params.back().push_back(-1);
    } else if (c == '$' && !csi.prefix && csi.params.size() == 1 && csi.params[0][0] >= 0) {
      // rxvt ends the editing and function keys with '$' for Shift (ESC [ 7 $ is Shift+Home),
      // where other terminals put a modifier parameter before '~'
      csi.final = '$';
      break;
    } else if (c >= 0x20 && c <= 0x3F) {
      // other parameter or intermediate bytes: kept as part of the sequence, not interpreted
    } else if (is_final(c)) {
      csi.final = static_cast<char>(c);
      break;
    } else {
      // a control byte inside a sequence: give up the sequence, the byte starts anew
      used = i - start;
      return false;
    }
  }
  used = i + 1 - start;
  return true;
}

// The terminal's answers to the start-up questions (CSI ? ...): the kitty flags, the device
// attributes.
void InputDecoder::terminal_reply(const CsiSequence& csi) {
  if (csi.final == 'u') {
    replies_.kitty_flags_seen = true;
    replies_.kitty_flags = static_cast<int>(csi.get(0, 0, 0));
  } else if (csi.final == 'c') {
    replies_.da1_seen = true;
  }
}

// A key sequence without prefix, by its final byte; unknown sequences are swallowed whole.
void InputDecoder::csi_key(const CsiSequence& csi, uint8_t extra_mods) {
  long p0 = csi.get(0, 0, -1);
  uint8_t mods = static_cast<uint8_t>(mods_from_param(static_cast<int>(csi.get(1, 0, 1))) | extra_mods);
  uint8_t event = static_cast<uint8_t>(csi.get(1, 1, EVENT_PRESS));
  if (event < EVENT_PRESS || event > EVENT_RELEASE) event = EVENT_PRESS;

  Kind kind;
  int fn;
  switch (csi.final) {
    case 'u': {
      if (p0 < 0) return;  // CSI u alone: restore cursor, not a key
      uint32_t shifted = static_cast<uint32_t>(csi.get(0, 1, 0));
      long text = csi.get(2, 0, -1);
      kitty_key(static_cast<uint32_t>(p0), shifted, static_cast<uint8_t>(csi.get(1, 0, 1)), event,
                text > 0 ? static_cast<uint32_t>(text) : 0, text > 0);
      return;
    }
    case '~':
      tilde_sequence_key(csi, mods, event);
      return;
    case 'R':
      // CSI r;c R is a cursor position report only while one is awaited and not at row 1; a
      // report at row 1 cannot be told from Shift+F3 (CSI 1;2 R), so the probe never asks there.
      if (expect_cpr_ && p0 > 1 && csi.params.size() >= 2) {
        replies_.cpr_row = static_cast<int>(p0);
        replies_.cpr_col = static_cast<int>(csi.get(1, 0, 1));
        return;
      }
      if (p0 <= 1) emit(key_of(Kind::F, mods, event, 3));
      return;
    case '$':
    case '^':
    case '@': {
      // rxvt: '$' Shift, '^' Ctrl, '@' Ctrl+Shift in place of '~'
      const uint8_t rxvt = csi.final == '$' ? MOD_SHIFT
                           : csi.final == '^' ? MOD_CTRL
                                              : static_cast<uint8_t>(MOD_CTRL | MOD_SHIFT);
      if (tilde_key(p0, &kind, &fn)) emit(key_of(kind, static_cast<uint8_t>(mods | rxvt), event, fn));
      return;
    }
    case 'a': case 'b': case 'c': case 'd':
      // rxvt's Shift+arrows: ESC [ a .. d
      if (p0 < 0 && letter_key(static_cast<char>(csi.final - 'a' + 'A'), &kind, &fn))
        emit(key_of(kind, static_cast<uint8_t>(mods | MOD_SHIFT), event, fn));
      return;
    case 'Z': emit(key_of(Kind::Tab, static_cast<uint8_t>(mods | MOD_SHIFT), event)); return;
    case 'I': emit(key_of(Kind::FocusGained, 0)); return;
    case 'O': emit(key_of(Kind::FocusLost, 0)); return;
    default:
      if (letter_key(csi.final, &kind, &fn)) emit(key_of(kind, mods, event, fn));
      return;
  }
}

// CSI number ~ (and its modified forms): the editing and function keys.
void InputDecoder::tilde_sequence_key(const CsiSequence& csi, uint8_t mods, uint8_t event) {
  const long p0 = csi.get(0, 0, -1);
  Kind kind;
  int fn;
  if (p0 == 27 && csi.params.size() >= 3) {
    // xterm's modifyOtherKeys and tmux's extended keys: CSI 27 ; modifiers ; character ~
    // (SHIFT+RET, CTRL+RET, CTRL+Tab ...), read as the kitty form of the same key.
    long code = csi.get(2, 0, -1);
    if (code > 0 && code <= 0x10FFFF)
      kitty_key(static_cast<uint32_t>(code), 0, static_cast<uint8_t>(csi.get(1, 0, 1)), event, 0, false);
    return;
  }
  if (linux_console_ && p0 >= 25 && p0 <= 34 && p0 != 27 && p0 != 30) {
    // The console's keymap sends Shift+F3..F10 as F13..F20.
    static constexpr int kShifted[] = {3, 4, 0, 5, 6, 0, 7, 8, 9, 10};  // 25 .. 34
    emit(key_of(Kind::F, static_cast<uint8_t>(mods | MOD_SHIFT), event, kShifted[p0 - 25]));
  } else if (tilde_key(p0, &kind, &fn)) {
    emit(key_of(kind, mods, event, fn));
  }
}

void InputDecoder::kitty_key(uint32_t code, uint32_t shifted, uint8_t mod_param, uint8_t event,
                             uint32_t text, bool has_text) {
  uint8_t mods = mods_from_param(mod_param);
  bool caps = mod_param > 1 && ((mod_param - 1) & 64);
  for (size_t i = 0; i < kModifierKeys.size(); ++i) {
    if (kModifierKeys[i].code != code) continue;
    if (event == EVENT_RELEASE)
      held_keys_ &= static_cast<uint16_t>(~(1u << i));
    else
      held_keys_ |= static_cast<uint16_t>(1u << i);
    TermKey k = key_of(Kind::Modifier, mods, event, kModifierKeys[i].mod);
    k.ch = code;
    emit(k);
    return;
  }
  // Any other key tells the modifiers held at that moment: this heals a release that was lost
  // (for instance while another window had the focus).
  if (event != EVENT_RELEASE) {
    uint8_t now = mods & (MOD_SHIFT | MOD_ALT | MOD_CTRL);
    for (size_t i = 0; i < kModifierKeys.size(); ++i)
      if (!(now & kModifierKeys[i].mod)) held_keys_ &= static_cast<uint16_t>(~(1u << i));
  }
  Kind kind;
  uint32_t ch;
  if (kitty_special(code, &kind, &ch)) {
    TermKey k = key_of(kind, mods, event);
    k.ch = ch;
    emit(k);
    return;
  }
  if (code < 0x20 || (code >= 57344 && code <= 63743)) return;  // other functional keys: not ours
  // A text key. The associated text, then the shifted key, tell what the layout produces; without
  // them only letters can be shifted here.
  uint32_t cp = code;
  if ((mods & MOD_CTRL) && code >= 'a' && code <= 'z') {
    // CTRL+letter is the lower-case letter, as the control byte of a legacy terminal reads.
  } else if (has_text) {
    cp = text;
  } else if ((mods & MOD_SHIFT) && shifted) {
    cp = shifted;
  } else if (((mods & MOD_SHIFT) != 0) != caps && cp >= 'a' && cp <= 'z') {
    cp = cp - 'a' + 'A';
  }
  // Numbers that are no character (line noise, or a broken terminal) are no key either.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  TermKey k = key_of(Kind::Char, mods, event);
  k.ch = cp;
  emit(k);
}

}  // namespace qv::term
