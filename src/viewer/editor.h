// Starting the user's editor: the Editor command on the marked files (or the entry under the
// cursor), and from the viewer on the viewed file at the line shown at the top.
//
// The editor is the `editor` setting, with the `jump` option passing the line number in the
// convention the editor's name calls for (mi and mifes: the option right after the file name;
// vz: a blank, then the option; any other: the option before the file name). When the host has
// no program of that name (the built-in "MI" is a DOS editor), the user's own editor is
// started instead: $VISUAL, then $EDITOR, then vi, then nano, whichever the host has, with the
// "+N" before the file name that vi, vim, nano and emacs all take. With none of them, a message
// box says so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The editor to start: its command text for a template, and whether it is the configured one
// (whose `jump` convention applies) or a stand-in that takes "+N".
struct EditorChoice {
  std::string command;   // CP932; a stand-in's '$' and '%' written as the runner's escapes
  bool configured = false;
};
// False when the host has no editor at all.
bool choose_editor(EditorChoice& out);

// The template that starts the configured editor on the file `name` (a DOS name of the current
// directory, inserted as data) at `line`, by the name and jump conventions above.
std::string editor_line_template(std::string_view editor, std::string_view jump, int64_t line,
                                 std::string_view name);

// The template for a choice at `line` (configured: editor_line_template; a stand-in: "+N").
std::string edit_at_line_template(const EditorChoice& choice, int64_t line, std::string_view name);

// The viewer's SHIFT+RET: the editor on the viewed file `name` at line top + 1, through
// run_template (the file itself, whatever the directory read again after the editor shows
// under the cursor). Returns 0.
int16_t edit_at_line(int64_t top, std::string_view name);

// The Editor command (E, F9; SHIFT+Open without an exec association): the editor on the marked
// files, or on the entry under the cursor (a directory as NAME\*.*). Afterwards the marks are
// cleared and the directory is read again. Returns the runner's result, or 0.
int16_t cmd_editor();

}  // namespace qv
