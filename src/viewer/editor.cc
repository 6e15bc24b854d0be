/*
 * Picks an editor program and builds the template that the runner expands and runs. Both entry
 * points go through choose_editor: the panel command appends "$K$T" to the chosen command, while
 * the jump from the viewer builds a template that holds the file name as data and a line number.
 * The choice's flag says which line number convention applies, so it travels with the command.
 * When no editor is found, both show the same message and run nothing.
 */
#include "viewer/editor.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/keyboard.h"
#include "extern/runner.h"
#include "panel/panel_draw.h"
#include "panel/panel_state.h"
#include "platform/dos/programs.h"
#include "platform/dos/shell.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

constexpr int16_t EDITOR_LABEL = 9;  // F9

// The program name without its options: " ed2 -x" gives "ed2". With no blank after the name,
// find_first_of gives npos and substr takes all that is left.
std::string_view first_word(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const size_t end = line.find_first_of(" \t");
  return line.substr(0, end);
}

// strnlen stops at the array's size, so a field filled to its last byte is still read within
// bounds.
std::string setting_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void no_editor() { message_box("エディタが見つかりません", "エディタの起動を中止しました"); }

}  // namespace

bool choose_editor(EditorChoice& out) {
  const std::string configured = setting_text(settings().editor, EDITOR_SIZE);
  if (dos::dos_program_exists(first_word(configured))) {
    out = {configured, true};
    return true;
  }
  // The user's own editor, named in the host's environment (UTF-8) or by its usual names.
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    auto text = text::utf8_to_cp932(value);
    // Text that has no CP932 form, or whose first word names no program, passes the turn to the
    // next variable.
    if (!text || !dos::dos_program_exists(first_word(*text))) continue;
    out = {template_literal(*text), false};
    return true;
  }
  for (const char* name : {"vi", "nano"}) {
    if (dos::dos_program_exists(name)) {
      out = {name, false};
      return true;
    }
  }
  return false;
}

std::string editor_line_template(std::string_view editor, std::string_view jump, int64_t line,
                                 std::string_view name) {
  const std::string file = dos::dos_data(name, true);
  std::string out(editor);
  if (jump.empty()) return out + " $K$R" + file;
  const std::string number = std::string(jump) + std::to_string(line);
  if (sjis::iequal(editor, "mi") || sjis::iequal(editor, "mifes")) return out + " $K$R" + file + number;
  if (sjis::iequal(editor, "vz")) return out + " $K$R" + file + " " + number;
  return out + " $K$R" + number + " " + file;
}

std::string edit_at_line_template(const EditorChoice& choice, int64_t line, std::string_view name) {
  if (choice.configured) {
    return editor_line_template(choice.command, setting_text(settings().jump, JUMP_SIZE), line, name);
  }
  return choice.command + " $K$R+" + std::to_string(line) + " " + dos::dos_data(name, true);
}

int16_t edit_at_line(int64_t top, std::string_view name) {
  EditorChoice choice;
  if (!choose_editor(choice)) {
    no_editor();
    return 0;
  }
  run_template(edit_at_line_template(choice, top + 1, name).c_str());
  return 0;
}

int16_t cmd_editor() {
  if (file_table().count == 0) {
    beep();
    return 0;
  }
  draw_fkey_label(EDITOR_LABEL, true, PANEL_FKEY_LABELS);
  SaveArea area = allocate_save_area();
  if (!area) {
    show_no_memory();
    draw_fkey_label(EDITOR_LABEL, false, PANEL_FKEY_LABELS);
    return 0;
  }
  save_screen(area.get());
  int16_t result = 0;
  EditorChoice choice;
  if (choose_editor(choice)) {
    result = expand_and_run(0, choice.command + " $K$T");
    // The marks name the files to edit, so they are cleared only after the run; the directory is
    // then read again because the editor may have changed it.
    unmark_all();
    read_directory();
    list_needs_redraw();
  } else {
    no_editor();  // nothing ran: the marks stay
  }
  restore_screen(area.get());
  draw_fkey_label(EDITOR_LABEL, false, PANEL_FKEY_LABELS);
  return result;
}

}  // namespace qv
