// The highlight-bar menu under the end confirmation and the same-name choice.
#include <optional>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "platform/text/sjis.h"
#include "ui/box_util.h"
#include "ui/dialogs.h"

namespace qv {

namespace {
void draw_item(const MenuItem& item, uint16_t attr) {
  put_text_at(item.column, item.row, attr, item.label);
}

// The next key, a double-byte character as one code (it chooses nothing, and its trail byte must
// not pass for a hot key). On the PC-98 a lead byte also comes alone, as the graphic character of
// a GRPH key: the key after it then counts by itself, so RET, ESC or an arrow is not swallowed into
// a character that does not exist. (The DOS/V keyboard types no lead byte alone.)
KeyCode read_menu_key() {
  if (console_edition() != Edition::Pc98) return read_key();
  KeyCode key = read_key_single();
  while (key < 0x100 && sjis::is_lead(static_cast<uint8_t>(key))) {
    const KeyCode next = read_key_single();
    if (next < 0x100 && sjis::is_trail(static_cast<uint8_t>(next)))
      return static_cast<KeyCode>(key << 8 | next);
    key = next;
  }
  return key;
}
}  // namespace

uint16_t choice_menu(const MenuItem* items, int count, int& index) {
  if (count <= 0) return 0x1B;
  const uint16_t plain = get_attr();
  for (int i = 0; i < count; ++i) draw_item(items[i], plain);
  set_attr(plain);

  int current = (index >= 0 && index < count) ? index : 0;
  // The box under the menu draws its items plain when the window changes its size (moving them
  // with it); the bar is drawn again over them at once. Over a pop-up that cannot follow the
  // change the menu takes no layer, so that nothing is drawn over the pop-up held back.
  std::optional<ScreenLayer> bar;
  if (top_layer_uncovered()) bar.emplace([&] {
    draw_item(items[current], make_attr(7, 1));
    set_attr(plain);
  });
  for (;;) {
    draw_item(items[current], make_attr(7, 1));
    const KeyCode key = upcase_key(read_menu_key());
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
