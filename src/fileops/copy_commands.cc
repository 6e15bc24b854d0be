// Copy (F3, C) and Move (SHIFT+F3, M): the marked files, the file under the cursor, and with the
// cursor on a directory the whole directory tree.
#include <cstring>
#include <optional>
#include <string>

#include "base/session.h"
#include "console/busy.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "fileops/copy_engine.h"
#include "fileops/destination.h"
#include "fileops/file_commands.h"
#include "fileops/marked_walk.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_format.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/host_entries.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

// What tells Copy and Move apart: their texts, their network switch and the step for one file.
struct Transfer {
  int label;                  // function-key label drawn active while the command runs
  const char* marked_title;   // destination prompt's title with marks
  const char* one_title;      // ... for the file under the cursor ("%-12.12s": its name)
  const char* prompt;
  const char* progress;       // message line per file (name, drive letter, free bytes)
  const char* abort_line;
  int16_t NetworkPolicy::*allowed;
  // One file into the destination: -1 stops the command (the notice was shown).
  int16_t (*step)(std::string_view name, std::string_view dir);
  bool moves;                 // the file leaves the shown directory
};

const Transfer COPY = {
    3,
    "マークファイルをコピーします",
    "[ %-12.12s ] をコピーします",
    "コピー先のパスを入力してください",
    "[ %-12.12s ] をコピー中です. ドライブ %c: 空容量 %s バイト",
    ABORT_COPY_LINE,
    &NetworkPolicy::copy,
    copy_into_dir,
    false,
};

const Transfer MOVE = {
    13,
    "マークファイルを移動します",
    "[ %-12.12s ] を移動します",
    "移動先のパスを入力してください",
    "[ %-12.12s ] を移動中です. ドライブ %c: 空容量 %s バイト",
    ABORT_MOVE_LINE,
    &NetworkPolicy::move,
    move_file,
    true,
};

// The checks every destination goes through, in this order; false ends the command. On success
// `dest` ends so that a name can be appended.
bool destination_checks(std::string& dest, int16_t allowed, const char* abort_line) {
  const int drive = dest_drive(dest);
  // The policy test comes first, so a refused drive is neither tested for readiness nor given new
  // directories.
  if (remote_policy_refuses(allowed, drive)) return false;
  if (drive_ready_test(drive) != 0) return false;
  if (make_path(dest) != 0) {
    message_box("ディレクトリの作成に失敗しました", abort_line);
    return false;
  }
  normalize_dir_path(dest);
  return true;
}

// `fmt` must take a string, a character and a string in that order. The free space is read anew at
// each call, so it is the figure before the named file is handled.
void show_progress_line(const char* fmt, const char* name, const std::string& dest) {
  const int drive = dest_drive(dest);
  // dest_drive counts from 0 and disk_free_bytes from 1: D: is index 3 and is asked for as 4,
  // while the letter below is built from 3.
  const uint64_t free_bytes = disk_free_bytes(drive + 1);
  show_message();
  std::string line = format_text(fmt, name, static_cast<char>('A' + drive), format_fit(free_bytes, 9).c_str());
  show_message(line.c_str());
}

// What the panel shows afterwards: moved files are gone; copies show where they arrived.
void after_transfer(const Transfer& x, const std::string& dest) {
  if (x.moves) {
    read_directory();
    return;
  }
  if (destination_in_shown(dest)) {
    read_directory();
    unmark_all();
  }
  list_needs_redraw();
}

// `one` is the file under the cursor, or null for the marked files.
void transfer(const Transfer& x, const FileEntry* one) {
  TransferScope scope;
  fileops_state().same_name_answer = SAME_NONE;
  const std::string name = one ? std::string(one->name_view()) : std::string();
  const std::string title = one ? format_text(x.one_title, name.c_str()) : std::string(x.marked_title);
  std::string dest = ask_destination(title, x.prompt, one != nullptr);
  if (dest.empty() || !destination_checks(dest, settings().network.*x.allowed, x.abort_line)) return;
  if (one) {
    show_progress_line(x.progress, name.c_str(), dest);
    x.step(name, dest);
  } else {
    // The marked files of a copy into a disk image are named together.
    std::optional<HeldImageChanges> held;
    if (!x.moves) held.emplace(dest_drive(dest));
    walk_marked(
        x.abort_line, true,
        [&](FileEntry& e) { show_progress_line(x.progress, std::string(e.name_view()).c_str(), dest); },
        [&](FileEntry& e) {
          return x.step(std::string(e.name_view()), dest) == -1 ? WalkStep::Stop : WalkStep::Next;
        },
        [&](FileEntry& e, bool drawn) {
          // A moved file is no longer marked; copies keep their marks.
          if (x.moves) set_mark(e, false);
          if (drawn) draw_marked_totals();
        });
    if (held && !held->finish()) message_box(copy_error_text(COPY_ACCESS_ERROR), x.abort_line);
  }
  after_transfer(x, dest);
}

// The common start and end of Copy and Move; `run` is given the entry under the cursor.
template <class Run>
int16_t run_transfer(const Transfer& x, Run&& run) {
  FileTable& t = file_table();
  if (t.count == 0 || current_entry() == nullptr) {
    beep();
    return 0;
  }
  // What is typed while the command works runs no command afterwards.
  BusyScope busy;
  draw_fkey_label(x.label, true, PANEL_FKEY_LABELS);
  if (t.marked_count == -2) recount_marks(t);
  if (t.marked_count != 0) {
    transfer(x, nullptr);
  } else {
    run(*current_entry());
  }
  draw_fkey_label(x.label, false, PANEL_FKEY_LABELS);
  show_message();
  return 0;
}

}  // namespace

int16_t cmd_copy() {
  return run_transfer(COPY, [](const FileEntry& e) {
    if (e.is_label()) {
      beep();
    } else if (e.is_directory()) {
      fileops_state().transfer_progress_on = 0;
      copy_directory();
      fileops_state().transfer_progress_on = 1;
    } else {
      transfer(COPY, &e);
    }
  });
}

int16_t cmd_move() {
  return run_transfer(MOVE, [](const FileEntry& e) {
    if (e.is_label() || e.is_directory()) {
      beep();
    } else {
      transfer(MOVE, &e);
    }
  });
}

}  // namespace qv
