// The built-in text viewer and the View command.
//
// View shows the file under the panel cursor: through the pager the settings name, or in the
// built-in viewer, which takes the whole screen above the function-key row. The viewer shows the
// first page at once and reads the rest of the file while no key is waiting, so a large file can
// be looked at (and left) before it has been read. It scrolls by line and by page, jumps to a
// line number, searches forward and backward with or without regard to case, and starts the
// editor at the line shown at the top. Leaving it restores the panel screen exactly.
//
// Lines are display lines (display_lines.h): the line numbers shown count screen rows, as the
// wrapping at the screen width makes them. There is no limit to their number.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// What survives from one view to the next for the whole run, and what the open view shows.
struct ViewerState {
  static constexpr size_t SEARCH_TEXT_SIZE = 65;  // 64 bytes and the NUL
  char search_text[SEARCH_TEXT_SIZE] = {};
  int16_t case_sensitive = 0;  // from `pscase` at the first view; '@' toggles it
  bool case_taken = false;     // case_sensitive has been taken from the settings
  int16_t pgscroll = 0;        // `pgscroll` (1: page keys jump a page), copied at start;
                               // extension modules may change it

  // The open view (all zero while none is open).
  int16_t more_to_read = 0;
  int16_t page_rows = 0;       // last_row - 3
  int16_t tab_size = 8;
  int64_t line_count = 0;
  int64_t top = 0;
  int64_t max_top = 0;
};
ViewerState& viewer_state();

// The View command (V, Shift+F9): view_file on the entry under the cursor; beeps on an empty
// panel. Returns 0.
int16_t cmd_view();

// A file of the current directory through the pager, or in the built-in viewer, with the View
// label drawn active meanwhile (also Open on a file without an association). Returns 0.
int16_t view_file(std::string_view name);

// The built-in viewer on a file of the current directory (a DOS name or path). Returns 0 when
// the file was shown, -1 when it could not be opened (a message box says so).
int16_t run_viewer(std::string_view name);

// The 14 lines of the viewer's help.
inline constexpr int VIEWER_HELP_COUNT = 14;
extern const char* const VIEWER_HELP_LINES[VIEWER_HELP_COUNT];

// What the last view had read when it closed: the bytes its index held (the benchmark reports
// them) and the display lines it had found.
size_t viewer_index_bytes();
int64_t viewer_last_count();

}  // namespace qv
