// The state of the panel: the file table, the position in it (page and cursor in one of four
// display forms) and the sort condition, in one record so that a test can start from a fresh one.
//
// Drawing is lazy. Commands change the table and the view and set the invalidation markers
// (`shown_page` = -1 redraws the list, the table's `shown_marked` = -1 recounts the marked
// totals, `marked_count` = -2 recounts the marks); refresh_panel (panel/panel_draw.h), run by the
// main loop after every command, redraws only what the markers ask for plus the details line,
// path and bar.
#pragma once

#include <string>

#include <cstdint>

#include "panel/file_table.h"

namespace qv {

// Display forms by index: 0 form 1 (one column, full line), 1 form 2 (two columns), 2 form 3
// (three columns), 3 form 5 (five columns of names).
constexpr int FORM_COUNT = 4;

struct PanelView {
  int16_t form = 0;
  int16_t layout = 0;            // header layout: the setting `signboard` (0, 1 or 2)
  int16_t top = 6;               // first list row: 6 in layouts 0 and 1, 3 in layout 2
  int16_t rows_per_column = 17;  // last_row - 7, or last_row - 4 in layout 2
  int16_t per_page[FORM_COUNT] = {17, 34, 51, 85};
  int16_t page = 0;
  int16_t page_count = 1;
  int16_t cursor = 0;            // index within the page
  int16_t shown_page = -1;       // page on the screen; -1 forces a list redraw
  int16_t keep_list_once = 0;    // 1: the next list redraw does not blank the list area

  int per_page_now() const { return per_page[form]; }
};

// The state of the panel: the file table, the view and the sort condition, kept in one record
// so a test can start from a fresh one.
struct SortCondition {
  int16_t key = 0;         // 0 name, 1 extension, 2 size, 3 date
  int16_t descending = 0;  // 0 ascending, 1 descending
};

// The panel's settings that change while the program runs, copied from the settings at start: the
// sort and title commands toggle them, and extension modules may write them.
struct PanelSwitches {
  int16_t sort = 0;      // `sort`: 1 sorts every directory read (SHIFT+F6 toggles it)
  int16_t wptitle = 1;   // `wptitle`: 1 shows document titles in form 1 (0 toggles it)
  int16_t wpttlext = 0;  // `wpttlext`: 1 shows the wide titles in form 1 (- toggles it)
};

struct PanelState {
  FileTable table;
  PanelView view;
  SortCondition sort;
  PanelSwitches switches;
  // The entry the host name hint was last decided for (directory and name), and whether the
  // message line shows a hint.
  std::string hint_entry;
  bool hint_shown = false;
  bool hint_held = false;  // a notice of the last directory read stays until the cursor moves
};

PanelState& panel_state();
FileTable& file_table();
PanelView& panel_view();
// Back to a fresh state (tests). The table's array is released; the switches take the settings'
// values.
void reset_panel_state();

// Index in the file table of the entry under the cursor.
int current_index();
// The entry under the cursor, nullptr on an empty table.
FileEntry* current_entry();

}  // namespace qv
