// The module menu of the COPY key: one line per loaded module, picked with the bar or its digit.
#include <algorithm>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "modules/modules.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

// Control codes follow the alphabet, E being the 5th letter and X the 24th; they move the bar up
// and down.
constexpr KeyCode CTRL_E = 0x05;
constexpr KeyCode CTRL_X = 0x18;
constexpr size_t TITLE_BYTES = 32;

// "%X: %-32.32s": at most 32 bytes of the title, never half a double-byte character.
std::string menu_line(int index, const char* title) {
  const std::string_view t = title ? std::string_view(title, ::strnlen(title, 256)) : "";
  std::string line;
  line += static_cast<char>(index < 10 ? '0' + index : 'A' + index - 10);
  line += ": ";
  // Padding keeps each line at 35 bytes, so a redraw covers the old one fully. If a double-byte
  // character would straddle byte 32, 31 bytes are kept and one space is added.
  const size_t n = sjis::fit(t, TITLE_BYTES);
  line.append(t.substr(0, n));
  line.append(TITLE_BYTES - n, ' ');
  return line;
}

// Where the menu's rows go. On a screen of 17 rows or more: the frame from 16 rows above the
// last row to the message line, the title, a blank row, the ten module lines, a blank row, the
// keys. On a shorter one the blank rows go and the lines show as many as fit, scrolled with the
// bar, so that the frame and the title always stay on the screen.
struct MenuLayout {
  int top, title, first_line, visible, help, bottom;
};

MenuLayout menu_layout(int count, int r) {
  if (r >= 16) return {r - 16, r - 15, r - 13, MODULE_SLOTS, r - 2, r - 1};
  const int visible = std::max(1, std::min(count, r - 4));
  const int first_line = r - 2 - visible;
  return {first_line - 2, first_line - 1, first_line, visible, r - 2, r - 1};
}

void draw_line(int c, const MenuLayout& m, int first, int index, bool reversed) {
  set_attr(make_attr(7, reversed ? ATTR_REVERSE : 0));
  goto_xy(static_cast<int16_t>(c + 3), static_cast<int16_t>(m.first_line + index - first));
  put_text(menu_line(index, module_title(static_cast<int16_t>(index))));
  set_attr(make_attr(7, 0));
}

}  // namespace

void module_menu() {
  int count = module_state().loaded_count;
  if (count <= 0) return;
  if (count > MODULE_SLOTS) count = MODULE_SLOTS;
  uint8_t* area = static_save_area();
  save_screen(area);
  const TextScreen& screen = text_screen();
  const int C = screen.last_col, r = screen.last_row;
  const int c = (C + 1) / 2;
  const MenuLayout m = menu_layout(count, r);
  popup_frame(c, m.top, c + 38, m.bottom);
  beep();
  set_attr(make_attr(settings().dltitle1));
  goto_xy(static_cast<int16_t>(c + 9), static_cast<int16_t>(m.title));
  put_text("拡張モジュール呼び出し");
  goto_xy(static_cast<int16_t>(c + 5), static_cast<int16_t>(m.help));
  put_text("RET:呼び出し ESC:取り消し ↑↓");

  int line = 0, first = 0;  // the bar's module, the first module shown
  auto draw_lines = [&] {
    for (int i = first; i < count && i < first + m.visible; ++i) draw_line(c, m, first, i, false);
  };
  draw_lines();
  for (;;) {
    if (line < first || line >= first + m.visible) {
      first = line < first ? line : line - m.visible + 1;
      draw_lines();
    }
    draw_line(c, m, first, line, true);
    const KeyCode key = read_key();
    draw_line(c, m, first, line, false);
    if (key == KEY_ESC) break;
    if (key == KEY_RET) {
      run_module(static_cast<int16_t>(line));
      break;
    }
    if (key == KEY_UP || key == CTRL_E) {
      line = line == 0 ? count - 1 : line - 1;
    } else if (key == KEY_DOWN || key == CTRL_X) {
      line = line == count - 1 ? 0 : line + 1;
    } else if (key >= '0' && key <= '9' && key - '0' < count) {
      run_module(static_cast<int16_t>(key - '0'));
      break;
    }
  }
  restore_screen(area);
}

}  // namespace qv
