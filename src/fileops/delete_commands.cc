// Delete (F4, SHIFT+F4, D): the marked files, the file under the cursor, or a whole directory
// tree, with the extra confirmation for read-only, hidden and system files.
#include <string>
#include <vector>

#include "base/session.h"
#include "console/busy.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "fileops/copy_engine.h"
#include "fileops/file_commands.h"
#include "fileops/host_tree.h"
#include "fileops/marked_walk.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/names.h"
#include "platform/dos/tree_walk.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

// Second line of the failure boxes, shared by delete_marked and delete_one; walk_marked gets it as
// well.
constexpr const char* ABORT_DELETE = "削除を中止しました";

// The low three bits of `attr` are the index: 1 read-only, 2 hidden, 4 system. So 5 gives "Read
// Only / System". The mask drops higher bits, such as the directory bit, and keeps the index
// within the table.
const char* attribute_names(uint16_t attr) {
  static const char* const names[8] = {
      "", "Read Only", "Hidden", "Read Only / Hidden", "System", "Read Only / System",
      "Hidden / System", "Read Only / Hidden / System"};
  return names[attr & 7];
}

void show_deleting(const std::string& name) {
  show_message();
  show_message(format_text("[ %-12.12s ] を削除しています", name.c_str()).c_str());
}

void delete_marked() {
  if (yes_no_box("マークファイルを削除します") != 0) return;
  walk_marked(
      ABORT_DELETE,
      [](FileEntry& e) {
        std::string name(e.name_view());
        // Declining the box for a protected file keeps that file only; the walk goes on with the
        // next mark. Only a failed removal stops it.
        if (ask_special_delete(name, e.attr) != KEY_RET) return WalkStep::Next;
        show_deleting(name);
        if (remove_file(name) == 0) return WalkStep::Next;
        erase_cursor_bar();
        message_box("ファイルが削除できませんでした", ABORT_DELETE);
        return WalkStep::Stop;
      },
      [](FileEntry&) {});
  // Read again after a stop too, because files removed before the failure are already gone from
  // the disk.
  read_directory();
}

void delete_one(const FileEntry& e) {
  // cmd_delete also comes here for the parent entry when nothing is marked, since a name starting
  // with '.' is never in directory mode.
  if (e.is_directory() || e.is_label()) {
    beep();
    return;
  }
  std::string name(e.name_view());
  if (yes_no_box(format_text("[ %-12.12s ] を削除します", name.c_str()).c_str()) != 0) return;
  if (ask_special_delete(name, e.attr) != KEY_RET) return;
  show_deleting(name);
  if (remove_file(name) != 0) message_box("ファイルが削除できませんでした", ABORT_DELETE);
  read_directory();
}

void show_current_path() {
  std::string here;
  dos::dos_get_full_current_dir(0, here);
  show_message(format_text("[ %-64.64s]", here.c_str()).c_str());
}

}  // namespace

// KEY_RET means delete and KEY_ESC means keep. The answer is KEY_RET at once when delcon is 0 or
// none of the three attributes is set. When the screen cannot be saved the file is kept, because
// nobody could be asked.
int16_t ask_special_delete(std::string_view name, uint16_t attr) {
  if (settings().delcon == 0 || (attr & (ATTR_READONLY | ATTR_HIDDEN | ATTR_SYSTEM)) == 0) return KEY_RET;
  SaveArea area = allocate_save_area();
  if (!area) return KEY_ESC;
  save_screen(area.get());
  const int L = text_screen().last_row, C = text_screen().last_col;
  // With last_row 24 and last_col 79 this gives top 10, bottom 15 and centre 40, so the frame
  // spans columns 18 to 60.
  const int top = L / 2 - 2, bottom = top + 5, centre = (C + 1) / 2;
  popup_frame(centre - 22, top, centre + 20, bottom);
  const uint16_t title = make_attr(settings().dltitle1);
  put_text_at(centre - 20, top + 1, title, format_text("[ %-12.12s ]", std::string(name).c_str()));
  put_text_at(centre - 18, top + 2, title, "このファイル属性は、");
  put_text_at(centre - 18, top + 3, title, format_text("%s ですが、", attribute_names(attr)));
  put_text_at(centre + 11, top + 4, make_attr(7, ATTR_REVERSE), "Y");
  put_text_at(centre - 12, top + 4, make_attr(7, 0), "削除しますか  (Y/N)？");
  beep();
  goto_xy(static_cast<int16_t>(centre + 11), static_cast<int16_t>(top + 4));
  cursor_on();
  KeyCode key = read_key_single();
  cursor_off();
  restore_screen(area.get());
  // Any key other than Enter or Y, not just N, counts as keeping the file.
  return key == KEY_RET || key == 'Y' || key == 'y' ? KEY_RET : KEY_ESC;
}

int16_t empty_current_dir() {
  // The names of the directories entered, innermost last. It grows as deep as the tree goes, so
  // that a tree deeper than DOS paths allow is still removed whole.
  std::vector<std::string> stack;
  for (;;) {
    dos::FindData fd;
    dos::DosStatus s = dos::dos_find_first("*.*", 0x37, fd);
    bool descended = false;
    for (; s == dos::DOS_OK; s = dos::dos_find_next(fd)) {
      if (esc_waiting()) return -2;
      show_current_path();
      const std::string name = fd.name;
      if (fd.attr & dos::DOS_ATTR_LABEL) continue;
      if (fd.attr & dos::DOS_ATTR_DIRECTORY) {
        if (name[0] == '.') continue;
        dos::EntryInfo ei;
        if (dos::dos_entry_info(name, ei, false) != dos::DOS_OK) return -1;
        if (ei.kind == dos::EntryKind::Symlink) {
          // A link to a directory goes as the link; what it leads to stays.
          if (remove_file(name) != 0) return -1;
          continue;
        }
        // Another mounted file system is not this tree's to empty.
        if (ei.other_fs) return -1;
        if (dos::dos_chdir(name) != dos::DOS_OK) return -1;
        stack.push_back(name);
        descended = true;
        break;
      }
      show_at_message_row(68, format_text("%-12.12s", name.c_str()));
      if (remove_file(name) != 0) return -1;
    }
    if (descended) continue;
    if (stack.empty()) return 0;
    if (dos::dos_chdir("..") != dos::DOS_OK) return -1;
    std::string done = stack.back();
    stack.pop_back();
    if (dos::dos_rmdir(done) != dos::DOS_OK) return -1;
  }
}

namespace {

constexpr const char* REMOVE_FAILED = "ディレクトリの削除に失敗しました";

// The look over the whole tree before anything is removed: another file system mounted inside,
// or a directory that cannot be read, refuses the removal while everything is still there.
class TreeSurvey final : public dos::TreeWalk {
 public:
  std::string mount_at;  // where a mount was met (host path below the tree's parent)

 protected:
  dos::WalkStep entry(int, const std::string&, dos::EntryKind kind) override {
    return kind == dos::EntryKind::Directory ? dos::WalkStep::Descend : dos::WalkStep::Next;
  }
  dos::WalkStep mount_point(int, const std::string& name) override {
    mount_at = depth() < 0 ? name : rel() + "/" + name;
    return dos::WalkStep::Stop;
  }
};

// The removal: every entry unlinked relative to its open directory, each directory once it is
// empty. The first entry that cannot go stops it.
class TreeRemoval final : public dos::TreeWalk {
 public:
  explicit TreeRemoval(std::string dos_root) : dos_root_(std::move(dos_root)) {}
  std::string failed;    // host path below the tree's parent of what could not go
  std::string mount_at;  // a mount found only now (made after the look)

 protected:
  dos::WalkStep enter(int) override {
    show_message(format_text("[ %-64.64s]", shown_tree_place(dos_root_, rel()).c_str()).c_str());
    return dos::WalkStep::Next;
  }
  dos::WalkStep entry(int dir_fd, const std::string& name, dos::EntryKind kind) override {
    if (kind == dos::EntryKind::Directory) return dos::WalkStep::Descend;
    show_at_message_row(68, format_text("%-12.12s", dos::host_name_spelling(name).c_str()));
    if (dos::tree_unlink(drive(), dir_fd, name, false) == dos::DOS_OK) return dos::WalkStep::Next;
    failed = rel() + "/" + name;
    return dos::WalkStep::Stop;
  }
  dos::WalkStep leave(int parent_fd, int, const std::string& name) override {
    if (dos::tree_unlink(drive(), parent_fd, name, true) == dos::DOS_OK) return dos::WalkStep::Next;
    failed = depth() < 0 ? name : rel() + "/" + name;
    return dos::WalkStep::Stop;
  }
  dos::WalkStep mount_point(int, const std::string& name) override {
    mount_at = depth() < 0 ? name : rel() + "/" + name;
    return dos::WalkStep::Stop;
  }

 private:
  std::string dos_root_;
};

// The removal of a tree on a host drive, by directory descriptors. False when the drive is a
// disk image (walked by its paths instead).
bool remove_host_tree(const std::string& name) {
  dos::TreeRoot root;
  const dos::DosStatus s = dos::tree_root(name, root);
  if (s == dos::DOSERR_NOT_SUPPORTED) return false;
  if (s != dos::DOS_OK) {
    message_box(REMOVE_FAILED, "");
    return true;
  }
  dos::EntryInfo ei;
  if (dos::tree_stat(root.drive, root.parent.get(), root.name, ei) != dos::DOS_OK) {
    message_box(REMOVE_FAILED, "");
    return true;
  }
  if (ei.kind == dos::EntryKind::Symlink) {
    // A link to a directory goes as the link; what it leads to stays.
    if (dos::tree_unlink(root.drive, root.parent.get(), root.name, false) != dos::DOS_OK) message_box(REMOVE_FAILED, "");
    dos::tree_changed(root);
    return true;
  }
  auto place = [&](const std::string& rel) { return shown_tree_place(name, rel); };
  TreeSurvey survey;
  if (survey.walk(root) != dos::DOS_OK) {
    message_box(REMOVE_FAILED, format_text("[ %s ] を読めません", place(survey.failed_at()).c_str()).c_str());
    return true;
  }
  if (!survey.mount_at.empty()) {
    message_box("マウントポイントがあるため削除できません", format_text("[ %s ]", place(survey.mount_at).c_str()).c_str());
    return true;
  }
  std::string here;
  dos::dos_get_full_current_dir(0, here);
  if (!sjis::ends_with_backslash(here)) here.push_back('\\');
  TreeRemoval removal(here + name);
  const dos::DosStatus r = removal.walk(root);
  dos::tree_changed(root);
  if (!removal.mount_at.empty()) {
    message_box("マウントポイントがあるため削除できません", format_text("[ %s ]", place(removal.mount_at).c_str()).c_str());
  } else if (r != dos::DOS_OK) {
    message_box(REMOVE_FAILED, format_text("[ %s ] を読めません", place(removal.failed_at()).c_str()).c_str());
  } else if (!removal.failed.empty()) {
    message_box(REMOVE_FAILED, format_text("[ %s ] を削除できません", place(removal.failed).c_str()).c_str());
  }
  return true;
}

// The removal on a disk-image drive, through its DOS paths.
void remove_image_tree(const std::string& name) {
  bool ok;
  dos::EntryInfo ei;
  if (dos::dos_entry_info(name, ei, false) != dos::DOS_OK) {
    ok = false;
  } else if (ei.kind == dos::EntryKind::Symlink) {
    ok = remove_file(name) == 0;
  } else {
    std::string here;
    dos::dos_get_full_current_dir(0, here);
    int16_t emptied = -1;
    if (dos::dos_chdir(name) == dos::DOS_OK) {
      emptied = empty_current_dir();
      dos::dos_chdir(here);
    }
    if (emptied == -2) {
      message_box("ユーザーからの中止要求を検出しました", ABORT_DELETE);
      return;
    }
    // A directory that still holds what could not go is not tried: its failure was answered.
    ok = emptied == 0 && dos::dos_rmdir(name) == dos::DOS_OK;
  }
  if (!ok) message_box(REMOVE_FAILED, "");
}

}  // namespace

void remove_tree(std::string_view name_view) {
  const std::string name(name_view);
  SaveArea area = busy_box("ディレクトリを削除中です...");
  if (!area) {
    show_message();
    return;
  }
  if (!remove_host_tree(name)) remove_image_tree(name);
  restore_screen(area.get());
  show_message();
}

int16_t cmd_delete() {
  FileTable& t = file_table();
  if (t.count == 0 || current_entry() == nullptr) {
    beep();
    return 0;
  }
  if (t.marked_count == -2) recount_marks(t);
  const FileEntry& e = *current_entry();
  const bool shift = (session().shift & SHIFT_HELD) != 0;
  const bool dir_mode = e.is_directory() && e.name[0] != '.' && (t.marked_count == 0 || shift);
  const int16_t label = dir_mode ? 14 : 4;
  // What is typed while the command works runs no command afterwards.
  BusyScope busy;
  draw_fkey_label(label, true, PANEL_FKEY_LABELS);
  const int16_t allowed = dir_mode ? settings().network.rmdir : settings().network.delete_;
  if (!remote_policy_refuses(allowed, dos::dos_get_drive())) {
    if (dir_mode) {
      std::string name(e.name_view());
      if (yes_no_box(format_text("ディレクトリ [ %-12.12s ] を削除します", name.c_str()).c_str()) == 0) {
        remove_tree(name);
        read_directory();
      }
    } else if (t.marked_count != 0) {
      delete_marked();
    } else {
      delete_one(e);
    }
  }
  draw_fkey_label(label, false, PANEL_FKEY_LABELS);
  show_message();
  return 0;
}

}  // namespace qv
