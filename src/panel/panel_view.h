// The panel: the position in the file table (page and cursor in one of four display forms) and
// everything drawn on the panel screen — frame and labels of the three header layouts, page
// number, disk totals, clock, path, details line, marked and listed totals, the list itself and
// the cursor bar.
//
// Drawing is lazy. Commands change the table and the view and set the invalidation markers
// (`shown_page` = -1 redraws the list, the table's `shown_marked` = -1 recounts the marked
// totals, `marked_count` = -2 recounts the marks); refresh_panel, run by the main loop after
// every command, redraws only what the markers ask for plus the details line, path and bar.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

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

struct PanelState {
  FileTable table;
  PanelView view;
  SortCondition sort;
};

PanelState& panel_state();
FileTable& file_table();
PanelView& panel_view();
// Back to a fresh state (tests). The table's array is released.
void reset_panel_state();

// Index in the file table of the entry under the cursor.
int current_index();
// The entry under the cursor, nullptr on an empty table.
FileEntry* current_entry();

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

// The attribute of an entry in the list (by its attribute bits), as an attribute word.
uint16_t entry_attr(const FileEntry& e);
// Sets that attribute for entry i of page `page`.
void entry_colour(int page, int i);
// The entry's line in the current form (CP932 text).
std::string format_entry(const FileEntry& e);
std::string format_entry(int page, int i);
// Title of a word-processor document in the current directory, fitted to the title column; empty
// when the name is no such document or the file cannot be read.
std::string document_title(std::string_view name);

// Decimal digits with a comma before every group of three (1234567 -> "1,234,567").
std::string format_thousands(uint64_t value);
// A number right-aligned in `width` columns; a value with more digits is scaled to K, M, G, T, P
// (1024 steps) so it still fits. Never cut, never wider than the field.
std::string format_fit(uint64_t value, int width);
// The same for a text made by format_thousands.
std::string format_thousands_fit(uint64_t value, int width);

// "%02d-%02d-%02d %02d:%02d" of a local time, the year in two digits.
std::string format_clock(const std::tm& t);
// The path as the header shows it: up to 46 bytes padded to 46 columns; a longer one cut after
// 40 bytes (a double-byte character taken whole) with "... " appended, padded the same way.
std::string shorten_path(std::string_view dos_path);

// Drawing. Each sets its attributes and ends on the neutral white.
void draw_frame();
void draw_page_number();
void draw_disk_totals(int drive);  // drive 0 = current, 1 = A: ...
void draw_clock();
void draw_sleep_marker();
void draw_path(std::string_view dos_path);
void draw_details_line();
void draw_marked_totals();
void draw_listed_totals();
void blank_list_area();
void draw_list();
void draw_cursor_bar();
void erase_cursor_bar();

// Free bytes of a drive (0 = current), 0 when the query fails.
uint64_t disk_free_bytes(int drive);

// The whole panel: frame, disk totals, clock and a full refresh (start-up, after a screen that
// covered the panel).
void draw_panel();
// The main loop's refresh: the list if its page is not the shown one, the details line, the marked
// totals, the path (dos_path: the current directory) and the cursor bar.
void refresh_panel(std::string_view dos_path);

}  // namespace qv
