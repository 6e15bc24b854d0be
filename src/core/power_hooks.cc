#include "core/power_hooks.h"

#include "base/services.h"
#include "console/keyboard.h"
#include "core/command_table.h"
#include "core/extensions.h"
#include "modules/power.h"
#include "settings/settings.h"

namespace qv {

void install_power_hooks() {
  Services& s = services();
  s.power_load = [] {
    // The power module may keep the interface from its initialisation on.
    fill_program_module_interface();
    load_power_module(program_host_path());
    // Without power management GRPH+SHIFT opens nothing: the slot stays empty, so that the main
    // loop does not refresh the panel over and over while the keys are held.
    if (power_state().apm_present == 1)
      services().power_status = [] { battery_display(); };
    else
      services().power_status = nullptr;
  };
  s.power_unload = [] { unload_power_module(); };
  s.power_menu = [] { power_menu(); };
  s.power_loaded = [] { return power_state().apm_present == 1; };

  static const struct {
    KeyCode key;
    CommandHandler handler;
  } KEYS[] = {
      {KEY_CTRL_FN + 0, power_key_menu},         {KEY_CTRL_FN + 1, power_key_high_speed},
      {KEY_CTRL_FN + 2, power_key_low_speed},    {KEY_CTRL_FN + 3, power_key_rs232c_on},
      {KEY_CTRL_FN + 4, power_key_rs232c_off},   {KEY_CTRL_FN + 5, power_key_backlight_on},
      {KEY_CTRL_FN + 6, power_key_backlight_off}, {KEY_CTRL_FN + 8, power_key_disk_off},
  };
  for (const auto& k : KEYS)
    for (CommandEntry& e : command_table().entries)
      if (e.key == k.key) e.handler = k.handler;
}

}  // namespace qv
