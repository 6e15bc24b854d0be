/*
 * Fills the three message entries of the shared service table with lambdas that forward to the
 * dialog functions.
 */
#include "base/services.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

void install_drive_ui() {
  Services& s = services();
  s.show_message = [](const char* text) { show_message(text); };
  s.clear_message = [] { show_message(); };
  s.message_box = [](const char* line1, const char* line2) { message_box(line1, line2); };
}

}  // namespace qv
