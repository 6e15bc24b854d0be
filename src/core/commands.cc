/*
 * Gathers the command functions of the panel, file, tree, viewer and other subsystems into one
 * CommandHandlers record and installs the table made from it. The edition hook is consulted each
 * time the record is built, so a hook set later takes effect only after another install.
 */
#include "core/commands.h"

#include "core/core_hooks.h"
#include "net/netuse.h"
#include "extern/archive.h"
#include "extern/runner.h"
#include "fileops/file_commands.h"
#include "fileops/file_mask.h"
#include "panel/panel_commands.h"
#include "screens/disk_report.h"
#include "screens/help_window.h"
#include "tree/saved_dir.h"
#include "tree/search.h"
#include "tree/tree_mode.h"
#include "viewer/editor.h"
#include "viewer/viewer.h"

namespace qv {

CommandHandlers standard_handlers() {
  // The fields start as command_nothing; the power fields are not assigned below and keep it when
  // there is no edition hook.
  CommandHandlers h;
  h.open = cmd_open;
  h.cursor_up = cmd_cursor_up;
  h.cursor_down = cmd_cursor_down;
  h.cursor_left = cmd_cursor_left;
  h.cursor_right = cmd_cursor_right;
  h.next_page = cmd_next_page;
  h.prev_page = cmd_prev_page;
  h.first_entry = cmd_first_entry;
  h.last_entry = cmd_last_entry;
  h.mark_all = cmd_mark_all;
  h.invert_marks = cmd_invert_marks;
  h.mark_and_down = cmd_mark_and_down;
  h.parent_dir = cmd_parent_dir;
  h.root_dir = cmd_root_dir;
  h.form1 = cmd_form1;
  h.form2 = cmd_form2;
  h.form3 = cmd_form3;
  h.form5 = cmd_form5;
  h.doc_titles = cmd_doc_titles;
  h.wide_titles = cmd_wide_titles;
  h.logdsk = cmd_logdsk;
  h.sort = cmd_sort;
  h.sort_on_disk = cmd_sort_on_disk;
  h.find = cmd_find;
  h.info = cmd_info;
  h.help = cmd_help;
  h.tree = cmd_tree;
  h.where = cmd_where;
  h.save_dir = cmd_save_dir;
  h.return_dir = cmd_return_dir;
  h.exec = cmd_exec;
  h.shell = cmd_shell;
  h.copy = cmd_copy;
  h.move = cmd_move;
  h.delete_ = cmd_delete;
  h.rename = cmd_rename;
  h.mkdir = cmd_mkdir;
  h.unpack = cmd_unpack;
  h.pack = cmd_pack;
  h.attr = cmd_attr;
  h.netuse = cmd_netuse;
  h.owner = cmd_owner;
  h.view = cmd_view;
  h.editor = cmd_editor;
  // The power keys are the PC-98 edition's (core/power_hooks.cc); on DOS/V they do nothing.
  if (core_hooks().edition_commands) core_hooks().edition_commands(h);
  return h;
}

// Overwrites the whole shared table in place, so handlers put into its empty entries are lost and
// must be added again. Entry pointers stay valid but see the new contents.
void install_standard_commands() { command_table() = build_command_table(standard_handlers()); }

}  // namespace qv
