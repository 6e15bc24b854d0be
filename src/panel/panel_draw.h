// Everything drawn on the panel screen: frame and labels of the three header layouts, page
// number, disk totals, clock, path, details line, marked and listed totals, the list itself and
// the cursor bar. Each function sets its attributes and ends on the neutral white.
#pragma once

#include <cstdint>
#include <string_view>

#include "panel/file_table.h"

namespace qv {

// The attribute of an entry in the list (by its attribute bits), as an attribute word.
uint16_t entry_attr(const FileEntry& e);
// Sets that attribute for entry i of page `page`.
void entry_colour(int page, int i);

// Drawing. Each sets its attributes and ends on the neutral white.
void draw_frame();
void draw_page_number();
void draw_disk_totals(int drive_number);  // 1 = A:, 0 = the current drive
void draw_clock();
// Milliseconds until what draw_clock shows changes (it shows minutes: a few past the next whole
// minute); -1 where no clock is shown.
int ms_until_clock_changes();
void draw_sleep_marker();
void draw_path(std::string_view dos_path);
void draw_details_line();
void draw_marked_totals();
void draw_listed_totals();
void blank_list_area();
void draw_list();
// The list on the screen no longer shows the listed entries (a command drew over it or changed
// them): the next refresh draws it whole.
void list_needs_redraw();
void draw_cursor_bar();
// The host name of the entry under the cursor on the message line when the entry's DOS name is
// an alias of it, so that a real name is never out of sight; drawn when the cursor comes to such
// an entry and blanked when it leaves it for one that needs none.
void draw_host_name_hint();
void erase_cursor_bar();

// Free bytes of a drive by its number (1 = A:, 0 = the current drive), 0 when the query fails.
uint64_t disk_free_bytes(int drive_number);

// The whole panel: frame, disk totals, clock and a full refresh (start-up, after a screen that
// covered the panel).
void draw_panel();
// The main loop's refresh: the list if its page is not the shown one, the details line, the marked
// totals, the path (dos_path: the current directory) and the cursor bar.
void refresh_panel(std::string_view dos_path);

}  // namespace qv
