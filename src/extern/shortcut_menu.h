// The shortcut menu: the 26 user commands of the @shortcut section (letters A..Z, three pages),
// shown while GRPH (ALT) is held; the letter pressed with it runs its command through the command
// runner. SHIFT turns the page (and, on a screen of 15 rows or fewer, the half page first).
//
// On a terminal that reports held modifiers (kitty protocol, the Linux console) the menu stays
// open exactly while GRPH is held. Elsewhere a modifier is known only with the key it comes with:
// there Alt+letter runs that letter's command at once, and Alt with any other key (Alt+0) opens
// the menu to stay: a letter (with or without Alt) runs its command, Space, Tab or Down shows the
// next page, Up the previous one, ESC closes it.
#pragma once

#include <cstdint>

#include "settings/settings.h"

namespace qv {

// Opened by the main loop when GRPH is held without SHIFT. Returns the key read, or 0 when the
// menu closed without one.
uint16_t shortcut_menu();

// The key code the keyboard delivers for letter index 0..25 (A..Z) pressed with GRPH/ALT on the
// linked edition.
uint16_t shortcut_key(int letter);

// The page shown (0..2); kept for the whole run.
int16_t& shortcut_page();

// What the menu keeps for the whole run: the page shown last, the setting `scmkeep` (0: the menu
// opens on page 0, 1: on the page shown last; copied at start, extension modules may change it)
// and its own table of the keys that pick the letters A..Z, filled when it opens.
struct ShortcutMenuState {
  int16_t page = 0;
  int16_t scmkeep = 1;
  uint16_t keys[SHORTCUT_LETTERS] = {};
};
ShortcutMenuState& shortcut_menu_state();

}  // namespace qv
