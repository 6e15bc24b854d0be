/*
 * Searches the current drive for files matching a name mask and lets the user jump to a directory
 * that holds one. The command asks for the mask until it is usable, then the search builds the
 * directory tree, tries the mask in each directory it may enter and collects the paths that match.
 * The list shows those paths and gives back an index, which becomes the new current directory. The
 * tree is module state, so it has to be released after each successful build, whatever the user
 * chose.
 */
#include "tree/search.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/program_state.h"
#include "console/busy.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "panel/file_table.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/find.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "tree/dir_tree.h"
#include "tree/internal/tree_screen.h"
#include "tree/tree_mode.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

const char* const MSG_NOT_ALL_SEARCHED = "一部のディレクトリは検索されていません";

struct SearchState {
  char pattern[WHERE_PATTERN_SIZE] = {};
};

SearchState& state() {
  static SearchState s;
  return s;
}
const StateReset search_reset([] { state() = SearchState{}; });

using tree_screen::fit_line;
using tree_screen::pause_for_input;
using tree_screen::show_new_directory;

// Empties the keyboard queue instead of looking at its first key, so an ESC typed behind other
// keys still counts; those other keys are lost.
bool esc_pressed() {
  bool esc = false;
  while (key_waiting()) {
    if (read_key() == KEY_ESC) esc = true;
  }
  return esc;
}

}  // namespace

const char* where_pattern() { return state().pattern; }

// Returns 0 for a match and -1 otherwise, a failed read included. One hit is enough, so the find
// is closed right after the first.
int16_t dir_has_match(const std::string& path) {
  dos::FindData fd;
  if (dos::dos_find_first(path, 0x3F, fd) != dos::DOS_OK) return -1;
  dos::dos_find_close(fd);
  return 0;
}

// Returns the index of the chosen line, or -1 on ESC. `results` must not be empty: the first pass
// already reads entry 0.
int where_list(const char* pattern, const std::vector<std::string>& results) {
  const TextScreen& ts = text_screen();
  const int L = ts.last_row, C = ts.last_col;
  const int centre = (C + 1) / 2;
  const int bottom = L - 2;
  // With L = 24 the box spans rows 6 to 22, and the list rows 8 to 20, which is page = 13. Below L
  // = 16 the top moves up with the bottom, so that five list rows remain.
  const int top = L < 16 ? L - 10 : 6;
  popup_frame(centre - 40, top, centre + 38, bottom);
  const uint16_t title = make_attr(settings().dltitle1);
  char head[64];
  std::snprintf(head, sizeof head, "検索ファイルパターン [ %-12.12s ]", pattern);
  put_text_at(centre - 36, top + 1, title, head);
  put_text_at(centre - 36, bottom - 1, title,
         "RET:ディレクトリ選択  ESC:中止  ↑↓←→:カーソル移動  GRPH:内容確認");

  const int first_row = top + 2, last_row = bottom - 2;
  const int page = bottom - top - 3;
  const int n = static_cast<int>(results.size());
  const uint16_t normal = make_attr(7, 0);
  const uint16_t bar = make_attr(7, ATTR_REVERSE);
  // Padding to 72 columns wipes a longer line drawn there before, and matches the width of the
  // scrolled region.
  auto draw = [&](int i, int row, uint16_t attr) { put_text_at(centre - 36, row, attr, fit_line(results[static_cast<size_t>(i)], 72)); };
  for (int i = 0; i < n && i < page; ++i) draw(i, first_row + i, normal);

  int cursor = 0, row = first_row;
  // `cursor` is the entry and `row` its place on the screen; at the edge of the list the text
  // scrolls and `row` stays. The bar must be taken off before a step, since scrolling would carry
  // it along.
  auto up = [&] {
    if (cursor == 0) return;
    --cursor;
    if (row == first_row) {
      scroll_region_down(static_cast<int16_t>(centre - 36), static_cast<int16_t>(first_row),
                         static_cast<int16_t>(centre + 35), static_cast<int16_t>(last_row), ' ', normal);
    } else {
      --row;
    }
    draw(cursor, row, normal);
  };
  auto down = [&] {
    if (cursor >= n - 1) return;
    ++cursor;
    if (row == last_row) {
      scroll_region_up(static_cast<int16_t>(centre - 36), static_cast<int16_t>(first_row),
                       static_cast<int16_t>(centre + 35), static_cast<int16_t>(last_row), ' ', normal);
    } else {
      ++row;
    }
    draw(cursor, row, normal);
  };

  for (;;) {
    draw(cursor, row, bar);
    const std::string& dir = results[static_cast<size_t>(cursor)];
    // Leaves with a key waiting, or when there is nothing to wait on. GRPH held without a key
    // shows the files of the directory under the bar, then the keyboard is looked at again.
    for (;;) {
      ShiftState shift = 0;
      if (key_waiting(&shift)) break;
      if (shift & GRPH_HELD) {
        show_file_box(dir);
        continue;
      }
      if (!pause_for_input(-1)) break;  // nothing here changes by itself
    }
    ShiftState shift = 0;
    KeyCode key = read_key_single(&shift);
    draw(cursor, row, normal);
    const bool fast = (shift & SHIFT_HELD) != 0;
    switch (key) {
      case KEY_ESC:
        return -1;
      case KEY_RET:
        return cursor;
      case KEY_UP:
      case 0x05:
        for (int k = fast ? 3 : 1; k > 0; --k) up();
        break;
      case KEY_DOWN:
      case 0x18:
        for (int k = fast ? 3 : 1; k > 0; --k) down();
        break;
      case KEY_ROLLDOWN:
      case KEY_LEFT:
      case 0x12:
        // A page is made of single steps, which stop by themselves at either end. With page = 13,
        // going down from entry 0 takes 12 steps to the last row, and the 13th scrolls one line to
        // entry 13.
        for (int k = 0; k < page; ++k) up();
        break;
      case KEY_ROLLUP:
      case KEY_RIGHT:
      case 0x03:
        for (int k = 0; k < page; ++k) down();
        break;
      default:
        if (shift & GRPH_HELD) {
          // ALT with a key, where the terminal reports no held modifiers: the files, until the
          // next key.
          draw(cursor, row, bar);
          show_file_box(dir, true);
        } else {
          beep();
        }
        break;
    }
  }
}

void where_search(const char* pattern) {
  // dos_get_drive counts from 0 and the tree from 1: drive A is 0 there and 1 here.
  const int drive = dos::dos_get_drive() + 1;
  char msg[64];
  std::snprintf(msg, sizeof msg, "ドライブ %c: を検索中です...", 'A' + drive - 1);
  SaveArea saved = busy_box(msg);
  if (!saved) {
    show_no_memory();
    return;
  }
  if (ConsoleHost* host = console_host()) host->present();
  std::vector<std::string> results;
  bool built, stopped = false, skipped = false;
  {
    // What is typed while the drive is searched (ESC aside) is not taken as keys of the list.
    BusyScope busy;
    // A failed build has shown its own notice and left no tree, so everything after it depends on
    // `built`.
    built = tree_build_drive(drive) >= 0;
    skipped = built && !tree_complete();
    const int32_t lines = built ? tree_node_count() + 1 : 0;
    for (int32_t i = 0; i < lines && results.size() < WHERE_MAX_RESULTS; ++i) {
      // The keyboard between directories: each one is a directory read.
      if ((i & 15) == 0 && esc_pressed()) {
        stopped = true;
        break;
      }
      // TREE_CUT lines are still searched: their own files can be read, only directories below
      // them are absent from the tree.
      if (tree_line_flags(i) & (TREE_LINK | TREE_UNREAD)) continue;
      std::string dir = tree_path(i);
      // Tree paths end in '\', so the mask is simply appended: "A:\B\" and "*.TXT" give
      // "A:\B\*.TXT".
      if (dir_has_match(dir + pattern) == 0) {
        try {
          results.push_back(std::move(dir));
        } catch (const std::bad_alloc&) {
          break;  // what was found so far is listed
        }
      }
    }
  }
  if (built) {
    // ESC drops the matches found so far, whereas reaching WHERE_MAX_RESULTS still lists them.
    if (stopped) {
      message_box("ユーザーからの中止要求を検出しました", "処理を中止しました");
    } else if (results.empty()) {
      message_box("ファイルが見つかりませんでした", skipped ? MSG_NOT_ALL_SEARCHED : "");
    } else {
      if (skipped) show_message(MSG_NOT_ALL_SEARCHED);
      int r = where_list(pattern, results);
      if (r >= 0) {
        std::string path = results[static_cast<size_t>(r)];
        if (path.size() > 3) path.pop_back();  // a drive root keeps its '\'
        if (dos::dos_chdir(path) != dos::DOS_OK) {
          message_box("ディレクトリを変更できませんでした", path.c_str());
        }
        show_new_directory();
      }
    }
    tree_free();
  }
  restore_screen(saved.get());
}

// A pattern is a name mask for each directory in turn. A path in it (a drive, '\' or '/')
// would search other directories than the one listed, and a mask of dots alone ("." or "..")
// matches every directory's own entries, listing each directory under its own name: both are
// refused like an empty pattern.
namespace {
bool where_pattern_usable(std::string_view p) {
  bool only_dots = true;
  // Steps by whole characters, because the second byte of a Shift-JIS character can equal '\' (表
  // is 0x95 0x5C) and would refuse a valid name.
  for (size_t i = 0; i < p.size(); i = sjis::next(p, i)) {
    if (p[i] == '\\' || p[i] == '/' || p[i] == ':') return false;
    if (p[i] != '.' && p[i] != ' ') only_dots = false;
  }
  return !only_dots;
}
}  // namespace

int16_t cmd_where() {
  draw_fkey_label(18, true, PANEL_FKEY_LABELS);
  SearchState& s = state();
  for (;;) {
    if (input_box("検索するファイル名を入力してください", "", WHERE_PATTERN_SIZE - 1, s.pattern) != KEY_RET) break;
    if (!where_pattern_usable(s.pattern)) {
      beep();
      continue;
    }
    where_search(s.pattern);
    break;
  }
  draw_fkey_label(18, false, PANEL_FKEY_LABELS);
  return 0;
}
}  // namespace qv
