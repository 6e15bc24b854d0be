// Page and cursor arithmetic of the panel.
#include <algorithm>

#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "settings/settings.h"

namespace qv {

// With last_row 24, layouts 0 and 1 start at row 6 with 17 rows, layout 2 at row 3 with 20.
// Seventeen rows give pages of 17, 34, 51 and 85 entries.
void layout_panel(int last_row, int signboard) {
  PanelView& v = panel_view();
  v.layout = static_cast<int16_t>(signboard == 1 || signboard == 2 ? signboard : 0);
  v.top = static_cast<int16_t>(v.layout == 2 ? 3 : 6);
  v.rows_per_column = static_cast<int16_t>(v.layout == 2 ? last_row - 4 : last_row - 7);
  static constexpr int COLUMNS[FORM_COUNT] = {1, 2, 3, 5};
  for (int f = 0; f < FORM_COUNT; ++f) {
    v.per_page[f] = static_cast<int16_t>(COLUMNS[f] * v.rows_per_column);
  }
  v.form = static_cast<int16_t>(std::clamp<int>(settings().form, 0, FORM_COUNT - 1));
  update_page_count();
}

void update_page_count() {
  PanelView& v = panel_view();
  int per_page = v.per_page_now();
  int count = file_table().count;
  // Rounds up: 35 entries at 34 per page make 2 pages. An empty table still has one.
  int pages = per_page > 0 ? (count + per_page - 1) / per_page : 1;
  v.page_count = static_cast<int16_t>(std::max(pages, 1));
}

int entries_on_page(int per_page) {
  const PanelView& v = panel_view();
  int count = file_table().count;
  if (per_page >= count) return count;
  if (v.page != v.page_count - 1) return per_page;
  // A remainder of 0 means a full last page, as with 68 entries at 34.
  int rest = count % per_page;
  return rest == 0 ? per_page : rest;
}

// The index must not be negative and the page size must not be 0.
void locate_index(int i) {
  PanelView& v = panel_view();
  int per_page = v.per_page_now();
  v.page = static_cast<int16_t>(i / per_page);
  v.cursor = static_cast<int16_t>(i % per_page);
  update_page_count();
}

int current_index() {
  const PanelView& v = panel_view();
  return v.per_page_now() * v.page + v.cursor;
}

// The pointer refers to a slot of the table, so after a sort it may show another entry.
FileEntry* current_entry() {
  FileTable& t = file_table();
  int i = current_index();
  if (t.count == 0 || i < 0 || i >= t.count) return nullptr;
  return &t[i];
}

// `i` counts from the top of the page, not of the table. In form 3 with 17 rows, entry 84 lies in
// column 4, row 16: position 66, 22 when top is 6.
CellPos entry_position(int i) {
  const PanelView& v = panel_view();
  static constexpr int WIDTH[FORM_COUNT] = {0, 40, 26, 16};
  if (v.form == 0) return {2, v.top + i};
  int r = v.rows_per_column;
  return {(i / r) * WIDTH[v.form] + 2, v.top + i % r};
}

}  // namespace qv
