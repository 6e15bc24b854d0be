// Handing the screen to an outside program and taking it back. The command runner calls these
// around every program it starts; the program entry installs the terminal's implementation. With
// nothing installed (tests) both succeed and do nothing.
#pragma once

#include <functional>

namespace qv {

struct ScreenHandover {
  std::function<bool()> suspend;  // leave the screen to the outside program
  std::function<bool()> resume;   // take it back and show the program's screen again
};
void install_screen_handover(ScreenHandover handover);

// The outside program gets the terminal as the shell left it (normal screen, cooked mode).
bool hand_over_screen();
// The file manager's screen comes back exactly as it was.
bool take_screen_back();

}  // namespace qv
