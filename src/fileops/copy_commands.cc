// Copy (F3, C) and Move (SHIFT+F3, M): the marked files, the file under the cursor, and with the
// cursor on a directory the whole directory tree.
#include <cstring>
#include <string>

#include "base/session.h"
#include "console/busy.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "fileops/copy_engine.h"
#include "fileops/file_commands.h"
#include "fileops/marked_walk.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_format.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/host_entries.h"
#include "settings/settings.h"
#include "ui/dest_path.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

constexpr const char* ABORT_COPY = "コピーを中止しました";
constexpr const char* ABORT_MOVE = "移動を中止しました";

int dest_drive(const std::string& dest) { return (dest[0] & ~0x20) - 'A'; }

// The checks every destination goes through, in this order; false ends the command. On success
// `dest` ends so that a name can be appended.
bool destination_checks(std::string& dest, int16_t allowed, const char* abort_line) {
  const int drive = dest_drive(dest);
  if (remote_policy_refuses(allowed, drive)) return false;
  if (drive_ready_test(drive) != 0) return false;
  if (make_path(dest) != 0) {
    message_box("ディレクトリの作成に失敗しました", abort_line);
    return false;
  }
  normalize_dir_path(dest);
  return true;
}

// Asks for a destination: "" when the command ends. With `again_on_empty` an empty RET asks again.
std::string ask_destination(const std::string& title, const char* prompt, bool again_on_empty) {
  for (;;) {
    char buf[68] = {};
    if (ask_dest_path(title, prompt, 64, buf) != KEY_RET) return {};
    if (buf[0] != '\0') return buf;
    if (!again_on_empty) return {};
  }
}

void show_progress_line(const char* fmt, const char* name, const std::string& dest) {
  const int drive = dest_drive(dest);
  const uint64_t free_bytes = disk_free_bytes(drive + 1);
  show_message();
  std::string line = format_text(fmt, name, static_cast<char>('A' + drive), format_fit(free_bytes, 9).c_str());
  show_message(line.c_str());
}

// The shown directory is read again when the destination lies in or below it, also when the
// destination reaches it through another path (a link, another drive letter).
bool destination_in_shown(const std::string& dest) {
  if (is_in_current_directory(dest.c_str()) == 0) return true;
  dos::EntryInfo d, here;
  return dos::dos_entry_info(dest, d, true) == dos::DOS_OK &&
         dos::dos_entry_info(".", here, true) == dos::DOS_OK && d.same_entry(here);
}

void after_copy(const std::string& dest) {
  if (destination_in_shown(dest)) {
    read_directory();
    unmark_all();
  }
  panel_view().shown_page = -1;
}

void copy_marked() {
  fileops_state().same_name_answer = SAME_NONE;
  std::string dest = ask_destination("マークファイルをコピーします", "コピー先のパスを入力してください", false);
  if (dest.empty() || !destination_checks(dest, settings().network.copy, ABORT_COPY)) return;
  walk_marked(
      ABORT_COPY,
      [&](FileEntry& e) {
        std::string name(e.name_view());
        show_progress_line("[ %-12.12s ] をコピー中です. ドライブ %c: 空容量 %s バイト", name.c_str(), dest);
        return copy_into_dir(name, dest) == -1 ? WalkStep::Stop : WalkStep::Next;
      },
      [](FileEntry&) { draw_marked_totals(); });
  after_copy(dest);
}

void copy_one(const FileEntry& e) {
  std::string name(e.name_view());
  fileops_state().same_name_answer = SAME_NONE;
  std::string dest = ask_destination(format_text("[ %-12.12s ] をコピーします", name.c_str()),
                                     "コピー先のパスを入力してください", true);
  if (dest.empty() || !destination_checks(dest, settings().network.copy, ABORT_COPY)) return;
  show_progress_line("[ %-12.12s ] をコピー中です. ドライブ %c: 空容量 %s バイト", name.c_str(), dest);
  copy_into_dir(name, dest);
  after_copy(dest);
}

void move_marked() {
  FileTable& t = file_table();
  fileops_state().same_name_answer = SAME_NONE;
  std::string dest = ask_destination("マークファイルを移動します", "移動先のパスを入力してください", false);
  if (dest.empty() || !destination_checks(dest, settings().network.move, ABORT_MOVE)) return;
  walk_marked(
      ABORT_MOVE,
      [&](FileEntry& e) {
        std::string name(e.name_view());
        show_progress_line("[ %-12.12s ] を移動中です. ドライブ %c: 空容量 %s バイト", name.c_str(), dest);
        return move_file(name, dest) != 0 ? WalkStep::Stop : WalkStep::Next;
      },
      [&](FileEntry& e) {
        e.mark = 0;
        if (t.marked_count > 0) --t.marked_count;
        t.marked_size -= std::min(t.marked_size, e.size);
        draw_marked_totals();
      });
  read_directory();
}

void move_one(const FileEntry& e) {
  std::string name(e.name_view());
  fileops_state().same_name_answer = SAME_NONE;
  std::string dest = ask_destination(format_text("[ %-12.12s ] を移動します", name.c_str()),
                                     "移動先のパスを入力してください", true);
  if (dest.empty() || !destination_checks(dest, settings().network.move, ABORT_MOVE)) return;
  show_progress_line("[ %-12.12s ] を移動中です. ドライブ %c: 空容量 %s バイト", name.c_str(), dest);
  move_file(name, dest);
  read_directory();
}

}  // namespace

int16_t cmd_copy() {
  FileTable& t = file_table();
  if (t.count == 0 || current_entry() == nullptr) {
    beep();
    return 0;
  }
  // What is typed while the command works runs no command afterwards.
  BusyScope busy;
  draw_fkey_label(3, true, PANEL_FKEY_LABELS);
  if (t.marked_count == -2) recount_marks(t);
  if (t.marked_count != 0) {
    copy_marked();
  } else if (const FileEntry* e = current_entry(); e->is_label()) {
    beep();
  } else if (e->is_directory()) {
    fileops_state().transfer_progress_on = 0;
    copy_directory();
    fileops_state().transfer_progress_on = 1;
  } else {
    copy_one(*e);
  }
  draw_fkey_label(3, false, PANEL_FKEY_LABELS);
  show_message();
  return 0;
}

int16_t cmd_move() {
  FileTable& t = file_table();
  if (t.count == 0 || current_entry() == nullptr) {
    beep();
    return 0;
  }
  // What is typed while the command works runs no command afterwards.
  BusyScope busy;
  draw_fkey_label(13, true, PANEL_FKEY_LABELS);
  if (t.marked_count == -2) recount_marks(t);
  if (t.marked_count != 0) {
    move_marked();
  } else if (const FileEntry* e = current_entry(); e->is_label() || e->is_directory()) {
    beep();
  } else {
    move_one(*e);
  }
  draw_fkey_label(13, false, PANEL_FKEY_LABELS);
  show_message();
  return 0;
}

}  // namespace qv
