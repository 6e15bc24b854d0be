// Keys as the host terminal delivers them, decoded from its byte stream.
//
// InputDecoder turns the bytes of xterm/VT sequences, the Linux console, UTF-8 text and the kitty
// keyboard protocol into TermKey events; encode_key produces those bytes again (the pseudo-terminal
// test harness types with it). The console turns a TermKey into the BIOS key of its edition.
//
// Conventions of a TermKey:
//  - Text is Kind::Char with the Unicode code point in `ch` (IME input arrives as UTF-8 text).
//  - CTRL+letter is Kind::Char with the lower-case letter in `ch` and MOD_CTRL in `mods`, whether the
//    terminal sent the control byte (0x01 for CTRL+A) or a kitty event; CTRL+@ [ \ ] ^ _ likewise.
//  - Alt+key (ESC + key) is that key with MOD_ALT.
//  - Enter, Tab, Backspace and Esc are their own kinds, never Char; Shift+Tab is Tab with MOD_SHIFT.
//  - Kind::Modifier is a modifier key alone (kitty only): `fn` holds its MOD_* bit, `ch` the kitty
//    key code (57441 left Shift ...); `event` tells press or release.
//  - FocusLost/FocusGained come from focus reporting; Resize when the terminal changed its size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::term {

inline constexpr uint8_t MOD_SHIFT = 1;
inline constexpr uint8_t MOD_ALT = 2;
inline constexpr uint8_t MOD_CTRL = 4;
inline constexpr uint8_t MOD_SUPER = 8;   // only reported, never used by the editions

inline constexpr uint8_t EVENT_PRESS = 1;
inline constexpr uint8_t EVENT_REPEAT = 2;
inline constexpr uint8_t EVENT_RELEASE = 3;

struct TermKey {
  enum class Kind : uint8_t {
    None,  // nothing (a read that timed out)
    Char,
    F,     // fn = 1..12
    Up, Down, Left, Right,
    Home, End, PgUp, PgDn, Ins, Del,
    Esc, Enter, Tab, Backspace,
    Pause, PrintScreen,
    Modifier,
    FocusLost,
    FocusGained,
    Resize,
  };
  Kind kind = Kind::None;
  uint32_t ch = 0;
  int fn = 0;
  uint8_t mods = 0;            // MOD_SHIFT | MOD_ALT | MOD_CTRL (| MOD_SUPER)
  uint8_t event = EVENT_PRESS;

  friend bool operator==(const TermKey&, const TermKey&) = default;
};

// Where the live held-modifier state comes from.
enum class HeldSource : uint8_t {
  // No live source: the state is the modifiers of the last key event. A terminal without the kitty
  // protocol reports a modifier only together with a key, so holding SHIFT alone shows nothing until
  // a key is pressed, and the state drops back to none with the next key that has no modifier.
  PerEvent,
  Kitty,         // tracked from the press and release of the modifier keys themselves
  LinuxConsole,  // read from the virtual console (TIOCLINUX subcode 6) whenever asked
};

struct HeldModifiers {
  uint8_t mods = 0;  // MOD_SHIFT | MOD_ALT | MOD_CTRL
  HeldSource source = HeldSource::PerEvent;
  friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;
};

// Readable name for test messages: "Ctrl+Alt+F5 release", "Char U+3042".
std::string describe_key(const TermKey& key);

}  // namespace qv::term
