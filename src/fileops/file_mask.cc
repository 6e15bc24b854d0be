#include "fileops/file_mask.h"

#include <cstring>
#include <string_view>

#include "console/keyboard.h"
#include "panel/file_table.h"
#include "panel/panel_state.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"

namespace qv {

namespace {

// A mask names entries of the shown directory only: a drive or a directory part would list
// another directory under this one's path, and every command would then act on the wrong files.
bool mask_has_path(std::string_view mask) {
  return sjis::find_char(mask, '\\') != std::string_view::npos ||
         sjis::find_char(mask, '/') != std::string_view::npos ||
         sjis::find_char(mask, ':') != std::string_view::npos;
}

}  // namespace

int16_t cmd_find() {
  draw_fkey_label(7, true, PANEL_FKEY_LABELS);
  FileTable& t = file_table();
  char buf[20] = {};
  std::memcpy(buf, t.file_mask, strnlen(t.file_mask, FILE_MASK_SIZE - 1));
  for (;;) {
    if (input_box("ファイル名のマスクパターンを入力してください", "", 14, buf) != KEY_RET) break;
    std::string_view typed(buf, strnlen(buf, sizeof buf));
    if (typed.empty()) {
      std::memset(buf, 0, sizeof buf);
      std::strcpy(buf, "*.*");
      beep();
      continue;
    }
    if (mask_has_path(typed)) {
      beep();  // shown again as typed, to be put right
      continue;
    }
    if (!sjis::iequal(typed, t.file_mask)) {
      size_t n = sjis::fit(typed, FILE_MASK_SIZE - 1);
      std::memcpy(t.file_mask, typed.data(), n);
      t.file_mask[n] = '\0';
      unmark_all();
      read_directory();
      PanelView& v = panel_view();
      v.cursor = 0;
      v.page = 0;
    }
    break;
  }
  draw_fkey_label(7, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
