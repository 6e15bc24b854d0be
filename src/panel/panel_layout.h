// The panel's geometry: rows per column and entries per page of each form, pages, and where
// an entry of the page sits on the screen.
#pragma once

#include "panel/panel_state.h"

namespace qv {

// Rows per column and entries per page from last_row and the setting `signboard`; the display
// form from the setting `form`. Run once at start-up, after screen_start.
void layout_panel();
void layout_panel(int last_row, int signboard);

// Number of entries on the current page for a page size.
int entries_on_page(int per_page);
// page_count recomputed for the current form (at least 1).
void update_page_count();
// Put the cursor on table index i: page and cursor from i, page_count recomputed.
void locate_index(int i);

struct CellPos {
  int col = 0;
  int row = 0;
};
// Screen position of entry i of the page.
CellPos entry_position(int i);

}  // namespace qv
