// The list of the panel: entries in their colours and forms, the listed totals, the cursor bar
// and the refresh the main loop runs after every command.
#include <string>

#include "console/console.h"
#include "panel/draw_util.h"
#include "panel/panel_draw.h"
#include "panel/panel_format.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "settings/settings.h"

namespace qv {

using namespace panel_draw;

// The first matching attribute decides, so the order of the tests is the precedence: an entry both
// hidden and read-only gets the hidden colour.
uint16_t entry_attr(const FileEntry& e) {
  const Settings& s = settings();
  if (e.attr & ATTR_LABEL) return make_attr(s.fllabel);
  if (e.attr & ATTR_DIRECTORY) return make_attr(s.fldirectory);
  if (e.attr & ATTR_SYSTEM) return make_attr(s.flsystem);
  if (e.attr & ATTR_HIDDEN) return make_attr(s.flhidden);
  if (e.attr & ATTR_READONLY) return make_attr(s.flreadonly);
  return make_attr(s.flnormal);
}

// The table index is page size times page plus i: with 34 entries per page, entry 5 of page 2 is
// index 73. The index is not checked here, so the caller must pass an entry that exists.
void entry_colour(int page, int i) {
  set_attr(entry_attr(file_table()[panel_view().per_page_now() * page + i]));
}

// The count covers the whole table, directories and labels included, while the size adds up files
// only.
void draw_listed_totals() {
  const FileTable& t = file_table();
  uint64_t size = 0;
  for (uint16_t i = 0; i < t.count; ++i) {
    if (t[i].is_file()) size += t[i].size;
  }
  int row = 4 - header_shift();
  uint16_t attr = make_attr(settings().sbinfo);
  put_text_at(62, row, attr, count_field(t.count));
  put_text_at(67, row, attr, size_field(size));
}

void blank_list_area() {
  PanelView& v = panel_view();
  if (v.keep_list_once != 1) {
    const TextScreen& ts = text_screen();
    fill_rect(0, v.top, ts.last_col, static_cast<int16_t>(ts.last_row - 1), ' ', neutral_attr());
  }
  // Cleared on either path, so a request to keep the area holds for one redraw only.
  v.keep_list_once = 0;
}

namespace {
std::string empty_text_for_form(int form) {
  static constexpr size_t WIDTH[FORM_COUNT] = {47, 37, 22, 12};
  return padded(EMPTY_TEXT, WIDTH[form]);
}
}  // namespace

void draw_list() {
  PanelView& v = panel_view();
  if (v.shown_page == v.page) return;
  blank_list_area();
  FileTable& t = file_table();
  if (t.count == 0) {
    v.page = 0;
    v.page_count = 1;
    CellPos pos = entry_position(0);
    put_text_at(pos.col, pos.row, neutral_attr(), empty_text_for_form(v.form));
  } else {
    update_page_count();
    // The table may have shrunk since the page was set: page 3 of a list now 3 pages long becomes
    // page 2. This must come before entries_on_page, which counts for the current page.
    if (v.page >= v.page_count) v.page = static_cast<int16_t>(v.page_count - 1);
    int n = entries_on_page(v.per_page_now());
    if (v.cursor >= n) v.cursor = 0;
    int base = v.per_page_now() * v.page;
    complete_entries(base, base + n);
    for (int i = 0; i < n; ++i) {
      const FileEntry& e = t[base + i];
      CellPos pos = entry_position(i);
      uint16_t attr = entry_attr(e);
      put_text_at(pos.col, pos.row, attr, format_entry(e));
      // The mark sits one column left of the entry, outside the text that the cursor bar
      // recolours.
      put_text_at(pos.col - 1, pos.row, attr, e.mark ? "*" : " ");
    }
  }
  v.shown_page = v.page;
  draw_page_number();
  draw_listed_totals();
}

namespace {
// Both directions rewrite the entry at the present cursor, so the bar has to be erased before the
// cursor moves; afterwards the old position is no longer known.
void draw_bar(bool on) {
  PanelView& v = panel_view();
  const FileTable& t = file_table();
  if (t.count == 0) {
    CellPos pos = entry_position(0);
    put_text_at(pos.col, pos.row, on ? make_attr(7, 1) : neutral_attr(), empty_text_for_form(v.form));
    return;
  }
  int n = entries_on_page(v.per_page_now());
  if (v.cursor >= n) v.cursor = 0;
  complete_entries(current_index(), current_index() + 1);
  const FileEntry* e = current_entry();
  if (!e) return;
  uint16_t attr = entry_attr(*e);
  CellPos pos = entry_position(v.cursor);
  put_text_at(pos.col, pos.row, on ? add_modifiers(attr, 1) : attr, format_entry(*e));
}
}  // namespace

void draw_cursor_bar() { draw_bar(true); }
void erase_cursor_bar() { draw_bar(false); }


void draw_panel() {
  draw_frame();
  draw_disk_totals(0);
  draw_clock();
  // The frame is new, so both markers are invalidated and the next refresh_panel fills in the list
  // and the marked totals.
  panel_view().shown_page = -1;
  file_table().shown_marked = -1;
}

void refresh_panel(std::string_view dos_path) {
  // Runs first because it may correct page and cursor, which the details line and the bar then
  // use.
  draw_list();
  draw_details_line();
  draw_marked_totals();
  draw_path(dos_path);
  draw_cursor_bar();
  draw_host_name_hint();
}

void list_needs_redraw() { panel_view().shown_page = -1; }

}  // namespace qv
