// The power features of the PC-98 edition: the power-management module APMBIOS.QVX (an
// extension module whose run entry takes a function number), the CTRL+F1..F9 power keys, the
// power menu of the STOP key and the battery display shown while GRPH and SHIFT are held.
//
// Without the module, with the setting `apmcancel` not 0, or when the module reports no power
// management, every feature stays inert and nothing is said. The DOS/V edition does not link
// this library: its power keys do nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "modules/modules.h"

namespace qv {

constexpr const char* POWER_MODULE_NAME = "APMBIOS.QVX";

struct PowerState {
  int16_t apm_present = 0;  // the module is loaded and reported power management
  int16_t apm_loaded = 0;   // the module is loaded (and is unloaded at the end)
  ExtModule slot;
};

PowerState& power_state();
void reset_power_state();  // tests: forgets the module without terminating it

// Loads the module from the module directories (see module_directories) and asks it whether
// the machine has power management.
void load_power_module(std::string_view program_host_path, std::string_view settings_dir = {});
void unload_power_module();

// Calls the module with a function number; QVX_POWER_UNSUPPORTED without a module.
int32_t call_power_module(int16_t function);

// The CommandTable handlers of CTRL+F1 .. CTRL+F9 (CTRL+F8 has none).
int16_t power_key_menu();        // CTRL+F1: the module's own menu
int16_t power_key_high_speed();  // CTRL+F2
int16_t power_key_low_speed();   // CTRL+F3
int16_t power_key_rs232c_on();   // CTRL+F4
int16_t power_key_rs232c_off();  // CTRL+F5
int16_t power_key_backlight_on();   // CTRL+F6
int16_t power_key_backlight_off();  // CTRL+F7
int16_t power_key_disk_off();       // CTRL+F9

// The STOP key's menu: standby, power off with resume, power off, cancel.
void power_menu();

// The battery display: shown until a key is typed or GRPH is let go.
void battery_display();

// Display code of a raw battery status: 0x80 not connected, 0x81 first charge, 0x82 fault,
// 0x83 not known, 0x84 invalid, else a level of 0..8 cells.
uint16_t battery_code(uint16_t raw);

}  // namespace qv
