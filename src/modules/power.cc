// The power features of the PC-98 edition over the power-management module.
#include "modules/power.h"

#include <string>

#include "base/program_state.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

// The record is built on first use, so a static initialiser in another source file can reach it
// whatever order those initialisers run in.
PowerState& state_record() {
  static PowerState state;
  return state;
}

// Calls a function and, when the module carried it out, tells the user what was set.
int16_t power_key(int16_t function, const char* done) {
  if (state_record().apm_present != 1) return 0;
  const int32_t result = call_power_module(function);
  // A module that could not do it says so; reporting the change then would be untrue, and
  // showing nothing would leave the user guessing.
  if (done) {
    show_message();
    show_message(result != QVX_POWER_UNSUPPORTED ? done : "この機能は使用できません");
  }
  return 0;
}

// One battery's line of the display: its word, or its level as a reversed bar.
void draw_battery(int row, uint16_t raw) {
  // Indexed by display code minus 0x80, so the order must follow battery_code: 0x82 gives index 2,
  // "異常".
  static const char* const WORDS[] = {"未接続", "初期充電", "異常", "未確定", "無効"};
  set_attr(make_attr(7, 0));
  // Eight blanks wipe the previous word or bar first, because battery_display draws over the same
  // cells again and again.
  put_text_at(67, row, "        ");
  const uint16_t code = battery_code(raw);
  if (code >= 0x80 && code <= 0x84) {
    put_text_at(67, row, WORDS[code - 0x80]);
    return;
  }
  set_attr(make_attr(7, ATTR_REVERSE));
  // The bar is made of reversed spaces, so level 5 lights five cells; the cap of 8 keeps it inside
  // the field.
  put_text_at(67, row, std::string(code > 8 ? 8 : code, ' ').c_str());
  set_attr(make_attr(7, 0));
}

void draw_battery_status(int r) {
  // One call answers for both batteries: the low byte is the first, the next byte the second, and
  // a separate flag tells the power source. 0x1005 would draw five cells and then "未接続".
  const auto result = static_cast<uint32_t>(call_power_module(QVX_POWER_BATTERY));
  draw_battery(r - 6, static_cast<uint16_t>(result & 0xFF));
  draw_battery(r - 5, static_cast<uint16_t>((result >> 8) & 0xFF));
  set_attr(make_attr(7, 0));
  put_text_at(60, r - 3, (result & QVX_POWER_ON_AC) ? "ACｱﾀﾞﾌﾟﾀ駆動中" : "バッテリ駆動中");
}

}  // namespace

PowerState& power_state() { return state_record(); }

// A loaded module must be unloaded before this. Afterwards apm_loaded is 0 and unload_power_module
// returns without terminating it.
void reset_power_state() { state_record() = PowerState{}; }

namespace {
const StateReset reset_this{reset_power_state};
}  // namespace

uint16_t battery_code(uint16_t s) {
  // Bit 3 outranks bit 4: 0x1B has both and gives 0x83, never reaching the switch.
  if (s & 0x08) return 0x83;
  if (s & 0x10) {
    switch (s) {
      case 16: return 0x80;
      case 17: return 0;
      case 18: return 0x81;
      case 20: return 0x82;
      // A full battery needs a value of its own, since a plain 8 has bit 3 set and already means
      // not known.
      case 23: return 8;
      default: return 0x84;
    }
  }
  return s;
}

void load_power_module(std::string_view program_host_path, std::string_view settings_dir) {
  PowerState& p = state_record();
  if (module_state().apmcancel != 0) {
    p.apm_present = 0;
    return;
  }
  for (const std::string& dir : module_directories(program_host_path, settings_dir)) {
    const std::string path = module_path_in(dir, POWER_MODULE_NAME);
    if (path.empty()) continue;
    // The first directory that holds the file decides; when that file fails to load, later
    // directories are not tried.
    if (load_module(path, p.slot) != 0) return;
    // Set before the question, so a module that reports no power management is still unloaded at
    // the end.
    p.apm_loaded = 1;
    p.apm_present = call_power_module(QVX_POWER_CHECK) == QVX_POWER_PRESENT ? 1 : 0;
    return;
  }
}

void unload_power_module() {
  PowerState& p = state_record();
  if (p.apm_loaded != 1) return;
  unload_module(p.slot);
  p.apm_loaded = 0;
  p.apm_present = 0;
}

int32_t call_power_module(int16_t function) {
  // Tests the run entry and not apm_present, because load_power_module calls through here to find
  // out what apm_present should be.
  const qvx_proc run = state_record().slot.run;
  if (run == nullptr) return QVX_POWER_UNSUPPORTED;
  return reinterpret_cast<qvx_power_fn>(run)(function);
}

int16_t power_key_menu() { return power_key(QVX_POWER_MENU, nullptr); }
int16_t power_key_high_speed() { return power_key(QVX_POWER_CPU_HIGH, "CPU 速度を高速にセットしました"); }
int16_t power_key_low_speed() { return power_key(QVX_POWER_CPU_LOW, "CPU 速度を低速にセットしました"); }
int16_t power_key_rs232c_on() { return power_key(QVX_POWER_RS232C_ON, "RS-232C を使用可能に設定しました"); }
int16_t power_key_rs232c_off() { return power_key(QVX_POWER_RS232C_OFF, "RS-232C を使用禁止に設定しました"); }
int16_t power_key_backlight_on() { return power_key(QVX_POWER_BACKLIGHT_ON, nullptr); }
int16_t power_key_backlight_off() { return power_key(QVX_POWER_BACKLIGHT_OFF, nullptr); }
int16_t power_key_disk_off() { return power_key(QVX_POWER_DISK_OFF, nullptr); }

void power_menu() {
  if (state_record().apm_present != 1) return;
  uint8_t* area = static_save_area();
  save_screen(area);
  const int r = text_screen().last_row;
  MenuItem items[] = {
      {51, static_cast<int16_t>(r - 6), "S: スタンバイモードへ移行 "},
      {51, static_cast<int16_t>(r - 5), "R: ﾚｼﾞｭｰﾑをONにして電源OFF"},
      {51, static_cast<int16_t>(r - 4), "O: 即座に電源OFF          "},
      {51, static_cast<int16_t>(r - 3), "C: キャンセル             "},
  };
  popup_frame(48, r - 8, 78, r - 2);
  beep();
  set_attr(make_attr(settings().dltitle1));
  put_text_at(52, r - 7, "APM BIOS電源制御メニュー");
  set_attr(make_attr(7, 0));
  int index = 0;
  if (choice_menu(items, 4, index) == KEY_RET) {
    // Runs parallel to the menu items: Down and Return give index 1, power off with resume. The -1
    // belongs to Cancel.
    static const int16_t FUNCTIONS[] = {QVX_POWER_STANDBY, QVX_POWER_OFF_RESUME, QVX_POWER_OFF, -1};
    // The menu stays on the screen until the module returns; the restore below comes after that.
    if (FUNCTIONS[index] >= 0) call_power_module(FUNCTIONS[index]);
  }
  set_attr(make_attr(7, 0));
  restore_screen(area);
}

void battery_display() {
  if (state_record().apm_present != 1) return;
  uint8_t* area = static_save_area();
  save_screen(area);
  const int r = text_screen().last_row;
  popup_frame(54, r - 8, 78, r - 2);
  set_attr(make_attr(7, 0));
  put_text_at(67, r - 7, "L      H");
  put_text_at(57, r - 6, "1stﾊﾞｯﾃﾘ:");
  put_text_at(57, r - 5, "2ndﾊﾞｯﾃﾘ:");
  for (;;) {
    // Drawn before the keys are looked at, so even a very short press shows the figures once.
    draw_battery_status(r);
    ShiftState shift = 0;
    if (key_waiting(&shift) || !(shift & GRPH_HELD)) break;
    // The figures change slowly: a look a few times a second, and the terminal may end the wait
    // (a key, the modifiers let go). Without a terminal there is nothing to wait for.
    ConsoleHost* host = console_host();
    if (!host) break;
    host->present();
    if (host->wait_input(250) < 0) break;
  }
  set_attr(make_attr(7, 0));
  restore_screen(area);
}

}  // namespace qv
