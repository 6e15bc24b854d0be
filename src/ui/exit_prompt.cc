// The end confirmation of the main loop.
#include "console/keyboard.h"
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
  const int R = box::last_row(), c = box::middle();
  popup_frame(c - 18, R / 2 - 2, c + 18, R / 2 + 2);
  beep();
  put_text_at(c - 10, R / 2 - 1, box::title1(), "QV を終了しますか？");
  const MenuItem items[3] = {
      {static_cast<int16_t>(c - 11), static_cast<int16_t>(R / 2 + 1), "Y: 終了"},
      {static_cast<int16_t>(c - 3), static_cast<int16_t>(R / 2 + 1), "N: 中止"},
      {static_cast<int16_t>(c + 5), static_cast<int16_t>(R / 2 + 1), "Q: 変更"},
  };
  int index = 0;
  if (choice_menu(items, 3, index) == 0x1B) return 1;
  return static_cast<int16_t>(index);
}

}  // namespace qv
