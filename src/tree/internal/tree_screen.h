// What tree mode and the file search share on the screen: the wait between two looks at the
// keyboard, the lines fitted to a width, and the panel shown after a change of directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/host.h"
#include "panel/file_table.h"
#include "panel/panel_state.h"
#include "platform/text/sjis.h"

namespace qv::tree_screen {

// Between two looks at the keyboard: show the screen and wait for input (a key or a change of
// the held modifiers ends the wait at once) for at most `timeout_ms` (negative: until input), the
// time until the screen would change by itself. False when there is nothing to wait on (no
// terminal, or its input is gone): the caller then reads the key.
inline bool pause_for_input(int timeout_ms) {
  ConsoleHost* host = console_host();
  if (host == nullptr) return false;
  host->present();
  return host->wait_input(timeout_ms) >= 0;
}

// A line cut or padded to `width` columns, never inside a double-byte character.
inline std::string fit_line(std::string_view line, int width) {
  std::string s(line.substr(0, sjis::fit(line, static_cast<size_t>(width))));
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// The panel after a change of directory: marks gone, the new directory read, the bar on its
// first entry (on ".." where the list starts with ".").
inline void show_new_directory() {
  unmark_all();
  read_directory();
  PanelView& v = panel_view();
  const FileTable& t = file_table();
  v.cursor = (t.count > 0 && t[0].name_view().starts_with(".")) ? 1 : 0;
  v.page = 0;
}

}  // namespace qv::tree_screen
