// The copy's question when a file of the same name exists at the destination.
#include <algorithm>
#include <cstdio>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "ui/box_util.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

int16_t name_clash_box(const char* name, const char* facts) {
  box::ScreenGuard screen;
  if (!screen.ok()) {
    show_no_memory();
    return -1;
  }
  MenuItem items[4] = {{0, 0, "U: 新しい日付をコピー"},
                       {0, 0, "R: 名前を変えてコピー"},
                       {0, 0, "O: 全て上書きコピー"},
                       {0, 0, "N: 同名はコピーしない"}};
  int c = 0, prompt_row = 0;
  bool confirming = false;
  // The box for the screen's size now (the items and the prompt row follow it); drawn again,
  // centred, at the step it is at, when the window changes its size.
  auto draw = [&](bool opening) {
    // The message line is part of the saved screen: it comes back when the box closes.
    if (facts != nullptr) {
      show_message();
      show_message(facts);
    }
    const int R = box::last_row();
    c = box::middle();
    // The box reaches six rows below the middle; on a short screen it moves up so that it ends
    // above the message line (where the two files' sizes and dates are), and on the shortest it
    // loses the blank row above its prompt.
    int m = std::min(R / 2, R - 8);
    const bool blank_row = m - 3 >= 0;
    if (!blank_row) m = 3;
    prompt_row = blank_row ? m + 5 : m + 4;
    if (opening) {
      popup_frame(c - 20, m - 3, c + 18, prompt_row + 1);
    } else {
      popup_frame(c - 20, m - 3, c + 18, prompt_row + 1, false);
    }
    char line[32];
    std::snprintf(line, sizeof line, "[ %-12.12s ]", name);
    put_text_at(c - 13, m - 2, box::title2(), line);
    put_text_at(c - 13, m - 1, box::title1(), "同名のファイルがあります");
    for (int i = 0; i < 4; ++i) {
      items[i].column = static_cast<int16_t>(c - 11);
      items[i].row = static_cast<int16_t>(m + i);
      if (!opening) put_text_at(items[i].column, items[i].row, make_attr(7, 0), items[i].label);
    }
    if (opening) return;
    if (confirming) {
      put_text_at(c - 13, prompt_row, box::title1(), "よろしいですか？ (Y/N)    ");
      put_text_at(c + 11, prompt_row, make_attr(7, 1), "Y");
      goto_xy(static_cast<int16_t>(c + 11), static_cast<int16_t>(prompt_row));
    } else {
      put_text_at(c - 13, prompt_row, box::title1(), "コピー条件を選んでください");
    }
  };
  draw(true);
  beep();
  const ScreenLayer layer([&] { draw(false); });

  int index = 0;
  for (;;) {
    confirming = false;
    put_text_at(c - 13, prompt_row, box::title1(), "コピー条件を選んでください");
    if (choice_menu(items, 4, index) == 0x1B) return -1;

    confirming = true;
    put_text_at(c - 13, prompt_row, box::title1(), "よろしいですか？ (Y/N)    ");
    put_text_at(c + 11, prompt_row, make_attr(7, 1), "Y");
    goto_xy(static_cast<int16_t>(c + 11), static_cast<int16_t>(prompt_row));
    cursor_on();
    for (;;) {
      const uint16_t key = upcase_key(read_key_single());
      if (key == 0x0D || key == 'Y') {
        cursor_off();
        return static_cast<int16_t>(index);
      }
      if (key == 0x1B || key == 'N') break;
      beep();
    }
    cursor_off();
  }
}

}  // namespace qv
