// The pop-up frame every dialog is drawn in, and the one-line message line above the
// function-key row. They sit here with the dialogs; the panel and every command use them too.
//
// All of them draw through the console, follow the drawing convention (set the attribute, draw,
// set the neutral white attribute again) and read their colours from settings(): `pwframe` for the
// frame, `dltitle1` for messages.
#pragma once

namespace qv {

// Blanks the area of a dialog and draws its frame with the pop-up pieces.
//
// col1 and col2 are first rounded down to even columns (on the PC-98 a frame piece is two columns
// wide). The blanked area runs from column max(col1 - 2, 0) to min(col2 + 3, last column), rows
// row1..row2; the frame has its corners at (col1,row1), (col2,row1), (col1,row2), (col2,row2),
// horizontal pieces every two columns between them and vertical pieces at col1 and col2.
//
// With `directpop` = 0 (the dialogs' copy of the setting, ui_state()) the frame opens with an animation: the bottom edge starts one
// row under the top edge and slides down to row2 one row at a time (a scroll of the inner area).
// With `directpop` = 1 it is drawn at once. The finished screen is the same either way.
void popup_frame(int col1, int row1, int col2, int row2);

// The same with the animation chosen by the caller instead of the setting.
void popup_frame(int col1, int row1, int col2, int row2, bool animate);

// Writes text at (0, last_row - 1) in `dltitle1`. The line is not cleared first: a caller that
// follows a longer text with a shorter one clears the line first. nullptr clears the line.
void show_message(const char* text);

// Clears the message line: the full width in blanks, white.
void show_message();

// "メモリが不足しています" on the message line, and a beep.
void show_no_memory();

}  // namespace qv
