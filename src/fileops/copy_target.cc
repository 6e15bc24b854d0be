#include "fileops/copy_target.h"

#include <cstring>

#include "console/keyboard.h"
#include "drive/drive.h"
#include "fileops/copy_engine.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"

namespace qv {

namespace {

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Asks for the name the copy gets instead; -1 when the user gives up.
int16_t ask_new_name(std::string_view name, const dos::EntryInfo& source, CopyTarget& t) {
  const std::string title = format_text("[ %-12.12s ]", std::string(name).c_str());
  char buf[20] = {};
  std::memcpy(buf, name.data(), std::min(name.size(), size_t{14}));
  for (;;) {
    if (input_box(title.c_str(), "新しい名前を入力してください", 14, buf) != KEY_RET) return -1;
    std::string_view typed(buf, strnlen(buf, sizeof buf));
    std::string host;
    dos::EntryInfo there;
    bool ok = !typed.empty() && !sjis::iequal(typed, name) &&
              dos::dos_host_name_for(t.dir, typed, host) == dos::DOS_OK;
    bool exists = ok && dos::dos_find_host_name(t.dir, host, there) == dos::DOS_OK;
    // A name that reaches the source itself (its long host name) would copy it onto itself.
    if (ok && exists && there.same_entry(source)) ok = false;
    if (!ok) {
      beep();
      continue;
    }
    t.host_name = host;
    t.exists = exists;
    t.existing = there;
    return 0;
  }
}

}  // namespace

int16_t prepare_target(std::string_view name, std::string_view dir, CopyTarget& t) {
  t = CopyTarget{};
  t.dir = std::string(dir);
  dos::EntryInfo source;
  if (dos::dos_entry_info(name, source, false) != dos::DOS_OK) {
    message_box(copy_error_text(COPY_ACCESS_ERROR), "コピーを中止しました");
    return -1;
  }
  if (source.kind != dos::EntryKind::File && source.kind != dos::EntryKind::Symlink &&
      source.kind != dos::EntryKind::Directory) {
    // Reading a FIFO would wait for a writer, a device could be endless.
    message_box(copy_error_text(COPY_SPECIAL_FILE),
                format_text("[ %-12.12s ] はコピーしません", std::string(name).c_str()).c_str());
    return 1;
  }
  if (dos::dos_copy_name_for(t.dir, source, t.host_name) != dos::DOS_OK) {
    message_box(copy_error_text(COPY_ACCESS_ERROR), "コピーを中止しました");
    return -1;
  }
  t.exists = dos::dos_find_host_name(t.dir, t.host_name, t.existing) == dos::DOS_OK;
  if (!t.exists) return 0;

  FileOpsState& st = fileops_state();
  int16_t answer;
  std::string dir_z(dir);
  if (t.existing.same_entry(source) || is_current_directory(dir_z.c_str()) == 0) {
    answer = SAME_RENAME;
  } else if (st.same_name_answer == SAME_NONE || st.same_name_answer == SAME_RENAME) {
    answer = name_clash_box(std::string(name).c_str());
    if (answer != SAME_CANCEL) st.same_name_answer = answer;
  } else {
    answer = st.same_name_answer;
  }
  switch (answer) {
    case SAME_UPDATE:
      // The exact host times: a copy made earlier carries its source's time to the nanosecond.
      return newer(source.mtime, t.existing.mtime) ? 0 : 1;
    case SAME_RENAME: return ask_new_name(name, source, t);
    case SAME_OVERWRITE: return 0;
    case SAME_SKIP: return 1;
    default: return -1;
  }
}

}  // namespace qv
