// The state of the dialogs and the line editor, in one record so a test can start from a fresh
// one: the editor's buffer and flags, the critical-error guard with its static save area, and the
// test switch that makes save-area allocations fail.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"
#include "ui/line_input.h"

namespace qv {

struct UiState {
  LineInputState input;
  // 1 while the critical-error box is open.
  int16_t in_critical_error = 0;
  // The critical-error box saves the screen here (sized for the larger edition): nothing may be
  // allocated while a DOS call is in progress.
  std::array<uint8_t, SCREEN_SAVE_SIZE_PC98> critical_save{};
  // Shared by the menus that the main loop opens from its idle work; only one is open at a time.
  std::array<uint8_t, SCREEN_SAVE_SIZE_PC98> menu_save{};
  // Number of coming save-area allocations that fail (tests of the out-of-memory paths).
  int failing_save_areas = 0;
  // The setting `directpop` (0: dialog frames open row by row, 1: at once), copied at start;
  // extension modules may change it.
  int16_t directpop = 0;
};

UiState& ui_state();
// A fresh state; `directpop` takes the settings' value.
void reset_ui_state();

}  // namespace qv
