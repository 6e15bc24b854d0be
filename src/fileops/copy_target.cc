#include "fileops/copy_target.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "base/program_state.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "fileops/copy_engine.h"
#include "fileops/marked_walk.h"
#include "fileops/name_field.h"
#include "panel/panel_format.h"
#include "platform/dos/drives.h"
#include "platform/text/sjis.h"
#include "ui/dialogs.h"
#include "ui/popup.h"
#include "ui/line_input.h"

namespace qv {

namespace {

// Whether the drive of the DOS path `dir` can hold symbolic links: a host directory can, a disk
// image cannot.
bool drive_holds_links(std::string_view dir) {
  if (dir.size() < 2 || dir[1] != ':') return true;
  const dos::DriveConfig* c = dos::dos_drive_config((dir[0] & ~0x20) - 'A');
  return c == nullptr || c->image.empty();
}

std::unique_ptr<Destination>& current_destination() {
  static std::unique_ptr<Destination> d;
  return d;
}
const StateReset reset_destination{forget_destination};

struct CommandSource {
  std::string dos_dir;  // the current directory it was opened for
  dos::SourceDir dir;   // closed where the files go by their paths
};

std::unique_ptr<CommandSource>& current_source() {
  static std::unique_ptr<CommandSource> s;
  return s;
}

// The DOS name space ignores letter case (a-z against A-Z; other bytes are kept).
std::string folded(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// "12,345 2024-01-02 12:34": the size and local modification time of one side of a clash; the
// size scaled (12K) when `short_size`.
std::string size_and_date(const dos::EntryInfo& e, bool short_size) {
  std::tm tm{};
  const time_t t = e.mtime.tv_sec;
  localtime_r(&t, &tm);
  std::string size = short_size ? format_fit(e.size, 6) : format_thousands(e.size);
  while (!size.empty() && size[0] == ' ') size.erase(0, 1);
  return format_text("%s %04d-%02d-%02d %02d:%02d", size.c_str(), tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min);
}


// Asks for the name the copy gets instead; -1 when the user gives up.
int16_t ask_new_name(std::string_view name, CopyTarget& t) {
  const std::string title = format_text("[ %-12.12s ]", std::string(name).c_str());
  // The destination's drive decides: a long host name, or an 8.3 name on an image.
  const int drive = t.dir.size() >= 2 && t.dir[1] == ':' ? (t.dir[0] & ~0x20) - 'A' : dos::dos_get_drive();
  std::string host;
  const bool taken = ask_new_name(title, name_field_for(drive, 14), name, [&](std::string_view typed) {
    if (dos::dos_host_name_for(t.dir, typed, host) != dos::DOS_OK) return NewNameVerdict::Refuse;
    dos::EntryInfo there;
    bool exists = dos::dos_find_host_name(t.dir, host, there) == dos::DOS_OK;
    // Taken in any letter case, or the source itself by its long host name.
    if (!exists && t.dest != nullptr && t.dest->names_kept()) {
      const std::string clash = t.dest->clash_of(host);
      if (!clash.empty()) exists = dos::dos_find_host_name(t.dir, clash, there) == dos::DOS_OK;
    }
    return exists ? NewNameVerdict::Taken : NewNameVerdict::Take;
  });
  if (!taken) return -1;
  t.host_name = host;
  t.exists = false;
  t.existing = dos::EntryInfo{};
  return 0;
}

}  // namespace

std::string clash_facts(const dos::EntryInfo& source, const dos::EntryInfo& existing) {
  for (bool short_size : {false, true}) {
    std::string line = format_text("コピー元 %s  コピー先 %s", size_and_date(source, short_size).c_str(),
                                   size_and_date(existing, short_size).c_str());
    if (line.size() <= 79 || short_size) return line;
  }
  return {};
}

std::string Destination::clash_of(const std::string& host_name) {
  if (!listed) {
    listed = true;
    std::vector<std::string> names;
    const dos::DosStatus read = host.is_open() ? host.names(names) : dos::dos_list_host_names(dos_dir, names);
    if (read == dos::DOS_OK) {
      folded.reserve(names.size() * 2);
      for (std::string& n : names) folded.emplace(qv::folded(n), std::move(n));
    }
  }
  auto it = folded.find(qv::folded(host_name));
  return it == folded.end() ? std::string() : it->second;
}

void Destination::added(const std::string& host_name) {
  if (listed) folded[qv::folded(host_name)] = host_name;
}

Destination& destination(std::string_view dos_dir) {
  std::unique_ptr<Destination>& d = current_destination();
  if (!d || d->dos_dir != dos_dir) {
    d = std::make_unique<Destination>();
    d->dos_dir = std::string(dos_dir);
    d->host.open(dos_dir);  // not a host directory: the copies go by DOS paths
    d->image = !d->host.is_open() && !drive_holds_links(dos_dir);
  }
  return *d;
}

void forget_destination() {
  current_destination().reset();
  current_source().reset();
}

dos::SourceDir* source_dir_for(std::string_view name) {
  if (name.empty()) return nullptr;
  for (size_t i = 0; i < name.size(); i = sjis::next(name, i))
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') return nullptr;
  std::string cwd;
  if (dos::dos_get_full_current_dir(0, cwd) != dos::DOS_OK) return nullptr;
  std::unique_ptr<CommandSource>& s = current_source();
  if (!s || s->dos_dir != cwd) {
    s = std::make_unique<CommandSource>();
    s->dos_dir = cwd;
    s->dir.open(cwd);  // not opened: the files go by their paths
  }
  return s->dir.is_open() ? &s->dir : nullptr;
}

int16_t prepare_target(std::string_view name, std::string_view dir, CopyTarget& t, dos::SourceDir* from) {
  t = CopyTarget{};
  t.dir = std::string(dir);
  t.from = from;
  dos::EntryInfo& source = t.source;
  const dos::DosStatus examined = from != nullptr ? from->entry_info(name, source) : dos::dos_entry_info(name, source, false);
  if (examined != dos::DOS_OK) {
    step_notice(copy_error_text(COPY_ACCESS_ERROR), ABORT_COPY_LINE);
    return -1;
  }
  if (source.kind != dos::EntryKind::File && source.kind != dos::EntryKind::Symlink &&
      source.kind != dos::EntryKind::Directory) {
    // Reading a FIFO would wait for a writer, a device could be endless.
    step_notice(copy_error_text(COPY_SPECIAL_FILE),
                format_text("[ %-12.12s ] はコピーしません", std::string(name).c_str()).c_str());
    return 1;
  }
  if (source.kind == dos::EntryKind::Symlink && !drive_holds_links(t.dir)) {
    // A disk image holds no links: the link is passed over, the files beside it go on.
    step_notice("シンボリックリンクはこのドライブにコピーできません",
                format_text("[ %-12.12s ] はコピーしません", std::string(name).c_str()).c_str());
    return 1;
  }
  t.dest = &destination(t.dir);
  // An image holds 8.3 names only: the copy gets the source's DOS name, spelled as the entry of
  // that name there (found below); a host directory the source's host name.
  const bool named = t.dest->image && !source.dos_name.empty()
                         ? dos::dos_new_host_name(source.dos_name, t.host_name) == dos::DOS_OK
                         : dos::dos_copy_name_for(t.dir, source, t.host_name) == dos::DOS_OK;
  if (!named) {
    step_notice(copy_error_text(COPY_ACCESS_ERROR), ABORT_COPY_LINE);
    return -1;
  }
  if (t.dest->names_kept()) {
    // The names read once for the command tell whether the name (in any letter case) is
    // there; only a clash is examined. Replacing keeps the name that is there.
    std::string there = t.dest->clash_of(t.host_name);
    if (!there.empty()) {
      t.exists = dos::dos_find_host_name(t.dir, there, t.existing) == dos::DOS_OK;
      if (t.exists) t.host_name = there;
    }
  } else {
    t.exists = dos::dos_find_host_name(t.dir, t.host_name, t.existing) == dos::DOS_OK;
  }
  if (!t.exists) return 0;

  FileOpsState& st = fileops_state();
  int16_t answer;
  std::string dir_z(dir);
  if (t.existing.same_entry(source) || is_current_directory(dir_z.c_str()) == 0) {
    answer = SAME_RENAME;
  } else if (st.same_name_answer == SAME_NONE || st.same_name_answer == SAME_RENAME) {
    // Both files' sizes and dates on the message line while the box is open.
    const std::string facts = clash_facts(source, t.existing);
    before_box();
    answer = name_clash_box(std::string(name).c_str(), facts.c_str());
    if (answer != SAME_CANCEL) st.same_name_answer = answer;
  } else {
    answer = st.same_name_answer;
  }
  switch (answer) {
    case SAME_UPDATE:
      // The exact host times: a copy made earlier carries its source's time to the nanosecond.
      return newer(source.mtime, t.existing.mtime) ? 0 : 1;
    case SAME_RENAME:
      before_box();
      return ask_new_name(name, t);
    case SAME_OVERWRITE: return 0;
    case SAME_SKIP: return 1;
    default: return -1;
  }
}

}  // namespace qv
