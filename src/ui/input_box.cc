// The prompts with one input field, with and without a history of earlier entries.
#include <algorithm>
#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "platform/text/sjis.h"
#include "ui/box_util.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/popup.h"

namespace qv {

namespace {

struct FieldLayout {
  int col = 0;
  int row = 0;
};

// Frame, title and subtitle of an input prompt; the field's position.
// `first`: the prompt opens (the frame opens as set, a beep); else it is drawn again at once.
FieldLayout draw_input_frame(const char* title_text, const char* subtitle_text, int width, bool first = true) {
  const int C = box::last_col(), R = box::last_row();
  const std::string title = box::fitted(title_text), subtitle = box::fitted(subtitle_text);
  const int w = std::max({static_cast<int>(title.size()), static_cast<int>(subtitle.size()), width, 34});
  const int d = (C + 1 - w) / 2;
  if (first) {
    popup_frame(d - 4, R / 2 - 2, C - d, R / 2 + 2);
  } else {
    popup_frame(d - 4, R / 2 - 2, C - d, R / 2 + 2, false);  // drawn again: at once
  }
  put_text_at(d - 2, R / 2 - 1, box::title1(), title.c_str());
  put_text_at(d - 2, R / 2, box::title2(), subtitle.c_str());
  if (first) beep();
  return {d - 2, R / 2 + 1};
}

// The next line_input draws the box again, centred on the new size, when the window changes its
// size while it runs; `field` follows.
void redraw_box_on_resize(const char* title, const char* subtitle, int width, FieldLayout& field) {
  line_input_state().redraw_box = [title, subtitle, width, &field](int& column, int& row) {
    field = draw_input_frame(title, subtitle, width, false);
    column = field.col;
    row = field.row;
  };
}

}  // namespace

uint16_t input_box(const char* title, const char* subtitle, int width, char* text) {
  return input_box(title, subtitle, width, text, 0);
}

uint16_t input_box(const char* title, const char* subtitle, int width, char* text, int max_bytes) {
  width = std::clamp(width, 1, LINE_INPUT_MAX_WIDTH);
  box::ScreenGuard screen;
  if (!screen.ok()) {
    show_no_memory();
    return LINE_INPUT_ESC;
  }
  FieldLayout field = draw_input_frame(title, subtitle, width);
  redraw_box_on_resize(title, subtitle, width, field);
  return line_input_long(0, 0, field.col, field.row, width, text, max_bytes);
}

uint16_t history_input_box(const char* title, const char* subtitle, int width, char* text,
                           InputHistory& history, int cursor_at_start, int max_bytes) {
  width = std::clamp(width, 1, LINE_INPUT_MAX_WIDTH);
  box::ScreenGuard screen;
  if (!screen.ok()) {
    show_no_memory();
    return LINE_INPUT_ESC;
  }
  FieldLayout field = draw_input_frame(title, subtitle, width);

  const size_t entry_size = std::min<size_t>(history.entry_size, HISTORY_ENTRY_SIZE);
  const int count = std::clamp<int>(history.count, 0, HISTORY_CAPACITY - 1);
  // A text longer than the field (max_bytes past its width) scrolls in it, up to max_bytes.
  const int limit = std::clamp(max_bytes, width - 1, LINE_TEXT_MAX);
  char local[EDIT_BUFFER_SIZE] = {};
  std::memcpy(local, text, sjis::fit(text, static_cast<size_t>(limit)));
  int p = count;

  auto load_slot = [&](int slot) {
    std::memset(local, 0, sizeof local);
    const char* entry = history.slots[slot];
    std::memcpy(local, entry, strnlen(entry, entry_size - 1));
  };

  for (;;) {
    redraw_box_on_resize(title, subtitle, width, field);
    const uint16_t r = limit > width - 1
                           ? line_input_long(1, cursor_at_start, field.col, field.row, width, local, limit)
                           : line_input(1, cursor_at_start, field.col, field.row, width, local);
    if (r == LINE_INPUT_ESC) return LINE_INPUT_ESC;
    if (r == LINE_INPUT_UP) {
      if (p > 0) load_slot(--p);
    } else if (r == LINE_INPUT_DOWN) {
      if (p < count) load_slot(++p);
    } else {
      std::memcpy(text, local, std::strlen(local) + 1);
      history_append(history, local);
      return LINE_INPUT_RET;
    }
  }
}

}  // namespace qv
