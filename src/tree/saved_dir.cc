/*
 * Keeps one directory, drive letter included, in state that lasts from one command to the next.
 * Saving replaces the earlier entry, or leaves it as it was when the current directory cannot be
 * had. Returning changes the directory first and switches drive and panel only once that has
 * worked.
 */
#include "tree/saved_dir.h"

#include <cstdio>
#include <string>

#include "base/program_state.h"
#include "console/keyboard.h"
#include "platform/dos/drives.h"
#include "platform/text/sjis.h"
#include "tree/internal/tree_screen.h"
#include "ui/popup.h"

namespace qv {

namespace {

struct SavedDir {
  char path[SAVED_DIR_SIZE] = {};
  int16_t saved = 0;
};

SavedDir& saved() {
  static SavedDir s;
  return s;
}
const StateReset saved_dir_reset([] { saved() = SavedDir{}; });

}  // namespace

int16_t cmd_save_dir() {
  SavedDir& s = saved();
  std::string cur;
  if (dos::dos_get_full_current_dir(0, cur) != dos::DOS_OK) return 0;
  std::snprintf(s.path, sizeof s.path, "%s", cur.substr(0, sjis::fit(cur, SAVED_DIR_SIZE - 1)).c_str());
  s.saved = 1;
  show_message();
  show_message("ディレクトリを保存しました");
  return 0;
}

int16_t cmd_return_dir() {
  SavedDir& s = saved();
  show_message();
  if (s.saved != 1) {
    show_message("ディレクトリは保存されていません");
    return 0;
  }
  if (dos::dos_chdir(s.path) != dos::DOS_OK) {
    show_message("ディレクトリを変更できませんでした");
    return 0;
  }
  // Drives count from 0 here, so a path starting with 'C' selects 2.
  dos::dos_select_disk(upcase_key(static_cast<uint8_t>(s.path[0])) - 'A');
  tree_screen::show_new_directory();
  return 0;
}

}  // namespace qv
