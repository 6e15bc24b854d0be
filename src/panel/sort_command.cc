// The Sort command with its dialog, and the disk sort through the outside program dsort.
#include <cstdio>
#include <string>

#include "base/session.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "drive/drive.h"
#include "panel/panel_commands.h"
#include "panel/panel_state.h"
#include "panel/sort.h"
#include "platform/dos/shell.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

// Fourteen double-width characters, 28 columns: blank28 clears exactly this width, and writing the
// prompt again covers whatever stood in its row.
constexpr const char PROMPT[] = "ソート条件を入力してください";

void blank28(int col, int row) { put_text_at(col, row, make_attr(7, 0), "                            "); }

// RET leads from key to order to confirm. Leaving the order menu goes back to key, N at the
// confirmation goes back to order, and only the key menu can lead to cancelled.
enum class Step { key, order, confirm, done, cancelled };

}  // namespace

// The dialog; true when it ended with RET, with the chosen condition in `cond`.
bool sort_dialog(SortCondition& cond) {
  SaveArea area = allocate_save_area();
  if (!area) {
    show_no_memory();
    return false;
  }
  save_screen(area.get());
  const uint16_t white = make_attr(7, 0);

  // The menus start on name / ascending; the condition in force changes only when the dialog is
  // confirmed.
  int key = 0;
  int order = 0;
  MenuItem key_items[] = {{0, 0, "N: 名　前"}, {0, 0, "E: 拡張子"}, {0, 0, "S: サイズ"}, {0, 0, "T: 日　付"}};
  MenuItem order_items[] = {{0, 0, "U: 昇　順"}, {0, 0, "D: 降　順"}};
  Step step = Step::key;
  int cx = 0, cy = 0;
  // The box for the screen's size now (cx, cy and the items follow it); drawn again centred at
  // the step it is at, with what has been chosen, when the window changes its size.
  auto draw = [&](bool opening) {
    const TextScreen& ts = text_screen();
    cx = (ts.last_col + 1) / 2;
    cy = ts.last_row / 2;
    for (int i = 0; i < 4; ++i) {
      key_items[i].column = static_cast<int16_t>(i % 2 == 0 ? cx - 13 : cx + 4);
      key_items[i].row = static_cast<int16_t>(cy - 2 + i / 2);
    }
    for (int i = 0; i < 2; ++i) {
      order_items[i].column = static_cast<int16_t>(i == 0 ? cx - 13 : cx + 4);
      order_items[i].row = static_cast<int16_t>(cy);
    }
    popup_frame(cx - 18, cy - 3, cx + 16, cy + 2, opening);
    if (opening) {
      put_text_at(cx - 14, cy + 1, white, PROMPT);
      return;
    }
    const uint16_t chosen = make_attr(7, 4);
    for (int i = 0; i < 4; ++i)
      put_text_at(key_items[i].column, key_items[i].row, step != Step::key && i == key ? chosen : white,
                  key_items[i].label);
    if (step != Step::key) {
      for (int i = 0; i < 2; ++i)
        put_text_at(order_items[i].column, order_items[i].row,
                    step == Step::confirm && i == order ? chosen : white, order_items[i].label);
    }
    if (step == Step::confirm) {
      put_text_at(cx - 13, cy + 1, white, "よろしいですか？ (Y/N)");
      put_text_at(cx + 11, cy + 1, make_attr(7, ATTR_REVERSE), "Y");
      goto_xy(static_cast<int16_t>(cx + 11), static_cast<int16_t>(cy + 1));
    } else {
      put_text_at(cx - 14, cy + 1, white, PROMPT);
    }
    set_attr(white);
  };
  draw(true);
  beep();
  const ScreenLayer layer([&] { draw(false); });

  while (step != Step::done && step != Step::cancelled) {
    set_attr(white);
    if (step == Step::key) {
      step = choice_menu(key_items, 4, key) == KEY_RET ? Step::order : Step::cancelled;
    } else if (step == Step::order) {
      blank28(cx - 14, cy);
      set_attr(white);
      if (choice_menu(order_items, 2, order) == KEY_RET) {
        step = Step::confirm;
      } else {
        blank28(cx - 14, cy);
        step = Step::key;
      }
    } else {
      blank28(cx - 14, cy + 1);
      put_text_at(cx - 13, cy + 1, white, "よろしいですか？ (Y/N)");
      put_text_at(cx + 11, cy + 1, make_attr(7, ATTR_REVERSE), "Y");
      goto_xy(static_cast<int16_t>(cx + 11), static_cast<int16_t>(cy + 1));
      cursor_on();
      for (;;) {
        KeyCode k = upcase_key(read_key());
        if (k == 'Y' || k == KEY_RET) {
          step = Step::done;
          break;
        }
        if (k == 'N' || k == KEY_ESC) {
          blank28(cx - 14, cy + 1);
          put_text_at(cx - 14, cy + 1, white, PROMPT);
          step = Step::order;
          break;
        }
        beep();
      }
      cursor_off();
    }
  }
  restore_screen(area.get());
  if (step != Step::done) return false;
  cond.key = static_cast<int16_t>(key);
  cond.descending = static_cast<int16_t>(order);
  return true;
}

// With shift held the command only switches the always-sort mode, which read_directory consults
// after each reading; the present listing keeps its order. Otherwise the dialog edits the panel's
// own condition, which later sorts use as well.
int16_t cmd_sort() {
  draw_fkey_label(6, true, PANEL_FKEY_LABELS);
  if (session().shift & SHIFT_HELD) {
    int16_t& always = panel_state().switches.sort;
    always = always == 1 ? 0 : 1;
    show_message();
    show_message(always == 1 ? "常時ソートモードが有効です" : "常時ソートモードは無効です");
  } else if (file_table().count == 0) {
    beep();
  } else if (sort_dialog(panel_state().sort)) {
    sort_table();
    // The entries have moved, so the page on screen no longer matches the table; read_directory
    // sets the same value for a new listing.
    panel_view().shown_page = -1;
  }
  draw_fkey_label(6, false, PANEL_FKEY_LABELS);
  return 0;
}

// Uses the condition already in force, without opening the sort dialog, and asks for a yes before
// anything runs.
int16_t cmd_sort_on_disk() {
  if (remote_drive_test(-1) == 0) {
    message_box("ローカルドライブではありません", "");
    return 0;
  }
  static constexpr const char* KEY_NAMES[] = {"名前", "拡張子", "サイズ", "日付"};
  const SortCondition& cond = panel_state().sort;
  char question[80];
  std::snprintf(question, sizeof question, "ディレクトリ内ファイルを %s, %s で再配置します",
                KEY_NAMES[cond.key & 3], cond.descending ? "降順" : "昇順");
  if (yes_no_box(question) != 0) return 0;
  show_message("処理中...");
  // Kept in a variable because the failure box shows the same line that was run.
  std::string line = disk_sort_command(cond);
  int status = 0;
  // dsort reports its errors on the terminal: it gets the normal screen while it runs, so that
  // nothing it writes lands in the panel.
  hand_over_screen();
  dos::DosStatus st = dos::dos_run_command(line, status);
  // The screen is taken back before the result is checked, since the message box has to appear on
  // the panel's screen. A failed call and a nonzero status are reported alike.
  take_screen_back();
  if (st != dos::DOS_OK || status != 0) {
    message_box("外部コマンドの実行に失敗しました", line.c_str());
  }
  show_message();
  return 0;
}

}  // namespace qv
