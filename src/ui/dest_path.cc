#include "ui/dest_path.h"

#include <cstring>
#include <string>

#include "base/services.h"
#include "base/session.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "platform/dos/user_path.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void store(char* buf, int maxlen, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(maxlen));
  std::memset(buf, 0, static_cast<size_t>(maxlen) + 1);
  std::memcpy(buf, text.data(), n);
}

// SHIFT: a drive, then a directory of it from the tree.
int16_t pick_from_tree(std::string_view title, int maxlen, char* buf) {
  std::string t(title);
  int16_t drive = drive_prompt(t.c_str());
  if (drive == 0) return KEY_ESC;
  const auto& picker = services().pick_directory;
  if (!picker) return KEY_ESC;
  SaveArea area = allocate_save_area();
  if (!area) {
    show_no_memory();
    return KEY_ESC;
  }
  save_screen(area.get());
  std::string path = picker(static_cast<char>('A' + drive - 1));
  restore_screen(area.get());
  if (path.empty()) return KEY_ESC;
  // "B:\" stays; "B:\WORK\SUB\" loses its trailing '\'.
  sjis::drop_trailing_backslash(path, 3);
  if (path.size() > static_cast<size_t>(maxlen)) {
    // Cut to the field it would name another directory: refused, not shortened.
    message_box("選択したディレクトリのパスが長すぎます", path.c_str());
    return KEY_ESC;
  }
  store(buf, maxlen, path);
  return KEY_RET;
}

}  // namespace

int16_t ask_dest_path(std::string_view title, std::string_view prompt, int maxlen, char* buf) {
  if (session().shift & SHIFT_HELD) return pick_from_tree(title, maxlen, buf);
  std::string t(title);
  std::string p(prompt);
  for (;;) {
    uint16_t key = history_input_box(t.c_str(), p.c_str(), maxlen, buf, path_history(), 0);
    if (key != KEY_RET) return static_cast<int16_t>(key);
    if (buf[0] == '\0') return KEY_RET;
    if (is_letter(buf[0]) && buf[1] == '\0') {
      buf[1] = ':';
      buf[2] = '\0';
      return KEY_RET;
    }
    if (is_letter(buf[0]) && buf[1] == ':') return KEY_RET;
    // A path without a drive: relative to the current directory, or a host path ("/srv/x",
    // "~/work", "../other"), read as every typed path is, then given on as a DOS path.
    std::string dos_path;
    if (dos::dos_resolve_user_path(buf, false, dos_path) == dos::DOS_OK &&
        dos_path.size() <= static_cast<size_t>(maxlen)) {
      store(buf, maxlen, dos_path);
      return KEY_RET;
    }
    show_message();
    show_message(("パスが見つかりません: " + std::string(buf)).c_str());
    beep();
  }
}

}  // namespace qv
