#include "tree/tree_mode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/busy.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "drive/drive.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/text/sjis.h"
#include "screens/help_window.h"
#include "settings/settings.h"
#include "tree/dir_tree.h"
#include "tree/internal/tree_screen.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

// Each row is padded to 38 columns, counting arrows and Japanese characters as two.
const char* const TREE_HELP_LINES[TREE_HELP_COUNT] = {
    "[Logdsk],[L]        表示ドライブ変更  ",
    "[↑],[↓]           カーソル移動      ",
    "[Shift]+[↑],[↓]   高速カーソル移動  ",
    "[RUP],[RDOWN]       ページスクロール  ",
    "[←],[→]           ページスクロール  ",
    "[GRPH]              ファイル一覧表示  ",
    "                                      ",
    "[RET]               ディレクトリ選択  ",
    "[ESC]               ツリーモード終了  ",
    "                                      ",
};

namespace {

constexpr int BAR_WIDTH = 76;
constexpr int FILE_BOX_MAX_NAMES = 90;

using tree_screen::fit_line;
using tree_screen::pause_for_input;

struct View {
  const TreeLines& lines;
  int top;         // first row of the view
  int bottom;      // its last row: last_row - 2
  int height;      // rows shown
  int last_col;
  uint16_t normal;
  uint16_t bar;
  int width;       // columns of a line: 76, less on a screen too narrow for them
  int cursor = 0;  // line under the bar
  int first = 0;   // line at the top
  int row = 0;     // screen row of the bar

  int last_line() const { return static_cast<int>(lines.count()) - 1; }
  void draw(int line, int at_row, uint16_t attr) const {
    put_text_at(2, at_row, attr, fit_line(lines.line(static_cast<size_t>(line)), width));
  }
  void up() {
    if (cursor == 0) return;
    --cursor;
    if (row == top) {
      scroll_region_down(0, static_cast<int16_t>(top), static_cast<int16_t>(last_col),
                         static_cast<int16_t>(bottom), ' ', make_attr(7, 0));
      --first;
    } else {
      --row;
    }
    draw(cursor, row, normal);
  }
  void down() {
    if (cursor >= last_line()) return;
    ++cursor;
    if (row == bottom) {
      scroll_region_up(0, static_cast<int16_t>(top), static_cast<int16_t>(last_col),
                       static_cast<int16_t>(bottom), ' ', make_attr(7, 0));
      ++first;
    } else {
      ++row;
    }
    draw(cursor, row, normal);
  }
  // The bar to `line`: where the line is shown it moves there, else the view is drawn again with
  // the line half a page down (or as far down as the tree lets it).
  void go_to(int line) {
    if (line >= first && line < first + height) {
      cursor = line;
      row = top + (line - first);
      return;
    }
    first = std::max(0, std::min(line - height / 2, last_line() - height + 1));
    cursor = line;
    row = top + (line - first);
    fill_rect(0, static_cast<int16_t>(top), static_cast<int16_t>(last_col), static_cast<int16_t>(bottom),
              ' ', make_attr(7, 0));
    for (int k = 0; k < height && first + k <= last_line(); ++k) draw(first + k, top + k, normal);
  }
};

// The name of a line's directory: the last part of its path (empty for the root).
std::string dir_name(int line) {
  std::string p = tree_path(line);
  if (!p.empty() && p.back() == '\\' && !sjis::is_trail_at(p, p.size() - 1)) p.pop_back();
  const size_t sep = sjis::rfind_char(p, '\\');
  return sep == std::string::npos ? std::string() : p.substr(sep + 1);
}

// The directory names typed in tree mode, the bar on the next directory whose name starts with
// them (letters in any case, double-byte characters whole).
class NameSearch {
 public:
  bool active() const { return !typed_.empty(); }
  void clear() { typed_.clear(); }
  // A character typed: the bar stays where the name still matches, else goes to the next line
  // that matches, from the one below the bar round to it. False (nothing kept) where none does.
  bool add(View& v, KeyCode key) {
    std::string more = typed_;
    if (key > 0xFF) more.push_back(static_cast<char>(key >> 8));
    more.push_back(static_cast<char>(key & 0xFF));
    const int from = typed_.empty() ? v.cursor + 1 : v.cursor;
    const int found = find(v, more, from);
    if (found < 0) return false;
    typed_ = more;
    v.go_to(found);
    return true;
  }
  // BS: the last character dropped; the bar stays.
  void remove_last() {
    if (typed_.empty()) return;
    size_t n = typed_.size() - 1;
    if (n > 0 && sjis::is_trail_at(typed_, n)) --n;
    typed_.resize(n);
  }
  const std::string& typed() const { return typed_; }

 private:
  static bool matches(int line, std::string_view typed) {
    const std::string name = dir_name(line);
    return name.size() >= typed.size() && sjis::iequal(std::string_view(name).substr(0, typed.size()), typed);
  }
  static int find(const View& v, std::string_view typed, int from) {
    const int count = v.last_line() + 1;
    for (int k = 0; k < count; ++k) {
      const int line = (from + k) % count;
      if (matches(line, typed)) return line;
    }
    return -1;
  }
  std::string typed_;
};

// A key that may stand in a directory name: what DOS allows in one (letters upper-cased by the
// key reading), the dot of an extension, half-width katakana and double-byte characters.
bool name_key(KeyCode key) {
  if (key > 0xFF) return key >= 0x8100 && sjis::is_lead(static_cast<uint8_t>(key >> 8));
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || (key >= 0xA1 && key <= 0xDF)) return true;
  return key != 0 && std::strchr("!#$%&'()-@^_`{}~.", static_cast<int>(key)) != nullptr;
}

// The message line under the tree: what has been typed, else the host name of the directory
// under the bar where its DOS name is an alias, else nothing.
void show_tree_message(const NameSearch& search, int line) {
  const size_t width = static_cast<size_t>(text_screen().last_col) + 1;
  std::string text;
  if (search.active()) {
    text = "ディレクトリ名: " + search.typed();
  } else if (line > 0) {
    std::string path = tree_path(line), host;
    if (path.size() > 3 && path.back() == '\\' && !sjis::is_trail_at(path, path.size() - 1)) path.pop_back();
    if (dos::dos_host_name(path, host) == dos::DOS_OK && host != dir_name(line)) text = "Name: " + host;
  }
  if (text.size() > width) {
    text.resize(sjis::fit(text, width - 2));
    text += "..";
  }
  show_message();
  if (!text.empty()) show_message(text.c_str());
}

std::string with_backslash(std::string p) {
  // A final byte equal to '\' may be the second half of a double-byte character; such a name still
  // needs its separator.
  if (p.empty() || p.back() != '\\' || sjis::is_trail_at(p, p.size() - 1)) p += '\\';
  return p;
}

}  // namespace

void show_file_box(const std::string& dir, bool until_key) {
  SaveArea area = allocate_save_area();
  if (!area) {
    show_message("メモリが足りません");
    return;
  }
  save_screen(area.get());
  const TextScreen& ts = text_screen();
  const int L = ts.last_row, C = ts.last_col;
  const int b = L - 2;
  // Below the clock, which goes on ticking while the box is up (row 1 of the panel's header).
  const int t = std::max(std::min(6, L - 9), 2);
  const int name_rows = b - t - 1;
  popup_frame(C - 33, t, C - 1, b);

  // Ordinary files only: the archive attribute alone leaves out directories, hidden and system
  // files. At most 90 names, in the order the directory gives them.
  std::vector<std::string> names;
  dos::FindData fd;
  std::string pattern = dir + "*.*";
  if (dos::dos_find_first(pattern, dos::DOS_ATTR_ARCHIVE, fd) == dos::DOS_OK) {
    do {
      names.emplace_back(fd.name);
    } while (names.size() < FILE_BOX_MAX_NAMES && dos::dos_find_next(fd) == dos::DOS_OK);
    dos::dos_find_close(fd);
  }
  const uint16_t attr = make_attr(7, 0);
  for (size_t i = 0; i < names.size() && static_cast<int>(i) < 2 * name_rows; ++i) {
    int column = static_cast<int>(i) < name_rows ? C - 30 : C - 16;
    int row = t + 1 + static_cast<int>(i) % name_rows;
    put_text_at(column, row, attr, names[i]);
  }

  const bool follow_grph = !until_key && settings().filebox == 0;
  for (;;) {
    draw_clock();
    ShiftState shift = 0;
    if (key_waiting(&shift)) break;
    if (follow_grph && !(shift & GRPH_HELD)) break;
    if (!pause_for_input(ms_until_clock_changes())) break;  // the clock drawn above
  }
  restore_screen(area.get());
}

int tree_view(int start_on_current, int drive, const TreeLines& lines) {
  const TextScreen& ts = text_screen();
  const PanelView& pv = panel_view();
  View v{lines,
         pv.top,
         ts.last_row - 2,
         pv.rows_per_column,
         ts.last_col,
         make_attr(settings().trtree),
         add_modifiers(make_attr(settings().trtree), ATTR_REVERSE),
         std::min(BAR_WIDTH, ts.last_col - 1)};
  v.row = v.top;

  if (start_on_current == 1) {
    std::string cur;
    if (dos::dos_get_full_current_dir(drive, cur) == dos::DOS_OK) {
      if (cur.size() > 80) cur.resize(sjis::fit(cur, 80));
      cur = with_backslash(cur);
      // The line of the current directory; where the tree does not hold it (below a link, or
      // deeper than the tree goes), its nearest ancestor in the tree.
      int found = 0;
      size_t found_len = 0;
      for (int i = 0; i <= v.last_line(); ++i) {
        const std::string p = tree_path(i);
        if (p.size() > cur.size() || p.size() <= found_len) continue;
        if (!sjis::iequal(p, std::string_view(cur).substr(0, p.size()))) continue;
        found = i;
        found_len = p.size();
        if (p.size() == cur.size()) break;
      }
      const int i = found;
      if (i < v.height) {
        v.first = 0;
        v.row = v.top + i;
      } else {
        v.first = i - v.height / 2;
        v.row = v.top + v.height / 2;
      }
      v.cursor = i;
    }
  }
  for (int k = 0; k < v.height && v.first + k <= v.last_line(); ++k) v.draw(v.first + k, v.top + k, v.normal);

  NameSearch search;
  // The window changes its size: the view takes the panel's new list area, the bar on its line.
  const ScreenLayer layer([&] {
    const TextScreen& now = text_screen();
    v.top = panel_view().top;
    v.bottom = now.last_row - 2;
    v.height = panel_view().rows_per_column;
    v.last_col = now.last_col;
    v.width = std::min(BAR_WIDTH, now.last_col - 1);
    if (v.cursor < v.first || v.cursor >= v.first + v.height) v.first = std::max(0, v.cursor - v.height / 2);
    v.row = v.top + (v.cursor - v.first);
    fill_rect(0, static_cast<int16_t>(v.top), static_cast<int16_t>(v.last_col), static_cast<int16_t>(v.bottom), ' ',
              make_attr(7, 0));
    for (int k = 0; k < v.height && v.first + k <= v.last_line(); ++k) v.draw(v.first + k, v.top + k, v.normal);
    v.draw(v.cursor, v.row, v.bar);
    show_tree_message(search, v.cursor);
  });
  for (;;) {
    v.draw(v.cursor, v.row, v.bar);
    show_tree_message(search, v.cursor);
    const std::string path = tree_path(v.cursor);
    if (settings().filebox == 1) {
      draw_clock();
      show_file_box(path);
    } else {
      for (;;) {
        ShiftState shift = 0;
        bool waiting = key_waiting(&shift) != 0;
        if (waiting) break;
        draw_clock();
        if (shift & GRPH_HELD) {
          show_file_box(path);
          continue;
        }
        if (!pause_for_input(ms_until_clock_changes())) break;  // the clock drawn above
      }
    }
    ShiftState shift = 0;
    KeyCode key = upcase_key(read_key(&shift));
    v.draw(v.cursor, v.row, v.normal);
    const bool fast = (shift & SHIFT_HELD) != 0;
    // Typed names: L is a letter of a name once one is being typed, else it changes the drive;
    // ESC ends the typing first, BS takes back a character. Any other key ends it too.
    if (!(shift & GRPH_HELD) && name_key(key) && (key != 'L' || search.active())) {
      if (!search.add(v, key)) beep();
      continue;
    }
    if (search.active() && (key == 0x08 || key == KEY_ESC)) {
      if (key == 0x08) {
        search.remove_last();
      } else {
        search.clear();
      }
      continue;
    }
    if (key == 0x08) continue;
    search.clear();
    switch (key) {
      case KEY_FN:
      case 'L':
        return -2;
      case KEY_RET:
        return v.cursor;
      case KEY_ESC:
        return -1;
      case KEY_UP:
      case 0x05:
        for (int k = fast ? 3 : 1; k > 0; --k) v.up();
        break;
      case KEY_DOWN:
      case 0x18:
        for (int k = fast ? 3 : 1; k > 0; --k) v.down();
        break;
      case KEY_ROLLDOWN:
      case KEY_LEFT:
      case 0x12:
        for (int k = 0; k < 8; ++k) v.up();
        break;
      case KEY_ROLLUP:
      case KEY_RIGHT:
      case 0x03:
        for (int k = 0; k < 8; ++k) v.down();
        break;
      case KEY_HELP:
        help_window(TREE_HELP_COUNT, TREE_HELP_LINES);
        break;
      default:
        // A terminal that reports ALT only with a key: ALT and a key without an action here
        // stands for holding GRPH, and the box stays until the next key.
        if (shift & GRPH_HELD) {
          v.draw(v.cursor, v.row, v.bar);
          show_file_box(path, true);
        }
        break;
    }
  }
}

std::string tree_mode(int drive, int start_on_current) {
  std::string result;
  if (drive == 0) drive = dos::dos_get_drive() + 1;
  for (;;) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "ドライブ %c: を検索中です...", 'A' + drive - 1);
    SaveArea saved = busy_box(msg);
    if (!saved) return result;
    if (ConsoleHost* host = console_host()) host->present();
    int32_t built;
    {
      // What is typed while the tree is read (ESC aside) is not taken as keys of the tree.
      BusyScope busy;
      built = tree_build_drive(drive);
    }
    if (built < 0) {
      restore_screen(saved.get());
      return result;
    }
    std::unique_ptr<TreeLines> lines = tree_render();
    if (!lines) {
      tree_free();
      restore_screen(saved.get());
      return result;
    }
    restore_screen(saved.get());
    const TextScreen& ts = text_screen();
    for (;;) {
      fill_rect(0, panel_view().top, ts.last_col, static_cast<int16_t>(ts.last_row - 2), ' ',
                make_attr(7, 0));
      int r = tree_view(start_on_current, drive, *lines);
      if (r >= 0) {
        result = tree_path(r);
        break;
      }
      if (r == -1) break;
      int16_t d = drive_prompt("[ Tree ]");
      if (d == 0 || drive_ready_test(d - 1) != 0) continue;
      drive = d;
      tree_free_lines(lines);
      tree_free();
      restore_screen(saved.get());
      lines.reset();
      break;
    }
    if (lines) {
      tree_free_lines(lines);
      tree_free();
      restore_screen(saved.get());
      return result;
    }
  }
}

int16_t cmd_tree() {
  draw_fkey_label(8, true, PANEL_FKEY_LABELS);
  std::string path = tree_mode(0, 1);
  if (!path.empty()) {
    // A drive root keeps its '\'; any other directory loses it.
    if (path.size() > 3) path.pop_back();
    dos::dos_select_disk(path[0] - 'A');
    dos::dos_chdir(path);
    tree_screen::show_new_directory();
  }
  list_needs_redraw();
  draw_fkey_label(8, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
