/*
 * Keeps the dialogs' single UiState, built on first use because the file-level hook objects may be
 * reached during start-up in an unspecified order.
 */
#include "ui/ui_state.h"

#include <new>

#include "base/program_state.h"
#include "ui/dialogs.h"
#include "ui/ui_testing.h"

namespace qv {

namespace {
UiState& instance() {
  static UiState state;
  return state;
}
const StateReset reset_this{reset_ui_state};
void copy_settings(const Settings& s) { instance().directpop = s.directpop; }
const SettingsCopy copy_this{copy_settings};
}  // namespace

UiState& ui_state() { return instance(); }
void reset_ui_state() {
  instance() = UiState{};
  // UiState{} leaves directpop at 0, so the setting has to be copied after the assignment.
  copy_settings(settings());
}

SaveArea allocate_save_area() {
  UiState& st = ui_state();
  // fail_next_save_areas(2): two calls return null, the third allocates.
  if (st.failing_save_areas > 0) {
    --st.failing_save_areas;
    return nullptr;
  }
  return SaveArea(new (std::nothrow) uint8_t[SCREEN_SAVE_SIZE]);
}

uint8_t* static_save_area() { return ui_state().menu_save.data(); }

void fail_next_save_areas(int count) { ui_state().failing_save_areas = count; }

}  // namespace qv
