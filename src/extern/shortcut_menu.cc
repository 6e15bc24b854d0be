#include "extern/shortcut_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/program_state.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "extern/runner.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

constexpr int ROWS_PER_COLUMN = 13;
constexpr int POLL_MS = 50;

constexpr uint8_t PC98_KEYS[SHORTCUT_LETTERS] = {
    0x9E, 0x84, 0x82, 0xE6, 0xE4, 0xE7, 0xEC, 0xED, 0xE8, 0xEA, 0xEB, 0x8E, 0x86,
    0x85, 0xE9, 0x8D, 0x9C, 0xE5, 0x9F, 0xEE, 0xF0, 0x83, 0x9D, 0x81, 0xEF, 0x80};
constexpr uint8_t DOSV_KEYS[SHORTCUT_LETTERS] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The menu consults this copy of scmkeep, not the settings; when it is 0 each opening starts at
// page 0.
ShortcutMenuState g_menu;
const StateReset reset_this{[] { g_menu = ShortcutMenuState{}; }};
const SettingsCopy copy_this{[](const Settings& s) { g_menu.scmkeep = s.scmkeep; }};

struct Layout {
  int left, top, right, bottom;
  int rows;       // entries shown per column at a time
  int sub_pages;  // parts of one page
};

// Needs 13 text rows plus a frame. With last_row 24 the box spans rows 8 to 22, leaving rows 9 to
// 21 for entries. On a low screen, such as last_row 12, only 10 rows fit, so a page is split into
// 13 / 10 + 1 = 2 parts.
Layout layout() {
  const TextScreen& ts = text_screen();
  const int c = (ts.last_col + 1) / 2;
  const int r = ts.last_row;
  Layout l;
  l.left = c - 40;
  l.right = c + 38;
  if (r > 15) {
    l.top = r - 16;
    l.bottom = r - 2;
    l.rows = ROWS_PER_COLUMN;
    l.sub_pages = 1;
  } else {
    l.top = 0;
    l.bottom = r - 1;
    l.rows = r - 2;
    l.sub_pages = l.rows >= ROWS_PER_COLUMN ? 1 : ROWS_PER_COLUMN / l.rows + 1;
  }
  return l;
}

// The length is bounded because a field filled to its full size has no terminating zero.
std::string text_of(const char* field) { return std::string(field, strnlen(field, SHORTCUT_TEXT_SIZE)); }

void draw(const Layout& l, int sub) {
  const TextScreen& ts = text_screen();
  const int c = (ts.last_col + 1) / 2;
  const uint16_t white = make_attr(7, 0);
  popup_frame(l.left, l.top, l.right, l.bottom, false);
  char page[16];
  std::snprintf(page, sizeof page, " Page: %2d ", g_menu.page);
  set_attr(white);
  goto_xy(static_cast<int16_t>(c + 28), static_cast<int16_t>(l.bottom));
  put_text(page);
  // Wipes the inside first, since a shorter text would leave the tail of the previous part's line
  // visible.
  fill_rect(static_cast<int16_t>(l.left + 2), static_cast<int16_t>(l.top + 1),
            static_cast<int16_t>(l.right - 1), static_cast<int16_t>(l.bottom - 1), ' ', white);
  const Settings& s = settings();
  const int first = sub * l.rows;
  for (int row = 0; row < l.rows && first + row < ROWS_PER_COLUMN; ++row) {
    for (int column = 0; column < 2; ++column) {
      // The left column holds A to M and the right one N to Z: row 2 of the right column in part 0
      // is 0 + 2 + 13 = 15, the letter P.
      const int i = first + row + column * ROWS_PER_COLUMN;
      const ShortcutRecord& rec = s.shortcut[i];
      std::string line(1, static_cast<char>('A' + i));
      line += ':';
      std::string comment = text_of(rec.comment[g_menu.page]);
      line += comment.empty() ? text_of(rec.command[g_menu.page]) : comment;
      set_attr(white);
      goto_xy(static_cast<int16_t>(column == 0 ? c - 37 : c + 2),
              static_cast<int16_t>(l.top + 1 + row));
      put_text(line);
    }
  }
  set_attr(white);
}

// The next sub-page, or after the last one the next page (2 is followed by 0).
void next_part(const Layout& l, int& sub) {
  if (++sub < l.sub_pages) return;
  sub = 0;
  g_menu.page = static_cast<int16_t>((g_menu.page + 1) % SHORTCUT_PAGES);
}

// Going back from part 0 lands on the last part of the page before. Adding SHORTCUT_PAGES - 1
// rather than subtracting 1 keeps the dividend from going negative, so page 0 wraps to the last
// page.
void previous_part(const Layout& l, int& sub) {
  if (--sub >= 0) return;
  sub = l.sub_pages - 1;
  g_menu.page = static_cast<int16_t>((g_menu.page + SHORTCUT_PAGES - 1) % SHORTCUT_PAGES);
}

// The entry a key selects: the GRPH code of its letter (typed with GRPH), or in the menu that
// stays open also the plain letter. -1 for none.
int entry_for(uint16_t key, ShiftState shift, bool plain_letters) {
  if (plain_letters && !(shift & GRPH_HELD)) {
    if (key >= 'a' && key <= 'z') return key - 'a';
    if (key >= 'A' && key <= 'Z') return key - 'A';
    return -1;
  }
  for (int i = 0; i < SHORTCUT_LETTERS; ++i) {
    if (g_menu.keys[i] == key) return i;
  }
  return -1;
}

}  // namespace

uint16_t shortcut_key(int letter) {
  if (letter < 0 || letter >= SHORTCUT_LETTERS) return 0;
  return console_edition() == Edition::Pc98 ? PC98_KEYS[letter] : DOSV_KEYS[letter];
}

int16_t& shortcut_page() { return g_menu.page; }
ShortcutMenuState& shortcut_menu_state() { return g_menu; }

uint16_t shortcut_menu() {
  const Settings& s = settings();
  for (int i = 0; i < SHORTCUT_LETTERS; ++i) g_menu.keys[i] = shortcut_key(i);
  if (g_menu.scmkeep == 0 || g_menu.page < 0 || g_menu.page >= SHORTCUT_PAGES) g_menu.page = 0;
  uint8_t* area = static_save_area();
  save_screen(area);
  Layout l = layout();
  int sub = 0;
  draw(l, sub);
  // Drawn again for the new size, at the page shown, when the window changes its size (the
  // command chosen runs after the menu has gone).
  std::optional<ScreenLayer> layer(std::in_place, [&] {
    l = layout();
    sub = std::min(sub, l.sub_pages - 1);
    draw(l, sub);
  });

  const bool live = held_modifiers_live();
  uint16_t result = 0;
  int chosen = -1;
  bool stay = false;  // the menu a non-letter Alt key opened, where modifiers are not reported
  bool shift_down = true;  // SHIFT counts once it has been released
  for (;;) {
    ShiftState shift = 0;
    const bool waiting = key_waiting(&shift) != 0;
    if (live) {
      if (shift & SHIFT_HELD) {
        if (!shift_down) {
          next_part(l, sub);
          draw(l, sub);
        }
        shift_down = true;
      } else {
        shift_down = false;
      }
    }
    if (!waiting) {
      if (stay || (shift & GRPH_HELD)) {
        // A keyboard gone for good (a hang-up) closes the menu.
        if (ConsoleHost* host = console_host()) {
          host->present();
          if (host->wait_input(POLL_MS) < 0) break;
        } else if (stay) {
          break;
        }
        continue;
      }
      break;
    }
    ShiftState key_shift = 0;
    const uint16_t key = read_key_single(&key_shift);
    const int entry = entry_for(key, key_shift, stay);
    if (entry >= 0) {
      chosen = entry;
      result = key;
      break;
    }
    if (!stay && !live && (key_shift & GRPH_HELD)) {
      // Alt with a key that is no letter, on a terminal that reports modifiers only with keys:
      // the menu stays open for a letter or ESC.
      stay = true;
      continue;
    }
    if (!stay) {
      result = key;
      break;
    }
    if (key == 0x1B) {
      result = key;
      break;
    }
    if (key == ' ' || key == '\t' || key == KEY_DOWN) {
      next_part(l, sub);
      draw(l, sub);
    } else if (key == KEY_UP) {
      previous_part(l, sub);
      draw(l, sub);
    }
  }

  layer.reset();
  if (chosen >= 0) {
    const std::string command = text_of(s.shortcut[chosen].command[g_menu.page]);
    expand_and_run(0, command);
  }
  set_attr(make_attr(7, 0));
  restore_screen(area);
  if (chosen >= 0) {
    unmark_all();
    read_directory();
    draw_disk_totals(0);
  }
  return result;
}

}  // namespace qv
