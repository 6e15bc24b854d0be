// Extension modules: the shared objects named by the settings (`qvx`), loaded at start-up in
// the order named, initialised once, offered in the module menu (the COPY key of the PC-98
// edition), and terminated in reverse order at the end. Each run gets the ModuleInterface
// (include/qvx.h), through which a module reads the settings and the panel state, draws with the
// console, asks with the dialogs and may give free keys of the CommandTable a command.
//
// Loading is silent: a module that is missing, too large, no shared object, or without its
// entry is simply absent, and the modules after it move up by one index. A module is looked for
// only in the directory of the program file and in the directory the settings file came from,
// never in the current directory; a name that is not a plain file name is not loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/module_file.h"
#include "qvx.h"

namespace qv {

constexpr int MODULE_SLOTS = 10;
// A module file of this size or more is refused.
constexpr uint64_t MODULE_SIZE_LIMIT = 0xFF00;

using ModuleEntryFn = qvx_proc (*)(int16_t);

// One loaded module. An empty slot has no block.
struct ExtModule {
  std::unique_ptr<dos::ModuleFile> block;  // the loaded shared object
  ModuleEntryFn entry = nullptr;           // qvx_entry
  qvx_proc run = nullptr;                  // run entry returned by initialisation
  const char* title = nullptr;             // qvx_title ("" when the module has none)
};

struct ModuleState {
  ExtModule slots[MODULE_SLOTS];
  int16_t loaded_count = 0;  // the modules the menu numbers (p_module_count)
  int16_t module_word = 0;  // p_module_word
  int16_t panel_word = 0;   // p_panel_word
  int16_t apmcancel = 0;    // the setting `apmcancel` for the power features, copied at start
  ModuleInterface iface{};
  bool iface_filled = false;
};

ModuleState& module_state();
// Unloads everything without terminating and forgets the interface (tests).
void reset_module_state();

// Fills the ModuleInterface once; later calls change nothing. The key table is the program's
// CommandTable (its entries have the layout of qvx_command_entry).
void fill_module_interface(qvx_command_entry* key_table, int16_t key_table_size);
ModuleInterface& module_interface();

// Loads every module of the settings' ModuleList into slots 0.. from the directory of the
// program file (host path), then from settings_dir (an absolute host directory; empty: the
// directory of the settings file the start-up reads, when that is absolute). The list's count
// becomes the number loaded.
void load_modules(std::string_view program_host_path, std::string_view settings_dir = {});

// The directories modules are looked for in, in order (see load_modules).
std::vector<std::string> module_directories(std::string_view program_host_path,
                                            std::string_view settings_dir = {});

// Loads one module file (absolute host path) into `slot`: 0 loaded (and initialised), -1 failed.
// `slot` may also be the power slot (see power.h): any ExtModule.
int16_t load_module(const std::string& host_path, ExtModule& slot);
int16_t load_module(const std::string& host_path, int slot);
// Terminates and unloads the module of a slot (nothing for an empty one).
void unload_module(ExtModule& slot);
void unload_module(int slot);
// Every loaded module, last-loaded first; the loaded count becomes 0.
void unload_modules();

qvx_proc module_run_entry(int16_t index);
const char* module_title(int16_t index);
// The run entry's result, or -1 when the slot has no run entry.
int32_t run_module(int16_t index);

// The menu of the loaded modules (the COPY key).
void module_menu();

// The host path of the module `name` (CP932, as the settings hold it) in the host directory
// `dir` (ending in '/'): the name as written, or the one entry whose name equals it in another
// case. Empty when the name is not a plain file name or no such file exists.
std::string module_path_in(const std::string& dir, std::string_view name);

}  // namespace qv
