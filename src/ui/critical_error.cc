// The critical-error box and the handler the DOS services call when an access meets a hardware
// condition.
#include "ui/critical_error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/keyboard.h"
#include "platform/dos/errors.h"
#include "ui/box_util.h"
#include "ui/popup.h"
#include "ui/ui_state.h"

namespace qv {

namespace {

// The box is laid out for 80 columns whatever the screen size.
void put_centred_80(int row, const char* text) {
  goto_xy((80 - static_cast<int>(std::strlen(text))) / 2, row);
  put_text(text);
}

}  // namespace

bool in_critical_error() { return ui_state().in_critical_error != 0; }

int16_t critical_error_box(int drive, uint8_t flags, int code) {
  const bool retry_allowed = (flags & CRITICAL_RETRY_ALLOWED) != 0;
  char line1[40];
  if (flags & CRITICAL_DEVICE) {
    std::snprintf(line1, sizeof line1, "%s", "デバイスエラー！");
  } else {
    const char letter = (drive >= 0 && drive < 26) ? static_cast<char>('A' + drive) : '?';
    std::snprintf(line1, sizeof line1, "ディスクエラー, ドライブ %c:", letter);
  }
  const char* line2 = critical_error_message(code);
  char line3[32];
  std::snprintf(line3, sizeof line3, "中止<A>, 再試行<%c>", retry_allowed ? 'R' : ' ');

  const int n = std::max({static_cast<int>(std::strlen(line3)), static_cast<int>(std::strlen(line2)), 42});
  const int l = (80 - n) / 2 - 4;

  // The box opens in the middle of whatever was running when the DOS call failed: everything of
  // the screen that code may rely on goes back as it was, the attribute and cursor included.
  UiState& st = ui_state();
  const uint16_t attr = get_attr();
  int16_t cursor_col = 0, cursor_row = 0;
  get_xy(cursor_col, cursor_row);
  const bool cursor_shown = text_screen().cursor_visible != 0;
  save_screen(st.critical_save.data());

  // Rows 10 to 16; a screen of fewer than 17 rows (11 are allowed) gets the box as low as it fits,
  // so no line of it falls onto another.
  // Rows 10 to 16; on a shorter screen as low as fits above the function-key labels.
  const int top = std::max(0, std::min(10, static_cast<int>(text_screen().last_row) - 7));
  popup_frame(l, top, l + n + 6, top + 6);
  set_attr(box::title1());
  put_centred_80(top + 1, line1);
  put_centred_80(top + 5, line3);
  set_attr(box::title2());
  put_centred_80(top + 3, line2);
  set_attr(make_attr(7, 0));
  beep();

  int16_t answer = 0;
  while (answer == 0) {
    const uint16_t key = upcase_key(read_key());
    if (key == 'A') answer = CRITICAL_ABORT;
    else if (key == 'R' && retry_allowed) answer = CRITICAL_RETRY;
  }

  restore_screen(st.critical_save.data());
  goto_xy(cursor_col, cursor_row);
  if (cursor_shown) cursor_on(); else cursor_off();
  set_attr(attr);
  return answer;
}

int critical_error_handler(int drive, uint8_t flags, int code) {
  UiState& st = ui_state();
  const int fail = 19 + code;
  // An error raised by the box's own screen or keyboard accesses: never nest.
  if (st.in_critical_error) return fail;
  st.in_critical_error = 1;
  const int16_t answer = critical_error_box(drive, flags, code);
  st.in_critical_error = 0;
  return answer == CRITICAL_RETRY ? 0 : fail;
}

void install_critical_error_handler() { dos::set_critical_error_handler(&critical_error_handler); }

}  // namespace qv
