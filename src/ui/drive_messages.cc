#include "drive/drive_ui.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {
void clear_message_line() { show_message(); }
}  // namespace

void install_drive_ui() {
  set_drive_ui({[](const char* text) { show_message(text); }, &clear_message_line, &message_box});
}

}  // namespace qv
