// The yes/no question, the message that waits for a key, the drive-letter prompt and the busy
// notice.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "console/busy.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "ui/box_util.h"
#include "ui/dialogs.h"
#include "ui/dos_access.h"
#include "ui/popup.h"

namespace qv {

namespace {

using box::fitted;
using box::widest_text;

// The longest line in bytes sets the width, but min_width wins even over the screen's limit. On 80
// columns the limit is 72, so a 50-byte line with a minimum of 42 gives 50.
int box_width(int min_width, std::initializer_list<const std::string*> lines) {
  int w = min_width;
  for (const std::string* line : lines) w = std::max(w, static_cast<int>(line->size()));
  return std::min(w, std::max(widest_text(), min_width));
}

// `opening`: the frame opens as set; else (drawn again for a new screen size) at once.
void frame_for(int w, int top, int bottom, bool opening = true) {
  const int d = (box::last_col() + 1 - w) / 2;
  if (opening) {
    popup_frame(d - 4, top, d + w + 2, bottom);
  } else {
    popup_frame(d - 4, top, d + w + 2, bottom, false);
  }
}

void centred_line(int row, uint16_t attr, const std::string& text) {
  put_text_at(box::center_column(static_cast<int>(text.size())), row, attr, text.c_str());
}

}  // namespace

int16_t yes_no_box(const char* message) {
  box::ScreenGuard screen;
  if (!screen.ok()) {
    show_no_memory();
    return 1;
  }
  // The box for the screen's size now; drawn again centred when the window changes its size.
  auto draw = [message](bool opening) {
    const int R = box::last_row(), c = box::middle();
    const std::string line = fitted(message);
    frame_for(box_width(42, {&line}), R / 2 - 2, R / 2 + 2, opening);
    centred_line(R / 2 - 1, box::title1(), line);
    put_text_at(c + 11, R / 2 + 1, make_attr(7, 1), "Y");
    put_text_at(c - 13, R / 2 + 1, neutral_attr(), "よろしいですか (Y/N)？");
    goto_xy(c + 11, R / 2 + 1);
  };
  draw(true);
  beep();
  const ScreenLayer layer([&] { draw(false); });

  cursor_on();
  const uint16_t key = read_key_single();
  cursor_off();
  return (key == 0x0D || upcase_key(key) == 'Y') ? 0 : 1;
}

int16_t message_box(const char* line1, const char* line2) {
  box::ScreenGuard screen;
  if (!screen.ok()) {
    show_no_memory();
    return 0;
  }
  auto draw = [line1, line2](bool opening) {
    const int R = box::last_row(), c = box::middle();
    const std::string first = fitted(line1), second = fitted(line2);
    frame_for(box_width(42, {&first, &second}), R / 2 - 2, R / 2 + 2, opening);
    centred_line(R / 2 - 1, box::title1(), first);
    centred_line(R / 2, box::title2(), second);
    put_text_at(c - 14, R / 2 + 1, neutral_attr(), "何かキーを押してください");
  };
  draw(true);
  beep();
  const ScreenLayer layer([&] { draw(false); });
  read_key();
  return 0;
}

int16_t drive_prompt(const char* message) {
  box::ScreenGuard screen;
  if (!screen.ok()) {
    show_no_memory();
    return 0;
  }
  int current = ui_dos::current_drive();
  const int n = std::clamp(ui_dos::drive_count(), 1, 26);
  if (current < 1 || current > 26) current = 1;

  int R = 0, d = 0;
  char letter = static_cast<char>('A' + current - 1);
  // The box for the screen's size now (R and d follow it); drawn again centred, with the letter
  // chosen so far, when the window changes its size.
  auto draw = [&](bool opening) {
    R = box::last_row();
    const std::string line = fitted(message);
    const int w = box_width(36, {&line});
    d = (box::last_col() + 1 - w) / 2;
    frame_for(w, R / 2 - 2, R / 2 + 2, opening);
    centred_line(R / 2 - 1, box::title1(), line);
    put_text_at(d + 2, R / 2, box::title2(), "ドライブ名を入力してください");
    char range[16];
    std::snprintf(range, sizeof range, "< A: - %c: >", 'A' + n - 1);
    put_text_at(d + 4, R / 2 + 1, neutral_attr(), range);
    if (!opening) {
      const char cell[2] = {letter, 0};
      put_text_at(d + 18, R / 2 + 1, make_attr(7, 1), cell);
      goto_xy(d + 18, R / 2 + 1);
    }
  };
  draw(true);
  beep();
  const ScreenLayer layer([&] { draw(false); });

  int16_t result = -1;
  cursor_on();
  while (result < 0) {
    const char cell[2] = {letter, 0};
    put_text_at(d + 18, R / 2 + 1, make_attr(7, 1), cell);
    goto_xy(d + 18, R / 2 + 1);
    const uint16_t key = upcase_key(read_key_single());
    if (key == 0x0D) {
      if (letter - 'A' + 1 <= n) result = static_cast<int16_t>(letter - 'A' + 1);
    } else if (key == 0x1B) {
      result = 0;
    } else if (key >= 'A' && key <= 'Z') {
      letter = static_cast<char>(key);
    } else {
      beep();
    }
  }
  cursor_off();
  return result;
}

SaveArea busy_box(const char* message) {
  SaveArea area = allocate_save_area();
  if (!area) return nullptr;
  save_screen(area.get());
  const int R = box::last_row();
  const std::string line = fitted(message);
  frame_for(box_width(36, {&line}), R / 2 - 1, R / 2 + 1);
  centred_line(R / 2, box::title1(), line);
  set_attr(make_attr(7, 0));
  // The work behind the box waits for no key: the box and its text go out now.
  if (busy()) present_screen();
  return area;
}

}  // namespace qv
