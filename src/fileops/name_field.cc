/*
 * Picks the input field for a drive's names and checks typed names against it. The field's
 * names_83 flag carries the drive's rule from the choice to the check, so callers must pass the
 * same field to both the input box and name_fits. The same-name prompt joins the two in a loop
 * around the caller's judge.
 */
#include "fileops/name_field.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos/drives.h"
#include "platform/dos/names.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/popup.h"

namespace qv {

namespace {

// A host drive's field: room for a long name, scrolling beyond.
constexpr int HOST_NAME_FIELD = 40;

}  // namespace

NameField name_field_for(int drive, int dos_width) {
  const dos::DriveConfig* c = dos::dos_drive_config(drive);
  // A drive without a configuration counts as a host drive; names_83 then stays false and
  // name_fits accepts whatever is typed.
  if (c == nullptr || c->image.empty()) return host_name_field(dos_width);
  NameField f;
  f.names_83 = true;
  f.width = dos_width;
  f.max_bytes = LINE_TEXT_MAX;
  return f;
}

NameField host_name_field(int dos_width) {
  NameField f;
  f.width = std::max(dos_width, HOST_NAME_FIELD);
  f.max_bytes = LINE_TEXT_MAX;
  return f;
}

bool name_fits(const NameField& field, std::string_view name, bool path) {
  if (!field.names_83) return true;
  bool ok = true;
  size_t start = 0;
  // Runs one step past the end so the last piece is checked too. Stepping by whole characters
  // keeps a double-byte character's second byte, which can equal '\\', from splitting a name. With
  // `path`, "A:\SUB\LONGFILENAME" gives "A:" (skipped), "SUB" (valid) and "LONGFILENAME"
  // (refused).
  for (size_t i = 0; i <= name.size(); i = i < name.size() ? sjis::next(name, i) : i + 1) {
    if (i < name.size() && !(path && name[i] == '\\')) continue;
    std::string_view piece = name.substr(start, i - start);
    // A path may start with a drive, or hold empty pieces ("A\\B"); each name in it is 8.3.
    const bool drive = path && start == 0 && piece.size() == 2 && piece[1] == ':';
    if (!piece.empty() && !drive && piece != "." && piece != ".." && !dos::is_valid_83(piece)) ok = false;
    start = i + 1;
  }
  if (!ok) {
    message_box("このドライブの名前は 8.3 形式です（名前 8 文字・拡張子 3 文字まで）",
                "短い名前を入力してください");
  }
  return ok;
}

bool ask_new_name(const std::string& title, const NameField& field, std::string_view name,
                  const std::function<NewNameVerdict(std::string_view typed)>& judge) {
  char buf[LINE_TEXT_MAX + 1] = {};
  std::memcpy(buf, name.data(), std::min(name.size(), size_t{LINE_TEXT_MAX}));
  bool told = false;  // the message line says that a typed name is taken
  for (;;) {
    if (input_box(title.c_str(), "新しい名前を入力してください", field.width, buf, field.max_bytes) != KEY_RET)
      return false;
    std::string_view typed(buf, strnlen(buf, sizeof buf));
    if (!name_fits(field, typed)) continue;
    // `judge` never sees an empty name or one differing from `name` only in letter case.
    const NewNameVerdict v = typed.empty() || sjis::iequal(typed, name) ? NewNameVerdict::Refuse : judge(typed);
    if (v == NewNameVerdict::Take) {
      if (told) show_message();
      return true;
    }
    if (v == NewNameVerdict::Taken) {
      show_message();
      show_message("同名のファイルがあります");
      told = true;
    }
    // Reached for Taken and Refuse alike; buf keeps the typed text for the next round.
    beep();
  }
}

}  // namespace qv
