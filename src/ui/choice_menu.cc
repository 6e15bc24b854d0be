// The highlight-bar menu under the end confirmation and the same-name choice.
#include "console/console.h"
#include "console/keyboard.h"
#include "platform/text/sjis.h"
#include "ui/box_util.h"
#include "ui/dialogs.h"

namespace qv {

namespace {
void draw_item(const MenuItem& item, uint16_t attr) {
  box::text_at(item.column, item.row, attr, item.label);
}
}  // namespace

uint16_t choice_menu(const MenuItem* items, int count, int& index) {
  if (count <= 0) return 0x1B;
  const uint16_t plain = get_attr();
  for (int i = 0; i < count; ++i) draw_item(items[i], plain);
  set_attr(plain);

  int current = (index >= 0 && index < count) ? index : 0;
  for (;;) {
    draw_item(items[current], make_attr(7, 1));
    KeyCode key = read_key();
    // A lead byte typed alone (a PC-98 GRPH graphic) pairs with the key after it into no
    // character: that key counts by itself, so RET and ESC are not lost.
    if (key >= 0x8100 && (key & 0xFF) != 0 && !sjis::is_trail(static_cast<uint8_t>(key & 0xFF))) key &= 0xFF;
    key = upcase_key(key);
    draw_item(items[current], make_attr(7, 0));

    int chosen = -1;
    if (key == 0x1B) {
      set_attr(make_attr(7, 0));
      return 0x1B;
    } else if (key == 0x0D) {
      chosen = current;
    } else if (key == 0x03 || key == 0x04 || key == KEY_DOWN || key == KEY_RIGHT) {
      current = (current + 1) % count;
    } else if (key == 0x12 || key == 0x13 || key == KEY_UP || key == KEY_LEFT) {
      current = (current + count - 1) % count;
    } else {
      for (int i = 0; i < count; ++i) {
        const uint8_t hot = static_cast<uint8_t>(items[i].label[0]);
        if (key < 0x100 && upcase_key(hot) == key) {
          chosen = i;
          break;
        }
      }
    }
    if (chosen >= 0) {
      draw_item(items[chosen], make_attr(7, 4));
      index = chosen;
      set_attr(make_attr(7, 0));
      return 0x0D;
    }
  }
}

}  // namespace qv
