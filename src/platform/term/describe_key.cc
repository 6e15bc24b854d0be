/*
 * Turns a terminal key into one line of text, built from modifiers, key name, details and event,
 * so that releasing F5 with Ctrl and Shift held gives "Ctrl+Shift+F5 release".
 */
#include <cstdio>

#include "platform/term/input.h"

namespace qv::term {

std::string describe_key(const TermKey& k) {
  // Indexed by the numeric value of k.kind, so the order must follow TermKey::Kind; a value past
  // the end prints "?".
  static const char* const kNames[] = {
      "None", "Char", "F", "Up", "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del",
      "Esc", "Enter", "Tab", "Backspace", "Pause", "PrintScreen", "Modifier", "FocusLost",
      "FocusGained", "Resize"};
  std::string s;
  if (k.mods & MOD_CTRL) s += "Ctrl+";
  if (k.mods & MOD_ALT) s += "Alt+";
  if (k.mods & MOD_SHIFT) s += "Shift+";
  if (k.mods & MOD_SUPER) s += "Super+";
  auto index = static_cast<size_t>(k.kind);
  s += index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "?";
  char buf[32];
  if (k.kind == TermKey::Kind::F) {
    s += std::to_string(k.fn);
  } else if (k.kind == TermKey::Kind::Char) {
    snprintf(buf, sizeof buf, " U+%04X", static_cast<unsigned>(k.ch));
    s += buf;
  } else if (k.kind == TermKey::Kind::Modifier) {
    snprintf(buf, sizeof buf, " %u (mod %d)", static_cast<unsigned>(k.ch), k.fn);
    s += buf;
  }
  if (k.event == EVENT_REPEAT) s += " repeat";
  if (k.event == EVENT_RELEASE) s += " release";
  return s;
}

}  // namespace qv::term
