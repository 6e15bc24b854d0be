/*
 * Extracts a list of archives into one destination by handing the archive library three callbacks,
 * which decide what happens at each member. The entry point resolves the destination once, then
 * runs the archives in order through one shared object until a run reports that the command must
 * stop. Before a member is written, one callback polls for ESC and shows its name; another settles
 * a clash with an existing file, and the third draws a percentage. The clash answer lives in the
 * file-operation state shared with the copy, so it must be reset before the first archive.
 */
#include "extern/unpack_inprocess.h"

#include <cstring>

#include "console/busy.h"
#include "console/keyboard.h"
#include "fileops/copy_engine.h"
#include "fileops/name_field.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_state.h"
#include "platform/archive/extract.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_fs.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/popup.h"

namespace qv {

namespace {

constexpr const char* UNPACK_STOPPED = "解凍（展開）を中止しました";

// A host name spelled for the screen (CP932, '_' for what CP932 lacks).
std::string screen_name(const std::string& utf8) {
  // A name that converts whole is returned at once; the loop below runs only when some character
  // has no CP932 form.
  if (auto s = text::utf8_to_cp932(utf8)) return *s;
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    size_t start = i;
    uint32_t cp = text::decode_utf8(utf8, i);
    // Steps over a byte the decoder did not consume, as the loop would otherwise never end.
    if (i == start) ++i;
    std::string one;
    text::append_utf8(one, cp);
    auto s = text::utf8_to_cp932(one);
    out += s ? *s : "_";
  }
  return out;
}

std::string cut(std::string_view s, size_t width) { return std::string(s.substr(0, sjis::fit(s, width))); }

std::string name12(std::string_view name) {
  std::string s = cut(name, 12);
  s.resize(12, ' ');
  return s;
}

// Strictly later: equal times give false, so the update answer skips a member as old as the
// existing file.
bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The new name for a member whose name is taken: as the copy asks for it.
// The field takes a long host name (it scrolls), or an 8.3 name on a disk image.
archive::ClashAnswer ask_new_name(const std::string& shown, const NameField& field, std::string& new_name) {
  const std::string title = "[ " + name12(shown) + " ]";
  const bool taken = qv::ask_new_name(title, field, shown, [&](std::string_view typed) {
    auto host = text::cp932_to_utf8(typed);
    // A separator or a dot name would lead out of the member's own directory, so the box refuses
    // it.
    if (!host || host->find('/') != std::string::npos || *host == "." || *host == "..")
      return NewNameVerdict::Refuse;
    new_name = *host;
    return NewNameVerdict::Take;
  });
  return taken ? archive::ClashAnswer::Rename : archive::ClashAnswer::Cancel;
}

class Unpacker {
 public:
  explicit Unpacker(const NameField& field) : field_(field) {}

  // false: stop the whole command.
  bool run(const std::string& archive_dos, const std::string& dest_host) {
    std::string archive_host;
    if (dos::dos_host_path(archive_dos, archive_host) != dos::DOS_OK) {
      message_box("ファイルアクセスエラー！", UNPACK_STOPPED);
      return false;
    }
    archive::ExtractHooks hooks;
    hooks.begin = [this](const archive::ExtractMember& m) { return begin(m); };
    hooks.clash = [this](const archive::ExtractMember& m, const archive::ExistingEntry& e,
                         std::string& name) { return clash(m, e, name); };
    hooks.progress = [this](uint64_t done, uint64_t size) { progress(done, size); };
    archive::ExtractReport report;
    std::string why;
    int r = archive::extract_archive(archive_host, dest_host, hooks, report, why);
    show_message();
    // Tested before the result code, so a stop by ESC gets its own message whatever the extraction
    // returned.
    if (esc_) {
      message_box("ユーザーからの中止要求を検出しました", UNPACK_STOPPED);
      return false;
    }
    if (r < 0) {
      message_box(r == -ENOSPC ? "解凍先ディスクの容量が不足しています" : "書庫を展開できませんでした",
                  cut(screen_name(why.empty() ? archive_host : why), 60).c_str());
      return false;
    }
    // Refused members are only reported, by count and first name; the next archive still runs.
    if (!report.refused.empty()) {
      const std::string first = "展開しなかったファイル " + std::to_string(report.refused.size()) + " 個";
      message_box(first.c_str(), cut(screen_name(report.refused.front()), 60).c_str());
    }
    return !report.cancelled;
  }

 private:
  bool begin(const archive::ExtractMember& m) {
    if (esc_waiting()) {
      esc_ = true;
      return false;
    }
    shown_ = screen_name(m.name);
    show_message();
    show_message(("[ " + name12(shown_) + " ] を解凍（展開）中です").c_str());
    // Makes the new member's first percentage appear even when it equals the last one drawn.
    progress_shown_ = false;
    return true;
  }

  archive::ClashAnswer clash(const archive::ExtractMember& m, const archive::ExistingEntry& e,
                             std::string& new_name) {
    FileOpsState& st = fileops_state();
    const std::string shown = screen_name(m.name);
    int16_t answer;
    // A rename answer fits one file only, so the box returns at the next clash; the other stored
    // answers also hold for later archives. Cancel is not stored.
    if (st.same_name_answer == SAME_NONE || st.same_name_answer == SAME_RENAME) {
      answer = name_clash_box(shown.c_str());
      if (answer != SAME_CANCEL) st.same_name_answer = answer;
    } else {
      answer = st.same_name_answer;
    }
    switch (answer) {
      case SAME_UPDATE:
        return newer(m.mtime, e.mtime) ? archive::ClashAnswer::Overwrite : archive::ClashAnswer::Skip;
      case SAME_RENAME: return ask_new_name(shown, field_, new_name);
      case SAME_OVERWRITE: return archive::ClashAnswer::Overwrite;
      case SAME_SKIP: return archive::ClashAnswer::Skip;
      default: return archive::ClashAnswer::Cancel;
    }
  }

  void progress(uint64_t done, uint64_t size) {
    if (fileops_state().transfer_progress_on != 1 || size < COPY_BUFFER_MAX) return;
    // The 128-bit product cannot overflow, and the minimum caps the result at 100: 1500000 of
    // 4000000 gives 37.
    unsigned pct = static_cast<unsigned>(static_cast<unsigned __int128>(std::min(done, size)) * 100 / size);
    if (progress_shown_ && pct == last_pct_) return;
    progress_shown_ = true;
    last_pct_ = pct;
    show_at_message_row(70, format_text("%3u%% 転送", pct));
  }

  NameField field_;
  std::string shown_;
  bool esc_ = false;
  bool progress_shown_ = false;
  unsigned last_pct_ = 0;
};

}  // namespace

void unpack_in_process(const std::vector<std::string>& archives, const std::string& dest) {
  // The progress reaches the terminal while the members go; keys typed meanwhile run nothing.
  BusyScope busy;
  fileops_state().same_name_answer = SAME_NONE;
  std::string dir = dest;
  sjis::drop_trailing_backslash(dir, 3);
  if (dir.empty()) dir = ".";
  std::string dest_host;
  if (dos::dos_host_path(dir, dest_host) != dos::DOS_OK) {
    message_box("ファイルアクセスエラー！", UNPACK_STOPPED);
  } else {
    // Clearing bit 0x20 folds the letter to upper case: "c:\" gives 'C' - 'A' = 2. Without a drive
    // prefix the current drive counts.
    const int drive = dest.size() >= 2 && dest[1] == ':' ? (dest[0] & ~0x20) - 'A' : dos::dos_get_drive();
    Unpacker u(name_field_for(drive, 14));
    for (const std::string& a : archives) {
      if (!u.run(a, dest_host)) break;
    }
  }
  // Reached after a failure or a stop too, since members may already have been written.
  unmark_all();
  read_directory();
  list_needs_redraw();
}

}  // namespace qv
