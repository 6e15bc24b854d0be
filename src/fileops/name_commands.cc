// Rename (F5, R) and Make directory (SHIFT+F5, K).
#include <cstring>
#include <string>

#include "base/session.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "fileops/copy_engine.h"
#include "fileops/file_commands.h"
#include "fileops/name_field.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/popup.h"

namespace qv {

int16_t cmd_rename() {
  FileTable& t = file_table();
  const FileEntry* e = current_entry();
  if (t.count == 0 || e == nullptr) {
    beep();
    return 0;
  }
  draw_fkey_label(5, true, PANEL_FKEY_LABELS);
  if (!remote_policy_refuses(settings().network.rename, dos::dos_get_drive()) && e->name[0] != '.') {
    const FileEntry entry = *e;
    char old_name[ENTRY_NAME_SIZE];
    if (entry.is_label())
      label_display_name(entry, old_name);
    else
      std::memcpy(old_name, entry.name, sizeof old_name);
    std::string title = format_text("%s [ %-12.12s ] の名称を変更します",
                                    entry.is_directory() ? "ディレクトリ" : "ファイル", old_name);
    // A host drive takes a long name; an image only an 8.3 one, asked again until it is.
    const NameField field = name_field_for(dos::dos_get_drive(), 13);
    char buf[LINE_TEXT_MAX + 1] = {};
    std::memcpy(buf, old_name, strnlen(old_name, sizeof old_name));
    uint16_t answer;
    do {
      answer = input_box(title.c_str(), "新しいファイル名を入力してください", field.width, buf, field.max_bytes);
    } while (answer == KEY_RET && !entry.is_label() && !name_fits(field, buf));
    if (answer == KEY_RET && buf[0] != '\0' && std::strcmp(buf, old_name) != 0) {
      // An unchanged name does nothing: renaming an alias to itself would give the host file
      // its 8.3 alias in place of its long name.
      bool ok;
      if (entry.is_label())
        ok = rename_volume_label(old_name, buf) == 0;
      else if (entry.is_directory())
        ok = rename_directory(entry.name, buf) == 0;
      else
        ok = dos::dos_rename(entry.name, buf) == dos::DOS_OK;
      // A refused rename (the name is taken, not a valid name, no permission) says so.
      if (!ok) message_box("名前を変更できませんでした", "");
      read_directory();
      if (current_index() >= t.count && t.count > 0) locate_index(t.count - 1);
    }
  }
  draw_fkey_label(5, false, PANEL_FKEY_LABELS);
  return 0;
}

int16_t cmd_mkdir() {
  draw_fkey_label(15, true, PANEL_FKEY_LABELS);
  if (!remote_policy_refuses(settings().network.mkdir, dos::dos_get_drive())) {
    const bool many = (session().shift & SHIFT_HELD) != 0;
    const NameField field = name_field_for(dos::dos_get_drive(), many ? 64 : 14);
    char buf[LINE_TEXT_MAX + 1] = {};
    uint16_t answer;
    do {
      answer = input_box("作成するディレクトリ名を入力してください", many ? "[ 複数階層 ]" : "[ １階層 ]",
                         field.width, buf, field.max_bytes);
    } while (answer == KEY_RET && !name_fits(field, buf, many));
    if (answer == KEY_RET) {
      const bool ok = buf[0] != '\0' && (many ? make_path(buf) == 0 : dos::dos_mkdir(buf) == dos::DOS_OK);
      if (ok)
        read_directory();
      else
        message_box("ディレクトリの作成に失敗しました", "");
    }
  }
  draw_fkey_label(15, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
