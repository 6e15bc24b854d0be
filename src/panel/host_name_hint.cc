// The host name behind an alias, shown on the message line while the cursor rests on the entry.
#include <string>

#include "base/session.h"
#include "console/console.h"
#include "panel/panel_draw.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/text/sjis.h"
#include "ui/popup.h"

namespace qv {

void draw_host_name_hint() {
  PanelState& state = panel_state();
  const FileEntry* e = current_entry();
  std::string key = session().current_dir;
  key += '\\';
  if (e) key += e->name_view();
  if (key == state.hint_entry) return;  // the cursor has not moved: messages shown meanwhile stay
  const bool first = state.hint_entry.empty();
  state.hint_entry = key;
  if (first && state.hint_held) return;  // the notice of the directory read is read first
  state.hint_held = false;

  std::string host;
  // "." and ".." name directories by their place, not by an alias.
  const bool alias = e && !e->is_label() && e->name_view() != "." && e->name_view() != ".." &&
                     dos::dos_host_name(e->name_view(), host) == dos::DOS_OK &&
                     host != e->name_view();
  if (!alias) {
    if (state.hint_shown) show_message();
    state.hint_shown = false;
    return;
  }
  // The whole width of the message line; a longer name ends in "..".
  const size_t width = static_cast<size_t>(text_screen().last_col) + 1;
  std::string line = "Name: " + host;
  if (line.size() > width) {
    line.resize(sjis::fit(line, width - 2));
    line += "..";
  }
  show_message();
  show_message(line.c_str());
  state.hint_shown = true;
}

}  // namespace qv
