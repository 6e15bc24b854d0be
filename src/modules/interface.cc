// The ModuleInterface: the file manager's state and operations as the modules see them.
#include <cstddef>
#include <string>

#include "base/live_state.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "extern/runner.h"
#include "extern/shortcut_menu.h"
#include "modules/modules.h"
#include "panel/panel_draw.h"
#include "panel/panel_format.h"
#include "panel/panel_state.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/popup.h"
#include "ui/ui_state.h"
#include "viewer/viewer.h"

namespace qv {

// The records a module reads through the interface are the program's own.
static_assert(sizeof(qvx_file_entry) == sizeof(FileEntry));
// Equal sizes alone would not notice two fields that changed places, so the offsets are compared
// too: fill_module_interface hands out the table with a reinterpret_cast, and a field that moved
// would make a module read the wrong bytes without any error.
static_assert(offsetof(qvx_file_entry, name) == offsetof(FileEntry, name));
static_assert(offsetof(qvx_file_entry, attr) == offsetof(FileEntry, attr));
static_assert(offsetof(qvx_file_entry, date) == offsetof(FileEntry, date));
static_assert(offsetof(qvx_file_entry, time) == offsetof(FileEntry, time));
static_assert(offsetof(qvx_file_entry, size) == offsetof(FileEntry, size));
static_assert(sizeof(qvx_menu_item) == sizeof(MenuItem));
static_assert(offsetof(qvx_menu_item, row) == offsetof(MenuItem, row));
static_assert(offsetof(qvx_menu_item, label) == offsetof(MenuItem, label));
static_assert(sizeof(qvx_input_history) == sizeof(InputHistory));
static_assert(offsetof(qvx_input_history, slots) == offsetof(InputHistory, slots));
// Modules call save_screen directly with a bare pointer, so a buffer of QVX_SCREEN_SAVE_SIZE has
// to hold the larger of the two screen layouts.
static_assert(QVX_SCREEN_SAVE_SIZE >= SCREEN_SAVE_SIZE_PC98 &&
              QVX_SCREEN_SAVE_SIZE >= SCREEN_SAVE_SIZE_DOSV);
// p_mask hands out file_mask without a length. Changing FILE_MASK_SIZE therefore has to stop the
// build here, or modules would go on assuming the old size.
static_assert(FILE_MASK_SIZE == 15);

namespace {

// Adapters where the program's operation is overloaded, takes references or returns a string.
int16_t key_waiting_fn(uint16_t* shift) { return key_waiting(shift); }
uint16_t read_key_fn(uint16_t* shift) { return read_key(shift); }
uint16_t make_attr_fn(int16_t colour, int16_t modifiers) { return make_attr(colour, modifiers); }
// Either pointer may be null when the module wants only one coordinate; the locals give get_xy the
// references it takes.
void get_xy_fn(int16_t* col, int16_t* row) {
  int16_t c = 0, r = 0;
  get_xy(c, r);
  if (col) *col = c;
  if (row) *row = r;
}
void put_text_fn(const char* text) {
  if (text) put_text(text);
}
// Null is passed on as it stands, unlike in put_text_fn, so show_message decides what it means.
void show_message_fn(const char* text) { show_message(text); }
void popup_frame_fn(int16_t col1, int16_t row1, int16_t col2, int16_t row2) {
  popup_frame(col1, row1, col2, row2);
}
// The result points into one static string, which the next call overwrites: a module that needs
// two numbers at once must copy the first. 1234567 gives "1,234,567".
const char* format_thousands_fn(uint64_t value) {
  static std::string text;
  text = format_thousands(value);
  return text.c_str();
}
uint16_t choice_menu_fn(const qvx_menu_item* items, int count, int* index) {
  int i = index ? *index : 0;
  const uint16_t answer = choice_menu(reinterpret_cast<const MenuItem*>(items), count, i);
  if (index) *index = i;
  return answer;
}
// Without a history this is the plain input box, and cursor_at_start has no effect.
uint16_t history_input_box_fn(const char* title, const char* subtitle, int width, char* text,
                              qvx_input_history* history, int cursor_at_start) {
  if (history == nullptr) return input_box(title, subtitle, width, text);
  return history_input_box(title, subtitle, width, text, *reinterpret_cast<InputHistory*>(history),
                           cursor_at_start);
}

// A null command line is run as an empty one, here and in expand_and_run_fn.
int16_t run_program_fn(int16_t no_wait, const char* command_line) {
  return run_program(no_wait, command_line ? command_line : "");
}
int16_t expand_and_run_fn(int16_t mode, const char* command_template) {
  return expand_and_run(mode, command_template ? command_template : "");
}

}  // namespace

// Returns the record whether or not fill_module_interface has run, so the fill has to come before
// any module is loaded or run.
ModuleInterface& module_interface() { return module_state().iface; }

// Because of the flag, a second call with another key table is ignored; only reset_module_state
// makes a new fill possible. The pointers go straight to the owners' fields, so a module's write
// takes effect without being copied back.
void fill_module_interface(qvx_command_entry* key_table, int16_t key_table_size) {
  ModuleState& st = module_state();
  if (st.iface_filled) return;
  // The settings a module may change point at their owners' copies, which the program reads.
  LiveState& live = live_state();
  PanelState& panel = panel_state();
  TextScreen& screen = text_screen();
  ModuleInterface& q = st.iface;
  q.key_table = key_table;
  q.key_table_size = key_table_size;
  q.p_sleep = &live.sleep;
  q.p_sleepmode = &live.sleepmode;
  q.p_apmcancel = &st.apmcancel;
  q.p_directpop = &ui_state().directpop;
  q.p_pgscroll = &viewer_state().pgscroll;
  q.p_scmkeep = &shortcut_menu_state().scmkeep;
  q.p_exit = &live.exit;
  // load_modules raises this count as it goes, so a module being initialised sees only those
  // loaded before it. A module can also write it: 0 leaves the module menu with nothing to offer.
  q.p_module_count = &st.loaded_count;
  q.p_module_word = &st.module_word;
  q.p_file_count = &panel.table.count;
  q.p_form = &panel.view.form;
  q.p_cursor = &panel.view.cursor;
  q.p_panel_word = &st.panel_word;
  q.p_page = &panel.view.page;
  q.p_page_count = &panel.view.page_count;
  q.p_shown_page = &panel.view.shown_page;
  q.p_wpttlext = &panel.switches.wpttlext;
  q.p_wptitle = &panel.switches.wptitle;
  q.p_sort = &panel.switches.sort;
  // The address is taken once, here, while p_file_count follows the table. The table must be
  // allocated before this call; if it is allocated anew, modules keep the old pointer until
  // reset_module_state and another fill.
  q.file_entries = reinterpret_cast<qvx_file_entry*>(panel.table.entries.get());
  q.p_mask = panel.table.file_mask;
  q.p_stop_requested = &screen.stop_requested;
  q.p_copy_requested = &screen.copy_requested;
  // Operations whose signature already matches the interface are assigned directly; the names
  // ending in _fn are the adapters above.
  q.key_waiting = key_waiting_fn;
  q.read_key = read_key_fn;
  q.cursor_on = cursor_on;
  q.cursor_off = cursor_off;
  q.save_screen = save_screen;
  q.restore_screen = restore_screen;
  q.make_attr = make_attr_fn;
  q.add_modifiers = add_modifiers;
  q.fill_rect = fill_rect;
  q.scroll_region_up = scroll_region_up;
  q.scroll_region_down = scroll_region_down;
  q.set_attr = set_attr;
  q.get_attr = get_attr;
  q.goto_xy = goto_xy;
  q.get_xy = get_xy_fn;
  q.put_byte = put_byte;
  q.put_text = put_text_fn;
  q.beep = beep;
  q.show_message = show_message_fn;
  q.popup_frame = popup_frame_fn;
  q.format_thousands = format_thousands_fn;
  q.blank_list_area = blank_list_area;
  q.module_run_entry = module_run_entry;
  q.line_input = line_input;
  q.choice_menu = choice_menu_fn;
  q.input_box = input_box;
  q.history_input_box = history_input_box_fn;
  q.yes_no_box = yes_no_box;
  q.message_box = message_box;
  q.drive_prompt = drive_prompt;
  q.run_program = run_program_fn;
  q.expand_and_run = expand_and_run_fn;
  // These are the last valid indexes, not sizes: 79 and 24 on a screen of 80 by 25.
  q.p_last_col = &screen.last_col;
  q.p_last_row = &screen.last_row;
  st.iface_filled = true;
}

}  // namespace qv
