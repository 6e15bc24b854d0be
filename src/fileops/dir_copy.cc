// The directory copy of Copy: the cursor directory and its whole tree, each parent made before
// its children and the files of each directory copied when the walk reaches it.
#include <algorithm>
#include <string>
#include <vector>

#include "base/session.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "fileops/copy_engine.h"
#include "fileops/destination.h"
#include "fileops/file_commands.h"
#include "fileops/host_tree.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_entries.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "tree/dir_tree.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

constexpr const char* ABORT_DIR_COPY = "ディレクトリコピーを中止しました";

bool same_directory(const std::string& a, const std::string& b) {
  dos::EntryInfo x, y;
  return dos::dos_entry_info(a, x, true) == dos::DOS_OK && dos::dos_entry_info(b, y, true) == dos::DOS_OK &&
         x.kind == dos::EntryKind::Directory && x.same_entry(y);
}

// Makes (or finds) the directory that copies `source` inside `parent`, under the source's host
// name (its DOS name on a drive that holds 8.3 names only); its DOS path with a trailing '\' goes to `out`.
bool make_target(const std::string& parent, const std::string& source, std::string& out) {
  dos::EntryInfo src;
  if (dos::dos_entry_info(source, src, false) != dos::DOS_OK) return false;
  std::string host_name;
  if (dos::dos_copy_name_for(parent, src, host_name) != dos::DOS_OK) return false;
  dos::EntryInfo there;
  if (dos::dos_find_host_name(parent, host_name, there) != dos::DOS_OK) {
    if (dos::dos_make_dir_host(parent, host_name) != dos::DOS_OK) return false;
    if (dos::dos_find_host_name(parent, host_name, there) != dos::DOS_OK) return false;
  }
  if (there.kind != dos::EntryKind::Directory || there.dos_name.empty()) return false;
  out = parent + there.dos_name + "\\";
  return true;
}

// The copy on a disk image, by the tree lines: each parent made before its children. It ends at
// the first failure or ESC, with its notice shown.
void copy_tree(const std::string& shown, const std::string& dest) {
  const int32_t n = tree_node_count();
  // targets[level]: the copy of the most recent directory of that level.
  std::vector<std::string> targets(static_cast<size_t>(TREE_MAX_LEVEL) + 2);
  fileops_state().copy_abort_flag = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (esc_waiting() || fileops_state().copy_abort_flag == 1) {
      message_box("ユーザーからの中止要求を検出しました", ABORT_COPY_LINE);
      return;
    }
    // A link to a directory is copied as the link with its parent's files, never entered.
    if (tree_line_flags(i) & TREE_LINK) continue;
    std::string rel = tree_rel_path(i);
    sjis::drop_trailing_backslash(rel);
    const int level = tree_line_level(i);
    const std::string parent = level == 0 ? dest : targets[static_cast<size_t>(level - 1)];
    dos::dos_chdir(shown);
    if (parent.empty() || !make_target(parent, rel, targets[static_cast<size_t>(level)])) {
      message_box("ディレクトリの作成に失敗しました", ABORT_DIR_COPY);
      return;
    }
    if (dos::dos_chdir(rel) != dos::DOS_OK) {
      message_box("ファイルアクセスエラー！", ABORT_DIR_COPY);
      return;
    }
    show_message();
    show_message(format_text("[ %-64.64s]", rel.c_str()).c_str());
    if (copy_dir_files(targets[static_cast<size_t>(level)]) != 0) return;
  }
  if (fileops_state().copy_abort_flag == 1)
    message_box("ユーザーからの中止要求を検出しました", ABORT_COPY_LINE);
}

}  // namespace

namespace {

bool image_drive(int drive) {
  const dos::DriveConfig* c = dos::dos_drive_config(drive);
  return c != nullptr && !c->image.empty();
}

// The copy on host drives: walked by directory descriptors, any depth Linux allows.
void copy_host_directory(const std::string& name, const std::string& dest) {
  dos::TreeRoot root;
  dos::HostFd dest_fd;
  int dest_drive = 0;
  if (dos::tree_root(name, root) != dos::DOS_OK || dos::tree_open_dir(dest, dest_fd, dest_drive) != dos::DOS_OK) {
    message_box("ファイルアクセスエラー！", ABORT_DIR_COPY);
    return;
  }
  dos::EntryInfo ei;
  if (dos::tree_stat(root.drive, root.parent.get(), root.name, ei) == dos::DOS_OK && ei.kind == dos::EntryKind::Symlink) {
    // A link under the cursor is copied as the link, never as what it leads to.
    copy_into_dir(name, dest);
    return;
  }
  copy_host_tree(root, dest_fd.get(), name);
}

// The longest DOS path the copy of the built tree would give below `dest`.
size_t longest_target(const std::string& dest) {
  size_t longest = 0;
  for (int32_t i = 0; i <= tree_node_count(); ++i) longest = std::max(longest, tree_rel_path(i).size());
  return dest.size() + longest;
}

}  // namespace

int16_t copy_tree_into(std::string_view name_view, std::string_view dest_view) {
  const std::string name(name_view), dest(dest_view);
  std::string shown;
  dos::dos_get_full_current_dir(0, shown);
  const int shown_drive = dos::dos_get_drive();
  const int drive = (dest[0] & ~0x20) - 'A';
  const bool by_paths = image_drive(shown_drive) || image_drive(drive);
  if (!by_paths) {
    if (make_path(dest) != 0) {
      message_box("ディレクトリの作成に失敗しました", ABORT_DIR_COPY);
      return 0;
    }
    SaveArea area = busy_box("ディレクトリをコピー中です...");
    if (!area) return 0;
    show_message("ディレクトリ検索中・・");
    copy_host_directory(name, dest);
    restore_screen(area.get());
    dos::dos_chdir(shown);
    return 0;
  }
  // A disk image is copied by its DOS paths, through the tree: the whole tree is listed and
  // checked before the destination is made, so a tree that cannot go there leaves nothing.
  SaveArea area = busy_box("ディレクトリをコピー中です...");
  if (!area) return 0;
  show_message("ディレクトリ検索中・・");
  std::string dest_cwd;
  bool remembered = false;
  if (tree_build_subtree(shown_drive + 1, name.c_str()) >= 0) {
    if (tree_gaps().cut != 0 || tree_gaps().unread != 0 || longest_target(dest) > TREE_PATH_MAX) {
      // Part of the tree could not be listed (too deep, too long a path, unreadable), or its copy
      // would not fit the destination's paths: nothing is copied rather than a copy that
      // silently misses directories.
      message_box("ディレクトリが深すぎるか読めないためコピーできません", ABORT_DIR_COPY);
    } else if (make_path(dest) != 0) {
      message_box("ディレクトリの作成に失敗しました", ABORT_DIR_COPY);
    } else {
      remembered = dos::dos_get_full_current_dir(drive + 1, dest_cwd) == dos::DOS_OK;
      copy_tree(shown, dest);
    }
  }
  tree_free();
  restore_screen(area.get());
  dos::dos_chdir(shown);
  if (remembered && drive != shown_drive) dos::dos_chdir(dest_cwd);
  return 0;
}

int16_t copy_directory() {
  TransferScope scope;
  fileops_state().same_name_answer = SAME_NONE;
  const FileEntry* e = current_entry();
  if (e == nullptr || e->name[0] == '.') {
    beep();
    return 0;
  }
  const std::string name(e->name_view());
  std::string shown;
  dos::dos_get_full_current_dir(0, shown);
  const std::string title = format_text("[ %-12.12s ]  以下のディレクトリをコピーします", name.c_str());
  std::string dest = ask_destination(title, "コピー先のパスを入力してください", true);
  if (dest.empty()) return 0;
  normalize_dir_path(dest);
  const int shown_drive = dos::dos_get_drive();
  const int drive = dest_drive(dest);
  if (drive == shown_drive && dest.size() > 2 && dest[2] != '\\') {
    // Relative to the shown directory: made absolute before the copy changes directories.
    std::string abs = shown;
    if (abs.back() != '\\') abs.push_back('\\');
    abs += dest.substr(2);
    dest = abs;
    normalize_dir_path(dest);
  }
  if (remote_policy_refuses(settings().network.copy, drive)) return 0;
  if (is_current_directory(dest.c_str()) == 0 || same_directory(dest, shown)) {
    message_box("コピー先がコピー元と同じです", ABORT_DIR_COPY);
    return 0;
  }
  if (drive_ready_test(drive) != 0) return 0;
  copy_tree_into(name, dest);
  if (destination_in_shown(dest, shown)) {
    read_directory();
    unmark_all();
    list_needs_redraw();
  }
  return 0;
}

}  // namespace qv
