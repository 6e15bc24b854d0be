#include "core/wiring.h"

#include <string>

#include "base/services.h"
#include "core/core_hooks.h"
#include "core/module_hooks.h"
#include "drive/network.h"
#include "extern/runner.h"
#include "extern/shortcut_menu.h"
#include "panel/panel_state.h"
#include "tree/tree_mode.h"
#include "ui/dialogs.h"
#include "viewer/editor.h"
#include "viewer/viewer.h"

namespace qv {

void install_standard_services() {
  Services& s = services();
  CoreHooks& c = core_hooks();
  // The kept network connections and the network check at start.
  c.network_setup = network_setup;
  // Extension modules: loaded at start, the COPY key's menu, terminated at the end.
  install_module_hooks();
  // Open on a file without an association views it; SHIFT+Open without one edits.
  s.view_file = [](const std::string& name) { view_file(name); };
  s.edit_file = [](const std::string&) { cmd_editor(); };
  // Open's associations start their command through the runner.
  s.run_command = [](const std::string& line) { return run_template(line.c_str()); };
  // GRPH held opens the shortcut menu.
  c.shortcut_menu = [] { shortcut_menu(); };
  // The line editor's file-name key takes the entry under the panel cursor.
  s.current_entry_name = []() -> std::string {
    const FileEntry* e = file_table().count == 0 ? nullptr : current_entry();
    return e ? std::string(e->name_view()) : std::string();
  };
  // SHIFT at a destination prompt (and at the drive change) picks the directory in tree mode.
  s.pick_directory = [](char drive) { return tree_mode(drive - 'A' + 1, 1); };
}

}  // namespace qv
