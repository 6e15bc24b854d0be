// The framed pop-up boxes and menus through which every command talks to the user: prompts with
// one input field (with or without a history), yes/no questions, messages that wait for a key,
// the drive-letter prompt, the busy notice, the end confirmation, the same-name choice of the copy
// and the highlight-bar menu some of them are built on.
//
// Every box saves the whole screen first and restores it when it closes, so it leaves no trace
// (busy_box hands the restore to its caller). Boxes are centred from the screen's last row and
// column; they sound a beep once drawn (except busy_box). When no save area can be allocated a box
// shows "メモリが不足しています" on the message line and returns the answer that means cancelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

// One item of a choice_menu: the label at (column, row); its first byte is the item's hot key.
struct MenuItem {
  int16_t column = 0;
  int16_t row = 0;
  const char* label = nullptr;
};

// Highlight-bar menu. Draws every label in the current attribute, then highlights item `index`
// (white reversed) and reads keys: down/right/Ctrl+C/Ctrl+D move to the next item (wrapping),
// up/left/Ctrl+R/Ctrl+S to the previous one, RET chooses the highlighted item and a key equal to
// the first byte of a label (letters compared upper-cased) chooses that item at once. The chosen
// item is redrawn white underlined. Returns 0x0D with index set to the chosen item, or 0x1B on ESC
// with index unchanged. Draws no frame and saves nothing.
uint16_t choice_menu(const MenuItem* items, int count, int& index);

// Earlier entries of one prompt, oldest first. The slot at index count is always empty, so a
// history holds at most capacity - 1 entries.
constexpr int HISTORY_CAPACITY = 20;
constexpr int HISTORY_ENTRY_SIZE = 70;
struct InputHistory {
  int16_t count = 0;
  uint16_t capacity = HISTORY_CAPACITY;      // at most HISTORY_CAPACITY
  uint16_t entry_size = HISTORY_ENTRY_SIZE;  // at most HISTORY_ENTRY_SIZE
  char slots[HISTORY_CAPACITY][HISTORY_ENTRY_SIZE] = {};
};

// Records text as the newest entry when it is longer than 2 bytes; when the history is then full,
// the oldest entry is dropped. A text longer than entry_size - 1 bytes is recorded cut to fit
// (never inside a double-byte character).
void history_append(InputHistory& history, const char* text);

// The two process-wide histories: the command history shared by the eXec start options and the
// sHell prompt, and the destination-path history of copy and move.
InputHistory& command_history();
InputHistory& path_history();

// Prompt with one input field of `width` cells (at most 80) under a title and a subtitle. text
// holds the initial text and, after RET, the typed one (the buffer holds at least width bytes).
// Returns 0x0D or 0x1B (also when no save area could be allocated).
uint16_t input_box(const char* title, const char* subtitle, int width, char* text);
// The same for a text of up to max_bytes bytes (at most 255; text holds max_bytes + 1) in a field
// of `width` cells that scrolls sideways (line_input_long).
uint16_t input_box(const char* title, const char* subtitle, int width, char* text, int max_bytes);

// The same with up/down paging through history; RET records the text (see history_append).
// ESC leaves text as it was, whatever was browsed.
uint16_t history_input_box(const char* title, const char* subtitle, int width, char* text,
                           InputHistory& history, int cursor_at_start, int max_bytes = 0);

// "よろしいですか (Y/N)？" under message. 0 = yes (RET, Y, y), 1 = anything else or no memory.
int16_t yes_no_box(const char* message);

// Two lines and "何かキーを押してください"; waits for any key. Always 0.
int16_t message_box(const char* line1, const char* line2);

// Asks for a drive letter within A: .. the last logical drive, starting on the current drive.
// Returns the drive number 1..26 (A = 1), or 0 when cancelled or without memory.
int16_t drive_prompt(const char* message);

// The screen save area of the dialogs: SCREEN_SAVE_SIZE bytes from the heap, freed with it.
using SaveArea = std::unique_ptr<uint8_t[]>;

// A save area, or null when the memory cannot be had.
SaveArea allocate_save_area();

// Saves the screen, draws message in a frame and returns the area holding the old screen; the
// caller restores it with restore_screen when its work is done and then lets the area go. Null
// (and nothing drawn) when no area could be allocated.
SaveArea busy_box(const char* message);

// "QV を終了しますか？" with the items "Y: 終了", "N: 中止", "Q: 変更".
// 0 = end the program, 1 = do not end (also ESC), 2 = the Q item. Without a save area it asks on
// the message line instead: RET or Y ends (0), anything else does not (1).
int16_t exit_prompt();

// The copy's choice for a file whose name already exists at the destination, confirmed with Y/N.
// 0 = U (copy if newer), 1 = R (rename the copy), 2 = O (overwrite all), 3 = N (skip same names),
// -1 = cancelled (ESC, or no memory). `facts` (may be null): what to decide by, shown on the
// message line while the box is open (both files' sizes and dates).
int16_t name_clash_box(const char* name, const char* facts = nullptr);

// The one save area reserved for the whole run, shared by the menus that the main loop opens from
// its idle work (shortcut, module and power menus): they allocate nothing. Only one of them is
// open at a time. At least SCREEN_SAVE_SIZE bytes.
uint8_t* static_save_area();

}  // namespace qv
