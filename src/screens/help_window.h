// The help window: a framed pop-up that pages through lines of text, one key per page. The main
// help (the HELP key), tree mode's key list and the text viewer's key list are shown with it.
//
//   static const char* const LINES[] = {"[ESC]      ...", ...};
//   help_window(std::size(LINES), LINES);
//
// Lines are Shift-JIS texts of at most 38 columns (a longer one is cut at the inside of the
// frame, never inside a double-byte character). The window saves the whole screen first and
// restores it exactly when the last page has been seen; without memory for the save area it shows
// nothing. It changes no state.
#pragma once

#include <cstdint>

namespace qv {

// Shows the n lines a page at a time; each page waits for any key. Returns when every page has
// been seen (at once for n <= 0).
void help_window(int n, const char* const* lines);

// Lines per page of the help window on the current screen (13 on 25 rows, 8 on 20 rows).
int help_lines_per_page();

// The 24 lines of the main help.
inline constexpr int MAIN_HELP_COUNT = 24;
extern const char* const MAIN_HELP_LINES[MAIN_HELP_COUNT];

// The HELP key of the main loop: help_window with the main help lines. Returns 0.
int16_t cmd_help();

}  // namespace qv
