// The walk of Copy, Move and Delete over the marked files of the panel: each marked entry in
// table order is located and drawn under the cursor bar, then handed to the command's action.
#pragma once

#include <functional>

#include "fileops/copy_engine.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "ui/dialogs.h"

namespace qv {

enum class WalkStep { Next, Stop };

// The drawing of a paced walk's entry in hand while it is held back (see walk_marked), for what
// the entry's step shows of its own: draw_held_progress() makes the held drawing now (a box is
// about to open over the screen, or the entry takes long enough for its percentage to be shown)
// and returns whether one was held; held_progress_due() is true when one is held and a showing
// interval has passed since the last drawing.
void hold_progress_drawing(std::function<void()> draw);
bool draw_held_progress();
bool held_progress_due();
// The walk's progress was drawn now: the pace counts from here.
void progress_drawn();
// True when the entry in hand is to be drawn: the first one of a walk (after start_progress_pace)
// and then once a showing interval has passed since the last drawing.
bool progress_drawing_due();
void start_progress_pace();
// message_box for a step's notice: the held drawing first.
void step_notice(const char* line1, const char* line2);

// While it lives, the critical-error box (a write-protected or missing medium) first makes the
// held drawing, as every other box of a step does.
class HeldDrawingBeforeCriticalBox {
 public:
  HeldDrawingBeforeCriticalBox();
  ~HeldDrawingBeforeCriticalBox();
  HeldDrawingBeforeCriticalBox(const HeldDrawingBeforeCriticalBox&) = delete;
  HeldDrawingBeforeCriticalBox& operator=(const HeldDrawingBeforeCriticalBox&) = delete;
};

// ESC is polled before every entry; when it is waiting the walk ends with `abort_line` under the
// abort notice. The entry in hand is shown under the cursor bar, on the details line and by
// `show(entry)` (the message line). `action` handles one entry; Stop ends the walk at once, with
// the cursor bar still drawn. After an entry that goes on, the bar is erased and
// `after(entry, drawn)` runs; `drawn` is false while the entry's drawing is held (it draws
// nothing then), and when that drawing is made later `after` runs again with true.
//
// `paced`: files that go by faster than the screen is shown are not each drawn. The screen goes
// to the terminal every BUSY_PRESENT_EVERY_MS at most, so only the entry in hand when a showing
// interval has passed is drawn; for the others the drawing is held and made only when a box is
// about to open over the screen (the box then stands over the entry it is about) or when the
// entry takes long enough to show its percentage. ESC is looked for before every entry all the
// same, and the screen after the walk is the one that drawing every entry gives.
template <class Show, class Action, class After>
void walk_marked(const char* abort_line, bool paced, Show&& show, Action&& action, After&& after) {
  FileTable& t = file_table();
  erase_cursor_bar();
  if (paced) start_progress_pace();
  HeldDrawingBeforeCriticalBox critical_box;
  auto draw_entry = [&](FileEntry& e) {
    draw_list();
    draw_cursor_bar();
    draw_details_line();
    show(e);
    progress_drawn();
  };
  // The last entry handled without being drawn, drawn as it was left: before a box, at the end.
  int undrawn = -1;
  auto draw_undrawn = [&] {
    if (undrawn < 0) return;
    FileEntry& e = t[undrawn];
    locate_index(undrawn);
    undrawn = -1;
    draw_entry(e);
    erase_cursor_bar();
    after(e, true);
  };
  for (int i = 0; i < t.count; ++i) {
    if (esc_waiting()) {
      before_box();
      draw_undrawn();
      message_box("ユーザーからの中止要求を検出しました", abort_line);
      break;
    }
    if (!t[i].mark) continue;
    FileEntry& e = t[i];
    bool drawn = !paced || progress_drawing_due();
    if (drawn) {
      undrawn = -1;
      locate_index(i);
      draw_entry(e);
    } else {
      hold_progress_drawing([&, i] {
        draw_undrawn();
        locate_index(i);
        draw_entry(e);
        drawn = true;
      });
      locate_index(i);
    }
    const WalkStep step = action(e);
    if (step == WalkStep::Stop) before_box();
    hold_progress_drawing(nullptr);
    if (step == WalkStep::Stop) break;
    if (drawn) {
      erase_cursor_bar();
    } else {
      undrawn = i;
    }
    after(e, drawn);
  }
  hold_progress_drawing(nullptr);
  draw_undrawn();
}

template <class Action, class After>
void walk_marked(const char* abort_line, Action&& action, After&& after) {
  walk_marked(abort_line, false, [](FileEntry&) {}, action, [&](FileEntry& e, bool) { after(e); });
}

}  // namespace qv
