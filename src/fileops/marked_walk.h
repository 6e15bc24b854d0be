// The walk of Copy, Move and Delete over the marked files of the panel: each marked entry in
// table order is located and drawn under the cursor bar, then handed to the command's action.
#pragma once

#include "fileops/copy_engine.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "ui/dialogs.h"

namespace qv {

enum class WalkStep { Next, Stop };

// ESC is polled before every entry; when it is waiting the walk ends with `abort_line` under the
// abort notice. The entry in hand is shown under the cursor bar and on the details line. `action`
// handles one entry; Stop ends the walk at once, with the cursor bar still drawn. After an entry
// that goes on the bar is erased and `after` runs.
template <class Action, class After>
void walk_marked(const char* abort_line, Action&& action, After&& after) {
  FileTable& t = file_table();
  erase_cursor_bar();
  for (int i = 0; i < t.count; ++i) {
    if (esc_waiting()) {
      message_box("ユーザーからの中止要求を検出しました", abort_line);
      break;
    }
    if (!t[i].mark) continue;
    locate_index(i);
    draw_list();
    draw_cursor_bar();
    draw_details_line();
    if (action(t[i]) == WalkStep::Stop) break;
    erase_cursor_bar();
    after(t[i]);
  }
}

}  // namespace qv
