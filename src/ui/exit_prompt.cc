// The end confirmation of the main loop.
#include "console/keyboard.h"
#include "console/layers.h"
#include "ui/box_util.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

int16_t exit_prompt() {
  box::ScreenGuard screen;
  if (!screen.ok()) {
    // Without memory for the box the question goes to the message line.
    show_message();
    beep();
    show_message("QV を終了します。よろしいですか？ [ENTER]=YES, [ESC]=NO");
    const uint16_t key = read_key();
    show_message();
    return (key == 0x0D || upcase_key(key) == 'Y') ? 0 : 1;
  }
  MenuItem items[3] = {{0, 0, "Y: 終了"}, {0, 0, "N: 中止"}, {0, 0, "Q: 変更"}};
  // The box for the screen's size now; drawn again centred (the items with it) when the window
  // changes its size.
  auto draw = [&items](bool opening) {
    const int R = box::last_row(), c = box::middle();
    if (opening) {
      popup_frame(c - 18, R / 2 - 2, c + 18, R / 2 + 2);
      beep();
    } else {
      popup_frame(c - 18, R / 2 - 2, c + 18, R / 2 + 2, false);
    }
    put_text_at(c - 10, R / 2 - 1, box::title1(), "QV を終了しますか？");
    const int16_t row = static_cast<int16_t>(R / 2 + 1);
    items[0].column = static_cast<int16_t>(c - 11);
    items[1].column = static_cast<int16_t>(c - 3);
    items[2].column = static_cast<int16_t>(c + 5);
    for (MenuItem& item : items) item.row = row;
    if (!opening) {
      for (const MenuItem& item : items) put_text_at(item.column, item.row, make_attr(7, 0), item.label);
    }
  };
  draw(true);
  const ScreenLayer layer([&] { draw(false); });
  int index = 0;
  if (choice_menu(items, 3, index) == 0x1B) return 1;
  return static_cast<int16_t>(index);
}

}  // namespace qv
