// The panel's own commands: cursor, pages, marking, display forms, opening entries, parent and
// root, the drive change, sorting and the disk sort. Each is a CommandTable handler: no argument,
// returns 0, and leaves the redrawing to the main loop's refresh.
//
// Keys (with the entry's redraw flag):
//   cmd_open             RET (1)                cmd_parent_dir     BS (1)
//   cmd_cursor_up        UP, CTRL+E (0)         cmd_root_dir       \ (1)
//   cmd_cursor_down      DOWN, CTRL+X (0)       cmd_form1 .. 5     1, 2, 3, 5 (0)
//   cmd_cursor_left      LEFT, CTRL+S (0)       cmd_doc_titles     0 (0)
//   cmd_cursor_right     RIGHT, CTRL+D (0)      cmd_wide_titles    - (0)
//   cmd_next_page        ROLLUP, CTRL+C (0)     cmd_logdsk         F1, L (1)
//   cmd_prev_page        ROLLDOWN, CTRL+R (0)   cmd_sort           F6, S (0)
//   cmd_first_entry      CTRL+T (0)             cmd_sort_on_disk   Z (1)
//   cmd_last_entry       CTRL+B (0)             cmd_find           F7, F, CTRL+F (1)
//                                               (fileops/file_mask.h)
//   cmd_mark_and_down    space (0)
//   cmd_mark_all         HOME, CTRL+Z (0)
//   cmd_invert_marks     CLR (0)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

int16_t cmd_open();
int16_t cmd_cursor_up();
int16_t cmd_cursor_down();
int16_t cmd_cursor_left();
int16_t cmd_cursor_right();
int16_t cmd_next_page();
int16_t cmd_prev_page();
int16_t cmd_first_entry();
int16_t cmd_last_entry();
int16_t cmd_mark_and_down();
int16_t cmd_mark_all();
int16_t cmd_invert_marks();
int16_t cmd_form1();
int16_t cmd_form2();
int16_t cmd_form3();
int16_t cmd_form5();
int16_t cmd_doc_titles();
int16_t cmd_wide_titles();
int16_t cmd_parent_dir();
int16_t cmd_root_dir();
int16_t cmd_logdsk();
int16_t cmd_sort();
int16_t cmd_sort_on_disk();

// True when the panel must not enter the directory: its entries cannot be listed (the box says
// why and the panel stays where it is), or its drive is not ready (the user has been asked).
bool directory_refused(std::string_view dos_path);

// Run the association of a file name from the `list` (Open) or `exec` (SHIFT+Open) table: the
// template formatted with the name, "$R" appended, handed to the command runner. 0 when a
// command was started, -1 when no entry matched.
enum class AssocTable { list, exec };
int16_t run_association(std::string_view name, AssocTable table);
// An association template with the file name put in: its first "%s" becomes the name, "%%" a
// percent sign, every other byte stays as it is.
std::string expand_name_template(std::string_view tmpl, std::string_view name);
// The command runner, the viewer and the editor that Open starts are slots of services()
// (base/services.h): run_command, view_file, edit_file.

}  // namespace qv
