// What the drive utilities show on the screen: the message-line text while the free space is
// asked for, and the refusal box of the remote-drive policy. The drawing lives with the dialogs;
// the program installs it here at start-up (set_drive_ui), so this library does not depend on
// the console. Until then nothing is shown and the refusal does not wait for a key.
#pragma once

#include <cstdint>

namespace qv {

struct DriveUi {
  void (*show_message)(const char* text) = nullptr;           // the message line
  void (*clear_message)() = nullptr;                          // the message line, blanked
  int16_t (*message_box)(const char* line1, const char* line2) = nullptr;  // waits for a key
};

// Installs the drawing functions (the start-up passes show_message, show_message() and
// message_box of the dialogs); returns the previous set.
DriveUi set_drive_ui(const DriveUi& ui);

// The calls the utilities make; each does nothing while its function is not installed.
void drive_ui_show_message(const char* text);
void drive_ui_clear_message();
void drive_ui_message_box(const char* line1, const char* line2);

}  // namespace qv
