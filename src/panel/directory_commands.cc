// Commands that change the shown directory: open, parent, root and the drive change.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/services.h"
#include "base/session.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "panel/panel_commands.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/archive/archive_index.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/shell.h"
#include "platform/dos/user_path.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dest_path.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

// The current directory of the current drive, also kept in the session ("C:\WORK").
std::string remember_current_dir() {
  std::string dir;
  if (dos::dos_get_full_current_dir(0, dir) != dos::DOS_OK) dir.clear();
  SessionState& s = session();
  // At most 127 bytes, as DOS gives it; a longer host path is cut on a character boundary.
  size_t n = sjis::fit(dir, sizeof s.current_dir - 1);
  std::memcpy(s.current_dir, dir.data(), n);
  s.current_dir[n] = '\0';
  return dir;
}

bool is_root(std::string_view dir) { return dir.size() <= 3 && dir.substr(2) == "\\"; }

// Index of the entry named `name` (without regard to case), -1 when there is none.
int find_entry(std::string_view name) {
  const FileTable& t = file_table();
  for (int i = 0; i < t.count; ++i) {
    if (sjis::iequal(t[i].name_view(), name)) return i;
  }
  return -1;
}

// Put the bar on the entry named `name`, or at `fallback` of page 0 when it is not listed.
void land_on(std::string_view name, int fallback) {
  PanelView& v = panel_view();
  int i = name.empty() ? -1 : find_entry(name);
  if (i >= 0) {
    locate_index(i);
    if (v.shown_page != v.page) draw_list();
  } else {
    v.cursor = static_cast<int16_t>(fallback);
    v.page = 0;
  }
}

}  // namespace

int16_t run_association(std::string_view name, AssocTable table) {
  size_t dot = sjis::rfind_char(name, '.');
  if (dot == std::string_view::npos) return -1;
  std::string_view ext = name.substr(dot + 1);
  const Settings& s = settings();
  const ExtCommand* entries = table == AssocTable::list ? s.list : s.exec;
  int n = table == AssocTable::list ? LIST_ENTRIES : EXEC_ENTRIES;
  for (int i = 0; i < n; ++i) {
    const ExtCommand& c = entries[i];
    if (c.ext[0] == '\0') continue;
    std::string_view entry_ext(c.ext, strnlen(c.ext, EXT_SIZE));
    if (!sjis::iequal(entry_ext, ext)) continue;
    // The name goes into the line as data: never a macro of the command runner, never shell
    // syntax or an option.
    std::string line = expand_name_template(
        std::string_view(c.command, strnlen(c.command, EXT_COMMAND_SIZE)), dos::dos_data(name, true));
    line += "$R";
    call_service(services().run_command, int16_t{-1}, line);
    return 0;
  }
  return -1;
}

std::string expand_name_template(std::string_view tmpl, std::string_view name) {
  // The template comes from the settings file: only its first "%s" takes the name and "%%" is a
  // percent sign, as a format text with one argument; any other '%' is kept as it is, so a
  // template can never make the formatting read what is not there.
  std::string out;
  bool used = false;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '%' && i + 1 < tmpl.size()) {
      if (tmpl[i + 1] == 's' && !used) {
        out.append(name);
        used = true;
        ++i;
        continue;
      }
      if (tmpl[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += tmpl[i];
  }
  return out;
}

namespace {

// A path that names a file (an archive or a disk image) opens that file as a drive of its own
// and the panel goes to its root: true when the path named a file. `go` tells whether the drive
// could be opened (else a box said why).
bool opens_file_drive(const std::string& path, int& drive, bool& go) {
  dos::EntryInfo info;
  if (dos::dos_entry_info(path, info, true) != dos::DOS_OK || info.kind != dos::EntryKind::File)
    return false;
  std::string why;
  // A large archive is read through once before its drive can be shown; ESC stops that.
  show_message("ドライブを開いています...");
  static bool esc_seen = false;
  esc_seen = false;
  {
    archive::ArchiveStopCheck esc([] {
      while (key_waiting()) {
        if (read_key() == KEY_ESC) esc_seen = true;
      }
      return esc_seen;
    });
    go = dos::dos_open_file_drive(path, drive, why) == dos::DOS_OK;
  }
  show_message();
  if (!go && esc_seen) {
    message_box("ユーザーからの中止要求を検出しました", "");
  } else if (!go) {
    // The reason is the host's (English), shown as it is.
    if (why.size() > 60) why.resize(60);
    message_box("ドライブとして開けませんでした", why.c_str());
  } else {
    session().drive_count = static_cast<uint16_t>(std::min(dos::dos_drive_count(), 26));
  }
  return true;
}

}  // namespace

bool directory_refused(std::string_view dos_path) {
  const dos::DosStatus s = dos::dos_dir_listable(dos_path);
  if (s == dos::DOS_OK) return false;
  // A drive that is not ready has asked the user already; a missing directory is passed on.
  if (s == dos::DOSERR_ACCESS_DENIED) {
    std::string path(dos_path);
    message_box("ディレクトリを変更できませんでした", ("読み取りが許可されていません: " + path).c_str());
  }
  return s == dos::DOSERR_ACCESS_DENIED || (s >= dos::DOSERR_WRITE_PROTECT && s <= dos::DOSERR_GEN_FAILURE);
}

int16_t cmd_open() {
  FileTable& t = file_table();
  PanelView& v = panel_view();
  FileEntry* e = current_entry();
  if (!e) {
    beep();
    return 0;
  }
  std::string name(e->name_view());
  if (session().shift & SHIFT_HELD) {
    if (run_association(name, AssocTable::exec) != 0) call_service(services().edit_file, name);
  } else if (e->is_directory()) {
    if (name == "..") {
      cmd_parent_dir();
    } else if (directory_refused(name)) {
      return 0;
    } else {
      remember_current_dir();
      dos::dos_chdir(name);
      read_directory();
      // In a freshly entered directory the bar lands on "..", second in directory order.
      v.cursor = 1;
      v.page = 0;
    }
  } else if (e->is_label()) {
    beep();
  } else {
    if (run_association(name, AssocTable::list) != 0) call_service(services().view_file, name);
  }
  t.marked_count = -2;
  draw_marked_totals();
  return 0;
}

int16_t cmd_parent_dir() {
  std::string old = remember_current_dir();
  if (old.size() < 3 || is_root(old)) return 0;
  if (dos::dos_chdir("..") != dos::DOS_OK) {
    // The shown directory is gone (removed behind the program's back): go up to the nearest
    // level that is still there rather than all the way to the root.
    std::string up = old;
    bool moved = false;
    for (size_t slash = sjis::rfind_char(up, '\\'); slash != std::string::npos && slash > 2;
         slash = sjis::rfind_char(up, '\\')) {
      up.resize(slash);
      if (dos::dos_chdir(up) == dos::DOS_OK) {
        moved = true;
        break;
      }
    }
    if (!moved) dos::dos_chdir("\\");
  }
  read_directory();
  size_t slash = sjis::rfind_char(old, '\\');
  std::string_view last = slash == std::string::npos ? std::string_view{}
                                                     : std::string_view(old).substr(slash + 1);
  land_on(last, 1);
  return 0;
}

int16_t cmd_root_dir() {
  std::string old = remember_current_dir();
  if (old.size() < 3 || is_root(old)) return 0;
  dos::dos_chdir("\\");
  read_directory();
  std::string_view rest = std::string_view(old).substr(3);
  size_t slash = sjis::find_char(rest, '\\');
  land_on(rest.substr(0, slash), 0);
  return 0;
}

int16_t cmd_logdsk() {
  draw_fkey_label(1, true, PANEL_FKEY_LABELS);
  SessionState& s = session();
  char prompt[32];
  std::snprintf(prompt, sizeof prompt, "< A: - %c: >", 'A' + std::max<int>(s.drive_count, 1) - 1);
  char buf[65] = {};
  int16_t key = ask_dest_path("変更するドライブ名を入力してください", prompt, 64, buf);
  if (key == KEY_RET) {
    bool reread = true;
    if (buf[0] != '\0') {
      int drive = upcase_key(static_cast<uint8_t>(buf[0])) - 'A';
      if (static_cast<unsigned>(drive) >= s.drive_count) {
        message_box("指定されたドライブはありません", "");
        reread = false;
      } else if (drive_ready_test(drive) != 0) {
        if (removable_drive_test(drive + 1) != 0) message_box("指定されたドライブはありません", "");
        reread = false;
      } else {
        std::string path(buf);
        int file_drive = -1;
        if (path.size() > 2) {
          // One trailing '\' goes, except the one of the root ("B:\" stays the root).
          sjis::drop_trailing_backslash(path, 3);
          // The directory must be there and listable: otherwise the panel stays where it is.
          std::string dos_path;
          if (opens_file_drive(path, file_drive, reread)) {
            if (reread) dos::dos_select_disk(file_drive);
          } else if (directory_refused(path)) {
            reread = false;
          } else if (dos::dos_resolve_user_path(path, true, dos_path) != dos::DOS_OK) {
            message_box("ディレクトリを変更できませんでした", path.c_str());
            reread = false;
          } else {
            dos::dos_select_disk(drive);
            dos::dos_chdir(dos_path);
          }
        } else {
          dos::dos_select_disk(drive);
        }
      }
    }
    if (reread) {
      unmark_all();
      read_directory();
      PanelView& v = panel_view();
      v.cursor = 0;
      v.page = 0;
      const FileTable& t = file_table();
      if (t.count > 1 && t[1].name_view() == "..") v.cursor = 1;
    }
  }
  draw_fkey_label(1, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
