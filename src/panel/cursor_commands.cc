// Cursor, page, marking and display-form commands.
#include "base/session.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "panel/panel_commands.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "settings/settings.h"

namespace qv {

namespace {

bool shift_held() { return (session().shift & SHIFT_HELD) != 0; }
int on_page() { return entries_on_page(panel_view().per_page_now()); }
bool table_empty() { return file_table().count == 0; }

}  // namespace

int16_t cmd_next_page() {
  PanelView& v = panel_view();
  if (table_empty()) return 0;
  // The count is refreshed first because the comparison below relies on it; on the last page the
  // page number stays as it is.
  update_page_count();
  if (v.page + 1 != v.page_count) ++v.page;
  return 0;
}

int16_t cmd_prev_page() {
  PanelView& v = panel_view();
  if (table_empty()) return 0;
  if (v.page > 0) --v.page;
  return 0;
}

int16_t cmd_cursor_up() {
  PanelView& v = panel_view();
  if (table_empty()) return 0;
  // The bar is erased while the cursor still names the old entry; after the move its place would
  // be lost.
  erase_cursor_bar();
  if (shift_held()) return cmd_prev_page();
  if (v.cursor > 0) {
    --v.cursor;
  } else if (settings().pgtrace == 1) {
    // On page 0 this stays on page 0 and takes its last entry.
    cmd_prev_page();
    // Counted after the page change, since the page just entered may hold a different number of
    // entries.
    v.cursor = static_cast<int16_t>(on_page() - 1);
  } else {
    v.cursor = static_cast<int16_t>(on_page() - 1);
  }
  return 0;
}

int16_t cmd_cursor_down() {
  PanelView& v = panel_view();
  if (table_empty()) return 0;
  erase_cursor_bar();
  if (shift_held()) return cmd_next_page();
  if (v.cursor + 1 >= on_page()) {
    // With pgtrace on, the next page is entered at its top; on the last page the cursor just
    // returns to the top of that page.
    v.cursor = 0;
    if (settings().pgtrace == 1) cmd_next_page();
  } else {
    ++v.cursor;
  }
  return 0;
}

int16_t cmd_cursor_right() {
  PanelView& v = panel_view();
  if (table_empty()) return 0;
  erase_cursor_bar();
  if (v.form == 0) return 0;
  int r = v.rows_per_column;
  int n = on_page();
  // Past the last entry it goes back to the first column of the same row. With 20 rows and 50
  // entries, 25 moves to 45, and 45 would reach 65, so it becomes 45 % 20 = 5.
  v.cursor = static_cast<int16_t>(v.cursor + r <= n - 1 ? v.cursor + r : v.cursor % r);
  return 0;
}

int16_t cmd_cursor_left() {
  PanelView& v = panel_view();
  if (table_empty()) return 0;
  erase_cursor_bar();
  if (v.form == 0) return 0;
  int r = v.rows_per_column;
  int n = on_page();
  int c = v.cursor;
  if (c - r >= 0) {
    c -= r;
  } else {
    // The rightmost column that has an entry in this row.
    while (c < n) c += r;
    c -= r;
  }
  v.cursor = static_cast<int16_t>(c);
  return 0;
}

int16_t cmd_first_entry() {
  PanelView& v = panel_view();
  v.page = 0;
  v.cursor = 0;
  v.shown_page = -1;
  return 0;
}

int16_t cmd_last_entry() {
  PanelView& v = panel_view();
  v.shown_page = -1;
  if (table_empty()) {
    v.page = 0;
    v.cursor = 0;
    return 0;
  }
  update_page_count();
  v.page = static_cast<int16_t>(v.page_count - 1);
  // Needs the new page number already in place, because on_page counts the entries of the current
  // page.
  v.cursor = static_cast<int16_t>(on_page() - 1);
  return 0;
}

int16_t cmd_mark_and_down() {
  FileTable& t = file_table();
  FileEntry* e = current_entry();
  if (!e) {
    beep();
    return 0;
  }
  // The Down that follows moves one entry, whatever shift key is held.
  session().shift = 0;
  // Only files can be marked; on anything else the cursor stays where it is.
  if (!e->is_file()) {
    beep();
    return 0;
  }
  // A negative count means not known. It is recounted before the mark changes, so that the step of
  // one below starts from a true number.
  if (t.marked_count < 0) recount_marks(t);
  CellPos pos = entry_position(panel_view().cursor);
  set_attr(entry_attr(*e));
  // The mark is drawn directly in the column left of the entry, so marking one file needs no
  // redraw of the list.
  goto_xy(static_cast<int16_t>(pos.col - 1), static_cast<int16_t>(pos.row));
  if (e->mark) {
    e->mark = 0;
    put_text(" ");
    --t.marked_count;
  } else {
    e->mark = 1;
    put_text("*");
    ++t.marked_count;
  }
  set_attr(make_attr(7, 0));
  // The size is recounted with the count, whatever count was shown before.
  t.shown_marked = -1;
  return cmd_cursor_down();
}

int16_t cmd_mark_all() {
  FileTable& t = file_table();
  PanelView& v = panel_view();
  // A count that is not yet known is negative and also takes this branch, so the marks are
  // cleared.
  if (t.marked_count != 0) {
    unmark_all();
  } else {
    int16_t n = 0;
    for (uint16_t i = 0; i < t.count; ++i) {
      if (t[i].is_file()) {
        t[i].mark = 1;
        ++n;
      }
    }
    t.marked_count = n;
    t.shown_marked = -1;
  }
  v.keep_list_once = 1;
  v.shown_page = -1;
  return 0;
}

int16_t cmd_invert_marks() {
  FileTable& t = file_table();
  PanelView& v = panel_view();
  int16_t n = 0;
  for (uint16_t i = 0; i < t.count; ++i) {
    if (!t[i].is_file()) continue;
    // Counting while flipping gives the exact new total, so the old count need not be known.
    t[i].mark = t[i].mark ? 0 : 1;
    if (t[i].mark) ++n;
  }
  t.marked_count = n;
  t.shown_marked = -1;
  v.keep_list_once = 1;
  v.shown_page = -1;
  return 0;
}

namespace {
// Page and cursor are left alone here; dropping shown_page makes the page on the screen count as
// out of date.
int16_t set_form(int16_t form) {
  PanelView& v = panel_view();
  v.form = form;
  v.shown_page = -1;
  return 0;
}
}  // namespace

// The command numbers are not the stored values: form 5 is stored as 3, and form 0 is the one
// without left and right movement.
int16_t cmd_form1() { return set_form(0); }
int16_t cmd_form2() { return set_form(1); }
int16_t cmd_form3() { return set_form(2); }
int16_t cmd_form5() { return set_form(3); }

int16_t cmd_doc_titles() {
  PanelView& v = panel_view();
  if (v.form != 0) return 0;
  int16_t& on = panel_state().switches.wptitle;
  // Any value other than 1 counts as off and becomes 1.
  on = on == 1 ? 0 : 1;
  v.shown_page = -1;
  return 0;
}

int16_t cmd_wide_titles() {
  PanelView& v = panel_view();
  // Like cmd_doc_titles, this works in form 0 alone; elsewhere the switch keeps its value and
  // nothing is redrawn.
  if (v.form != 0) return 0;
  int16_t& on = panel_state().switches.wpttlext;
  on = on == 1 ? 0 : 1;
  v.shown_page = -1;
  return 0;
}

}  // namespace qv
