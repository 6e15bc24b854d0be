// The line editor: the edit loop, its buffer and the command-line insertion keys.
#include "ui/line_input.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dos_access.h"
#include "ui/ui_state.h"

namespace qv {

LineInputState& line_input_state() { return ui_state().input; }
void reset_line_input_state() { ui_state().input = LineInputState{}; }

void enter_input_keys() {}
void leave_input_keys() {}

namespace {

// Labels of F1..F10 while a command line is typed: the macro letters of the same items.
const FkeyLabel CMDLINE_LABELS[10] = {
    {" $C   ", "", 0}, {" $X   ", "", 0}, {" $D   ", "", 0}, {" $P   ", "", 0}, {"      ", "", 0},
    {"      ", "", 0}, {"      ", "", 0}, {"      ", "", 0}, {"      ", "", 0}, {"      ", "", 0},
};

class Editor {
 public:
  // max_bytes: the longest text; beyond width - 1 the field scrolls.
  Editor(EditBuffer& b, int column, int row, int width, int max_bytes, bool masked)
      : b_(b), column_(column), row_(row), width_(width), max_(max_bytes), scrolls_(max_bytes > width - 1),
        masked_(masked) {}

  void rebuild_kinds() {
    std::memset(b_.kind, 0, sizeof b_.kind);
    int i = 0;
    while (i < b_.length) {
      // A lead byte with nothing after it (a damaged initial text) stays a single byte, so the
      // cursor never steps past the end.
      if (sjis::is_lead(b_.text[i]) && i + 1 < b_.length) {
        b_.kind[i] = KIND_LEAD;
        b_.kind[i + 1] = KIND_TRAIL;
        i += 2;
      } else {
        b_.kind[i] = KIND_SINGLE;
        ++i;
      }
    }
  }

  void set_text(const char* text, size_t n) {
    std::memset(b_.text, 0, sizeof b_.text);
    std::memcpy(b_.text, text, n);
    b_.length = static_cast<int16_t>(n);
    rebuild_kinds();
  }

  void move_to(int column, int row) {
    column_ = column;
    row_ = row;
  }

  void paint_blank_field() {
    goto_xy(column_, row_);
    put_text(std::string(width_, ' ').c_str());
  }

  void show() {
    cursor_off();
    if (scrolls_) {
      show_window();
      return;
    }
    goto_xy(column_, row_);
    if (masked_)
      put_text(std::string(b_.length, '*').c_str());
    else
      put_text(b_.text);
    goto_xy(column_ + b_.cursor, row_);
    cursor_on();
  }

  void left() {
    if (b_.cursor == 0) return;
    b_.cursor -= (b_.cursor >= 2 && b_.kind[b_.cursor - 1] == KIND_TRAIL) ? 2 : 1;
  }
  void right() {
    if (b_.cursor >= b_.length) return;
    b_.cursor += b_.kind[b_.cursor] == KIND_LEAD ? 2 : 1;
  }
  void home() { b_.cursor = 0; }
  void end() { b_.cursor = b_.length; }

  void delete_at_cursor() {
    if (b_.cursor >= b_.length) return;
    remove(b_.cursor, b_.kind[b_.cursor] == KIND_LEAD ? 2 : 1);
  }
  void backspace() {
    if (b_.cursor == 0) return;
    const int n = (b_.cursor >= 2 && b_.kind[b_.cursor - 1] == KIND_TRAIL) ? 2 : 1;
    b_.cursor -= n;
    remove(b_.cursor, n);
  }

  void clear_line() {
    std::memcpy(b_.recall, b_.text, sizeof b_.recall);
    paint_blank_field();
    std::memset(b_.text, 0, sizeof b_.text);
    std::memset(b_.kind, 0, sizeof b_.kind);
    b_.cursor = b_.length = 0;
  }

  void recall() {
    const int old_length = b_.length;
    char saved[EDIT_BUFFER_SIZE];
    std::memcpy(saved, b_.recall, sizeof saved);
    set_text(saved, std::strlen(saved));
    if (masked_) ::explicit_bzero(saved, sizeof saved);
    b_.cursor = b_.length;
    if (old_length > b_.length && !scrolls_) {
      cursor_off();
      goto_xy(column_ + b_.length, row_);
      put_text(std::string(old_length - b_.length, ' ').c_str());
    }
  }

  // Inserts n bytes at the cursor when the text stays within its longest; else nothing (a beep
  // where the field scrolls: the text there is longer than what is seen of it).
  void insert(const char* bytes, int n) {
    if (n <= 0) return;
    if (b_.length + n > max_) {
      if (scrolls_) beep();
      return;
    }
    std::memmove(b_.text + b_.cursor + n, b_.text + b_.cursor, b_.length - b_.cursor + 1);
    std::memcpy(b_.text + b_.cursor, bytes, n);
    b_.length = static_cast<int16_t>(b_.length + n);
    b_.cursor = static_cast<int16_t>(b_.cursor + n);
    rebuild_kinds();
  }

 private:
  void remove(int at, int n) {
    std::memmove(b_.text + at, b_.text + at + n, b_.length - at - n + 1);
    b_.length = static_cast<int16_t>(b_.length - n);
    // The cells the shorter text no longer covers (a scrolling field is drawn whole each time).
    if (!scrolls_) {
      cursor_off();
      goto_xy(column_ + b_.length, row_);
      put_text(n == 2 ? "  " : " ");
      cursor_on();
    }
    rebuild_kinds();
  }

  // The part of the text from first_ that fits the field, the rest of the field blank; first_
  // moves so that the cursor's cell is in the field, by whole characters.
  void show_window() {
    if (b_.cursor < first_) first_ = b_.cursor;
    while (b_.cursor - first_ > width_ - 1) first_ += b_.kind[first_] == KIND_LEAD ? 2 : 1;
    // Scrolled back as far as the end of the text allows: no blank field beside a hidden start.
    while (first_ > 0) {
      const int back = first_ >= 2 && b_.kind[first_ - 1] == KIND_TRAIL ? 2 : 1;
      if (b_.length - (first_ - back) > width_ - 1) break;
      first_ -= back;
    }
    std::string shown(b_.text + first_, static_cast<size_t>(b_.length - first_));
    if (masked_) shown.assign(shown.size(), '*');
    shown.resize(sjis::fit(shown, static_cast<size_t>(width_)));
    shown.resize(static_cast<size_t>(width_), ' ');
    goto_xy(column_, row_);
    put_text(shown.c_str());
    goto_xy(column_ + b_.cursor - first_, row_);
    cursor_on();
  }

  EditBuffer& b_;
  int column_, row_, width_;
  int max_;
  bool scrolls_;
  int first_ = 0;  // offset of the first byte shown, on a character boundary
  bool masked_;
};

// F1/F2: the name under the panel cursor, F2 without its extension.
std::string insertion_name(bool without_extension) {
  std::string name = ui_dos::current_entry_name();
  if (without_extension) {
    const size_t dot = sjis::rfind_char(name, '.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

// F4: the current directory with its drive; the root loses its backslash ("A:").
std::string insertion_directory() {
  std::string dir = ui_dos::current_directory();
  if (dir.empty() || dir.size() > 63) return {};
  sjis::drop_trailing_backslash(dir);
  return dir;
}

}  // namespace

uint16_t line_input(int allow_updown, int cursor_at_start, int column, int row, int width, char* text) {
  return line_input_long(allow_updown, cursor_at_start, column, row, width, text, 0);
}

uint16_t line_input_long(int allow_updown, int cursor_at_start, int column, int row, int width, char* text,
                         int max_bytes) {
  LineInputState& st = line_input_state();
  EditBuffer& b = st.buffer;
  width = std::clamp(width, 1, LINE_INPUT_MAX_WIDTH);
  max_bytes = std::clamp(max_bytes, width - 1, LINE_TEXT_MAX);

  enter_input_keys();
  if (st.cmdline_mode == 1) {
    for (int n = 1; n <= 10; ++n) draw_fkey_label(n, false, CMDLINE_LABELS);
  }

  std::memset(b.text, 0, sizeof b.text);
  std::memset(b.recall, 0, sizeof b.recall);
  Editor ed(b, column, row, width, max_bytes, st.input_masked == 1);
  const Settings& s = settings();
  set_attr(make_attr(s.effield.colour, s.effield.attr));
  ed.paint_blank_field();
  // The field has max_bytes of room; a longer initial text is cut at a character boundary
  // rather than drawn over whatever lies beside the field.
  const size_t initial = sjis::fit(text, static_cast<size_t>(max_bytes));
  ed.set_text(text, initial);
  b.cursor = cursor_at_start ? 0 : b.length;

  // A change of the window's size while the line is typed: the box is drawn again for the new
  // size (by the one who drew it) and the field with the text typed so far.
  std::function<void(int&, int&)> redraw_box = std::move(st.redraw_box);
  st.redraw_box = nullptr;
  std::optional<ScreenLayer> layer;
  if (redraw_box) {
    layer.emplace([&] {
      int col = column, r = row;
      redraw_box(col, r);
      ed.move_to(col, r);
      if (st.cmdline_mode == 1) {
        for (int n = 1; n <= 10; ++n) draw_fkey_label(n, false, CMDLINE_LABELS);
      }
      set_attr(make_attr(s.effield.colour, s.effield.attr));
      ed.paint_blank_field();
      ed.show();
    });
  }

  uint16_t result = 0;
  while (result == 0) {
    ed.show();
    // The shift keys are taken with the key itself: once it is read, the keyboard may already
    // report the keys typed after it.
    ShiftState shift = 0;
    RawKey key = read_raw_key(&shift);

    if (key == 0x05 || key == RAW_UP) key = LINE_INPUT_UP;
    else if (key == 0x18 || key == RAW_DOWN) key = LINE_INPUT_DOWN;
    else if ((shift & SHIFT_HELD) && key == RAW_LEFT) key = 0x01;
    else if ((shift & SHIFT_HELD) && key == RAW_RIGHT) key = 0x06;

    switch (key) {
      case RAW_LEFT: case 0x13: ed.left(); break;
      case RAW_RIGHT: case 0x04: ed.right(); break;
      case 0x01: ed.home(); break;
      case 0x06: ed.end(); break;
      case RAW_DEL: case 0x07: ed.delete_at_cursor(); break;
      case 0x08: ed.backspace(); break;
      case RAW_CLEAR: ed.clear_line(); break;
      case RAW_RECALL: ed.recall(); break;
      case 0x0D:
        std::memcpy(text, b.text, b.length + 1);
        result = LINE_INPUT_RET;
        break;
      case 0x1B: result = LINE_INPUT_ESC; break;
      case LINE_INPUT_UP:
      case LINE_INPUT_DOWN:
        if (allow_updown) {
          std::memcpy(text, b.text, b.length + 1);
          result = key;
        }
        break;
      case RAW_F1: case RAW_F1 + 1: case RAW_F1 + 2: case RAW_F1 + 3: {
        if (st.cmdline_mode != 1) break;
        std::string insert;
        if (key == RAW_F1 || key == RAW_F1 + 1) {
          insert = insertion_name(key == RAW_F1 + 1);
        } else if (key == RAW_F1 + 2) {
          const int drive = ui_dos::current_drive();
          if (drive >= 1 && drive <= 26) insert = {static_cast<char>('A' + drive - 1), ':'};
        } else {
          insert = insertion_directory();
        }
        ed.insert(insert.data(), static_cast<int>(insert.size()));
        break;
      }
      default:
        if (key >= 0x8000) {
          const char pair[2] = {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
          ed.insert(pair, 2);
        } else if ((key >= 0x20 && key <= 0x7E) || (key >= 0xA1 && key <= 0xDF)) {
          const char c = static_cast<char>(key);
          ed.insert(&c, 1);
        }
        break;
    }
  }

  // A password leaves nothing in the editor (text, recall line, kinds): the caller holds the
  // one copy, which it wipes once it has been used.
  if (st.input_masked == 1) ::explicit_bzero(&b, sizeof b);

  set_attr(make_attr(7, 0));
  cursor_off();
  leave_input_keys();
  return result;
}

}  // namespace qv
