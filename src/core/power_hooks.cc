#include "core/power_hooks.h"

#include "core/command_table.h"
#include "core/commands.h"
#include "core/core_hooks.h"
#include "core/module_hooks.h"
#include "modules/power.h"
#include "settings/settings.h"

namespace qv {

namespace {

// The CTRL+F keys of the table's power slots.
void power_commands(CommandHandlers& h) {
  h.power_menu = power_key_menu;
  h.power_high_speed = power_key_high_speed;
  h.power_low_speed = power_key_low_speed;
  h.resume_on = power_key_rs232c_on;
  h.resume_off = power_key_rs232c_off;
  h.backlight_on = power_key_backlight_on;
  h.backlight_off = power_key_backlight_off;
  h.disk_off = power_key_disk_off;
}

}  // namespace

void install_power_hooks() {
  CoreHooks& s = core_hooks();
  s.power_load = [] {
    // The power module may keep the interface from its initialisation on.
    fill_program_module_interface();
    load_power_module(program_host_path());
    // Without power management GRPH+SHIFT opens nothing: the slot stays empty, so that the main
    // loop does not refresh the panel over and over while the keys are held.
    if (power_state().apm_present == 1)
      core_hooks().power_status = [] { battery_display(); };
    else
      core_hooks().power_status = nullptr;
  };
  s.power_unload = [] { unload_power_module(); };
  s.power_menu = [] { power_menu(); };
  s.power_loaded = [] { return power_state().apm_present == 1; };
  s.edition_commands = power_commands;
  install_standard_commands();
}

}  // namespace qv
