/*
 * Holds the panel's single state record in a function-local static, which is built on first use
 * and shared by the accessors. A reset replaces the whole record, then copies the switches from
 * the settings again.
 */
#include "panel/panel_state.h"

#include <cstring>

#include "base/program_state.h"

namespace qv {

namespace {
PanelState& state_instance() {
  static PanelState state;
  return state;
}
const StateReset reset_this{reset_panel_state};
void copy_switches(const Settings& s) {
  PanelSwitches& w = state_instance().switches;
  w.sort = s.sort;
  w.wptitle = s.wptitle;
  w.wpttlext = s.wpttlext;
}
const SettingsCopy copy_this{copy_switches};
}  // namespace

PanelState& panel_state() { return state_instance(); }
FileTable& file_table() { return state_instance().table; }
PanelView& panel_view() { return state_instance().view; }

void reset_panel_state() {
  state_instance() = PanelState{};
  copy_switches(settings());
}

// The bounded length also copes with a name that fills its array without a terminator.
std::string_view FileEntry::name_view() const { return {name, strnlen(name, ENTRY_NAME_SIZE)}; }

}  // namespace qv
