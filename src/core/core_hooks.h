// The calls core makes down into subsystems that one program has and another lacks: the network
// set-up, the PC-98 power extension, the extension modules, and the menus of the GRPH, STOP and
// COPY keys. The program entry fills them (core/wiring.cc, core/module_hooks.cc and, in qv98 only,
// core/power_hooks.cc); tests put their own in. An empty slot is skipped.
//
// The calls that go up the stack (a lower layer reaching a higher one) are in base/services.h.
#pragma once

#include <functional>

#include "core/command_table.h"

namespace qv {

struct CoreHooks {
  // --- Start-up and shut-down steps (core/program.cc), each run at its place.
  std::function<void()> network_setup;
  std::function<void()> power_load;  // PC-98 power-management extension
  std::function<void()> power_unload;
  std::function<void()> modules_load;  // extension modules
  std::function<void()> modules_unload;

  // --- Menus the main loop opens (core/main_loop.cc).
  std::function<void()> power_menu;     // STOP key (PC-98)
  std::function<void()> module_menu;    // COPY key (PC-98)
  std::function<void()> power_status;   // GRPH with SHIFT (PC-98)
  std::function<void()> shortcut_menu;  // GRPH
  std::function<bool()> power_loaded;   // the power extension is there: label set 2 with CTRL

  // --- The edition's own commands: sets the fields of the handlers record that only this
  // program has (the PC-98 power keys). standard_handlers() applies it.
  void (*edition_commands)(CommandHandlers&) = nullptr;
};

// The record of this process. A reset empties it and builds the command table again from the
// standard handlers, in that order.
CoreHooks& core_hooks();

}  // namespace qv
