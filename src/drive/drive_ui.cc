/*
 * Routes the drive utilities' messages through one replaceable set of function pointers, created
 * empty on first use, so a call made before set_drive_ui simply returns.
 */
#include "drive/drive_ui.h"

namespace qv {

namespace {
DriveUi& ui() {
  static DriveUi hooks;
  return hooks;
}
}  // namespace

DriveUi set_drive_ui(const DriveUi& hooks) {
  DriveUi old = ui();
  ui() = hooks;
  return old;
}

void drive_ui_show_message(const char* text) {
  if (ui().show_message) ui().show_message(text);
}

void drive_ui_clear_message() {
  if (ui().clear_message) ui().clear_message();
}

void drive_ui_message_box(const char* line1, const char* line2) {
  if (ui().message_box) ui().message_box(line1, line2);
}

}  // namespace qv
