// The Attr command (SHIFT+F1, A): the read-only, hidden, system and archive bits and the date and
// time of the file under the cursor, or one attribute set or one date and time for every marked
// file.
#include "fileops/attr_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "drive/drive.h"
#include "fileops/copy_engine.h"
#include "fileops/file_commands.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/host_entries.h"
#include "settings/settings.h"
#include "ui/box_util.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

// The index is the dialog's field number: fields 0 to 3 are walked and toggled in this order, so
// it must match the labels drawn from top + 2 downwards.
constexpr uint16_t FIELD_BITS[4] = {ATTR_READONLY, ATTR_HIDDEN, ATTR_SYSTEM, ATTR_ARCHIVE};

int centre() { return (text_screen().last_col + 1) / 2; }
int half() { return text_screen().last_row / 2; }

void text(int col, int row, uint16_t attr, const std::string& s) {
  put_text_at(col, row, attr, s.c_str());
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table and must be 1..12; attr_words_from_digits tests that earlier in the
// same condition.
int days_in(int month, int year) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

int two(const char* s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

}  // namespace

// Unpacks the DOS words: years since 1980 in the top seven bits, then four bits of month and five
// of day; the time holds 5, 6 and 5 bits of hours, minutes and half seconds. The date word 6881 is
// 13 * 512 + 7 * 32 + 1 and gives "930701". Seven chars hold six digits and the terminator.
void attr_digits_from_words(uint16_t date, uint16_t time, char date_digits[7], char time_digits[7]) {
  const int year = 1980 + (date >> 9);
  std::snprintf(date_digits, 7, "%02d%02d%02d", (year - 1900) % 100, (date >> 5) & 15, date & 31);
  std::snprintf(time_digits, 7, "%02d%02d%02d", (time >> 11) & 31, (time >> 5) & 63, (time & 31) * 2);
}

bool attr_words_from_digits(const char date_digits[7], const char time_digits[7], uint16_t& date,
                            uint16_t& time) {
  const int yy = two(date_digits), month = two(date_digits + 2), day = two(date_digits + 4);
  const int hour = two(time_digits), minute = two(time_digits + 2), second = two(time_digits + 4);
  // Maps the two digits onto 1980..2079: 93 gives 113 mod 100 = 13, so 1993; 05 gives 25, so 2005.
  const int year = 1980 + (yy + 20) % 100;
  // An impossible moment is refused, never stored as some other one.
  if (month < 1 || month > 12 || day < 1 || day > days_in(month, year)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  // Reached only when the checks have passed, so a refused moment leaves both outputs as they
  // were. 10:15:59 gives 20480 + 480 + 29 = 20989; the halving drops the odd second.
  date = static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
  time = static_cast<uint16_t>(hour * 2048 + minute * 32 + second / 2);
  return true;
}

namespace {

// Where the dialog's rows go. The full dialog is 12 rows, centred; where that would reach the
// function-key labels it moves up, and a screen too short for it gets the dialog without its
// two blank rows (10 rows), so that it stays on the screen above the labels at every size.
struct AttrLayout {
  int top, bottom;
  int attr_row;  // the first attribute; the others follow
  int date_row;  // the date, the time below it
  int help_row;  // the keys, or why a date or time is refused
};

AttrLayout attr_layout() {
  const int L = text_screen().last_row;
  int top = half() - 5;
  if (top + 11 > L - 1) top = L - 12;
  if (top >= 0) return {top, top + 11, top + 2, top + 7, top + 10};
  top = std::max(0, L - 10);
  return {top, top + 9, top + 2, top + 6, top + 8};
}

constexpr const char* ATTR_KEYS = "RET:実行   ESC:中止    ← → ↑ ↓";

// Why the digits give no moment that can be stored; nullptr when they do.
const char* stamp_problem(const char date_digits[7], const char time_digits[7]) {
  const int month = two(date_digits + 2), day = two(date_digits + 4);
  if (month < 1 || month > 12) return "月は 01-12 で入力してください";
  const int year = 1980 + (two(date_digits) + 20) % 100;
  if (day < 1 || day > days_in(month, year)) return "その月にない日付です";
  if (two(time_digits) > 23) return "時は 00-23 で入力してください";
  if (two(time_digits + 2) > 59) return "分は 00-59 で入力してください";
  if (two(time_digits + 4) > 59) return "秒は 00-59 で入力してください";
  return nullptr;
}

}  // namespace

int16_t attr_dialog(FileEntry& entry, int16_t mode) {
  AttrLayout at{};
  int c = 0;
  const uint16_t title = make_attr(settings().dltitle1), white = make_attr(7, 0);
  // The help row: the keys, or the reason a date or time is refused, in the same place.
  auto help = [&](const char* why) {
    text(c - 17, at.help_row, title, format_text("%-34s", why ? why : ATTR_KEYS));
  };
  auto on_off = [](uint16_t attr, uint16_t bit) { return (attr & bit) ? "ON" : "OFF"; };
  const FileEntry old = entry;
  char date_digits[7], time_digits[7];
  attr_digits_from_words(entry.date, entry.time, date_digits, time_digits);
  const int first = mode == 2 ? 4 : 0, last = mode == 1 ? 3 : 5;
  int field = first, digit = 0;
  static const int DIGIT_COL[6] = {9, 10, 12, 13, 15, 16};
  // The new values, and the cursor on the field being changed.
  auto draw_values = [&] {
    cursor_off();
    for (int i = 0; i < 4; ++i)
      text(c + 12, at.attr_row + i, white, format_text("%-3.3s", on_off(entry.attr, FIELD_BITS[i])));
    text(c + 9, at.date_row, white, format_text("%.2s-%.2s-%.2s", date_digits, date_digits + 2, date_digits + 4));
    text(c + 9, at.date_row + 1, white, format_text("%.2s:%.2s:%.2s", time_digits, time_digits + 2, time_digits + 4));
    if (last >= 4) help(stamp_problem(date_digits, time_digits));
    cursor_on();
    if (field < 4)
      goto_xy(static_cast<int16_t>(c + 12), static_cast<int16_t>(at.attr_row + field));
    else
      goto_xy(static_cast<int16_t>(c + DIGIT_COL[digit]), static_cast<int16_t>(at.date_row + field - 4));
  };
  // The dialog for the screen's size now (at and c follow it) with the old values; drawn again
  // centred, with the new values typed so far, when the window changes its size.
  auto draw = [&](bool opening) {
    at = attr_layout();
    c = centre();
    const int top = at.top;
    popup_frame(c - 20, top, c + 18, at.bottom, opening);
    text(c - 17, top + 1, title, format_text("[ %-12.12s ]", old.name));
    help(nullptr);
    text(c + 2, top + 1, white, "旧　　　　新");
    text(c - 17, at.attr_row, white, format_text("属性: Read Only    %-3.3s", on_off(old.attr, ATTR_READONLY)));
    text(c - 11, at.attr_row + 1, white, format_text("Hidden       %-3.3s", on_off(old.attr, ATTR_HIDDEN)));
    text(c - 11, at.attr_row + 2, white, format_text("System       %-3.3s", on_off(old.attr, ATTR_SYSTEM)));
    text(c - 11, at.attr_row + 3, white, format_text("Archive      %-3.3s", on_off(old.attr, ATTR_ARCHIVE)));
    text(c - 17, at.date_row, white, "日付:");
    text(c - 17, at.date_row + 1, white, "時間:");
    char old_date[7], old_time[7];
    attr_digits_from_words(old.date, old.time, old_date, old_time);
    text(c - 1, at.date_row, white, format_text("%.2s-%.2s-%.2s", old_date, old_date + 2, old_date + 4));
    text(c - 1, at.date_row + 1, white, format_text("%.2s:%.2s:%.2s", old_time, old_time + 2, old_time + 4));
    if (!opening) draw_values();
  };
  draw(true);
  const ScreenLayer layer([&] { draw(false); });

  for (;;) {
    draw_values();
    const KeyCode key = read_key();
    const bool on_stamp = field >= 4;
    switch (key) {
      case KEY_RET: {
        uint16_t d, t;
        if (last >= 4 && !attr_words_from_digits(date_digits, time_digits, d, t)) {
          beep();  // an impossible date or time (the help row says why): put right first
          field = std::max(first, 4);
          break;
        }
        cursor_off();
        return KEY_RET;
      }
      case KEY_ESC: cursor_off(); return KEY_ESC;
      case ' ':
        if (on_stamp)
          beep();
        else
          entry.attr ^= FIELD_BITS[field];
        break;
      case KEY_UP: field = field == first ? last : field - 1; break;
      case KEY_DOWN: field = field == last ? first : field + 1; break;
      case KEY_LEFT:
        if (on_stamp)
          digit = digit == 0 ? 5 : digit - 1;
        else
          field = field == first ? last : field - 1;
        break;
      case KEY_RIGHT:
        if (on_stamp)
          digit = digit == 5 ? 0 : digit + 1;
        else
          field = field == last ? first : field + 1;
        break;
      default:
        if (on_stamp && key >= '0' && key <= '9') {
          (field == 4 ? date_digits : time_digits)[digit] = static_cast<char>(key);
          uint16_t d, t;
          if (attr_words_from_digits(date_digits, time_digits, d, t)) {
            entry.date = d;
            entry.time = t;
            // Shown as stored: seconds go in steps of two.
            attr_digits_from_words(d, t, date_digits, time_digits);
          }
          digit = digit == 5 ? 0 : digit + 1;
        } else {
          beep();
        }
    }
  }
}

namespace {

// A symbolic link has no attributes of its own: what the host would change through it is its
// target's, so it is never changed here.
bool is_link(const char* name) {
  dos::EntryInfo ei;
  return dos::dos_entry_info(name, ei, false) == dos::DOS_OK && ei.kind == dos::EntryKind::Symlink;
}

}  // namespace

void attr_apply(int16_t mode, const FileEntry& entry) {
  FileTable& t = file_table();
  const uint8_t bits = static_cast<uint8_t>(entry.attr & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE));
  bool failed = false;
  // Each entry is changed itself, never through a link put in its place meanwhile.
  auto change = [&](const char* name, bool attr, bool stamp) {
    dos::EntryChange c;
    c.set_attr = attr;
    c.attr = bits;
    c.set_stamp = stamp;
    c.date = entry.date;
    c.time = entry.time;
    if (dos::dos_change_entry(name, c) != dos::DOS_OK) failed = true;
  };
  if (mode == 3) {
    // A stamp left as it was is not written back: the host keeps its exact time rather than the
    // DOS one, rounded to two seconds.
    const FileEntry* shown = current_entry();
    change(entry.name, true, shown == nullptr || shown->date != entry.date || shown->time != entry.time);
  } else {
    erase_cursor_bar();
    for (int i = 0; i < t.count; ++i) {
      if (!t[i].mark) continue;
      locate_index(i);
      draw_list();
      draw_cursor_bar();
      change(t[i].name, mode == 1, mode != 1);
      erase_cursor_bar();
    }
  }
  // Every file that could be changed was; the others are named by the notice, not kept silent.
  if (failed) message_box("属性・日付を変更できないファイルがありました", "");
  unmark_all();
  read_directory();
}

namespace {

// "A: 属性の変更" (0) or "S: 日付／時間の変更" (1); -1 on ESC.
int mode_box() {
  MenuItem items[2] = {{0, 0, "A: 属性の変更"}, {0, 0, "S: 日付／時間の変更"}};
  // The box for the screen's size now (the items follow it); drawn again centred when the window
  // changes its size, the menu's bar over the item it was on.
  auto draw = [&](bool opening) {
    const int c = centre(), m = half();
    items[0].column = static_cast<int16_t>(c - 17);
    items[1].column = static_cast<int16_t>(c - 2);
    items[0].row = items[1].row = static_cast<int16_t>(m + 1);
    popup_frame(c - 20, m - 2, c + 18, m + 4, opening);
    text(c - 17, m + 3, make_attr(settings().dltitle1), "RET:実行   ESC:中止   ← →  ↑ ↓");
    text(c - 15, m - 1, make_attr(7, 0), "マークファイルの変更を行います");
    if (opening) return;
    draw_fkey_label(11, true, PANEL_FKEY_LABELS);
    for (const MenuItem& item : items) text(item.column, item.row, make_attr(7, 0), item.label);
  };
  draw(true);
  const ScreenLayer layer([&] { draw(false); });
  int index = 0;
  if (choice_menu(items, 2, index) == KEY_ESC) return -1;
  return index;
}

}  // namespace

int16_t cmd_attr() {
  FileTable& t = file_table();
  if (t.count == 0 || current_entry() == nullptr) {
    beep();
    return 0;
  }
  SaveArea area = allocate_save_area();
  if (!area) return 0;
  draw_fkey_label(11, true, PANEL_FKEY_LABELS);
  if (!remote_policy_refuses(settings().network.atrchg, dos::dos_get_drive())) {
    save_screen(area.get());
    beep();
    if (t.marked_count == -2) recount_marks(t);
    int16_t mode = 0;
    FileEntry copy;
    if (t.marked_count != 0) {
      int choice = mode_box();
      if (choice >= 0) {
        mode = static_cast<int16_t>(choice + 1);
        for (int i = 0; i < t.count; ++i) {
          if (t[i].mark) {
            copy = t[i];
            break;
          }
        }
      }
    } else if (const FileEntry* e = current_entry(); !e->is_directory() && !e->is_label()) {
      if (is_link(e->name)) {
        message_box("シンボリックリンクには独自の属性がありません",
                    format_text("[ %-12.12s ] は変更しません", e->name).c_str());
      } else {
        copy = *e;
        mode = 3;
      }
    }
    if (mode != 0 && attr_dialog(copy, mode) == KEY_RET) {
      if (mode != 3) restore_screen(area.get());
      attr_apply(mode, copy);
    }
    restore_screen(area.get());
  }
  draw_fkey_label(11, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
