#include "fileops/copy_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>

#include "base/program_state.h"
#include "console/busy.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "fileops/copy_engine_testing.h"
#include "fileops/copy_target.h"
#include "fileops/marked_walk.h"
#include "panel/panel_format.h"
#include "platform/dos/copy_files.h"
#include "platform/dos/new_file.h"
#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_entries.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

int failing_buffers = 0;

struct FreeBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using CopyBuffer = std::unique_ptr<uint8_t, FreeBuffer>;

// 63,488 bytes, halved down to 1,984 while memory is short.
CopyBuffer allocate_buffer(size_t& size) {
  for (size = COPY_BUFFER_MAX; size >= COPY_BUFFER_MIN; size /= 2) {
    if (failing_buffers > 0) continue;
    if (auto* p = static_cast<uint8_t*>(std::malloc(size))) return CopyBuffer(p);
  }
  if (failing_buffers > 0) --failing_buffers;
  size = 0;
  return nullptr;
}

// The drive (index form) of a DOS path: its letter, else the current drive.
int drive_of(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    char c = static_cast<char>(path[0] & ~0x20);
    if (c >= 'A' && c <= 'Z') return c - 'A';
  }
  return dos::dos_get_drive();
}

void show_progress(uint64_t done, uint64_t length) {
  unsigned pct = length == 0 ? 100
                             : static_cast<unsigned>(static_cast<unsigned __int128>(done) * 100 / length);
  show_at_message_row(70, format_text("%3u%% 転送", pct));
}

// The open files of one copy, closed on every way out. A copy that did not finish takes what it
// wrote with it.
struct CopyFiles {
  dos::DosHandle src = -1;
  dos::DosHandle dst = -1;
  std::string written;  // DOS path of a file being written by path, removed unless kept

  ~CopyFiles() {
    if (dst >= 0) dos::dos_close(dst);
    if (src >= 0) dos::dos_close(src);
    if (!written.empty()) remove_file(written);
  }
};

// Copies the bytes: through the host's in-kernel copy where it can, else through the buffer.
// The in-kernel copy moves up to IN_KERNEL_BUFFERS buffers per call (the data never passes
// through the buffer, and fewer calls keep up with cp); the buffer copy one buffer per block. The
// percentage moves after every block but the rest block. An in-kernel block starts at one buffer
// and doubles while a call takes less than BLOCK_MS / 2; on a slow destination it shrinks to what
// BLOCK_MS moves (at least one buffer), so that the percentage moves with the bytes and the
// screen keeps reaching the terminal.
constexpr size_t IN_KERNEL_BUFFERS = 64;
constexpr int64_t BLOCK_MS = 20;

int64_t steady_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int16_t copy_bytes(CopyFiles& f, uint8_t* buf, size_t size, uint64_t length) {
  const bool progress = fileops_state().transfer_progress_on == 1;
  bool in_kernel = true;
  size_t buffers = 1;  // per in-kernel block: from one, doubled while the blocks go fast
  uint64_t done = 0;
  // A write that moved fewer bytes, or failed, on a full disk is the disk-full notice.
  auto write_result = [] {
    return dos::dos_last_error().status == dos::DOSERR_DISK_FULL ? COPY_DISK_FULL : COPY_ACCESS_ERROR;
  };
  while (done < length) {
    const size_t block = in_kernel ? size * buffers : size;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block, length - done));
    size_t moved = 0;
    dos::dos_fail(dos::DOS_OK, "");
    if (in_kernel) {
      const int64_t started = steady_ms();
      dos::DosStatus s = dos::dos_copy_range(f.src, f.dst, n, moved);
      if (s == dos::DOSERR_NOT_SUPPORTED) {
        in_kernel = false;
        continue;  // nothing was moved: the same bytes through the buffer
      }
      if (s != dos::DOS_OK) return write_result();
      if (moved != n) return write_result();
      const int64_t took = steady_ms() - started;
      if (took > 2 * BLOCK_MS) {
        buffers = std::max<size_t>(1, buffers * BLOCK_MS / static_cast<size_t>(took));
      } else if (took < BLOCK_MS / 2 && buffers < IN_KERNEL_BUFFERS) {
        buffers *= 2;
      }
    } else {
      size_t got = 0;
      if (dos::dos_read(f.src, buf, n, got) != dos::DOS_OK || got != n) return COPY_ACCESS_ERROR;
      if (dos::dos_write(f.dst, buf, n, moved) != dos::DOS_OK) return write_result();
      if (moved != n) return write_result();
    }
    done += n;
    // The rest block after the full ones shows no percentage of its own.
    if (progress && n == block) show_progress(done, length);
  }
  return COPY_OK;
}

// A symbolic link is copied as a link with the same target.
int16_t copy_link(std::string_view src, const CopyTarget& t) {
  std::string target;
  if (dos::dos_read_link(src, target) != dos::DOS_OK) return COPY_ACCESS_ERROR;
  if (!t.exists) {
    return dos::dos_make_link(t.dir, t.host_name, target) == dos::DOS_OK ? COPY_OK : COPY_ACCESS_ERROR;
  }
  for (int tries = 0; tries < 1000; ++tries) {
    std::string tmp = dos::random_temp_name();
    dos::DosStatus s = dos::dos_make_link(t.dir, tmp, target);
    if (s == dos::DOSERR_FILE_EXISTS) continue;
    if (s != dos::DOS_OK) return COPY_ACCESS_ERROR;
    if (dos::dos_rename_host(t.dir + tmp, t.dir, t.host_name, true) == dos::DOS_OK) return COPY_OK;
    dos::dos_delete(t.dir + tmp);
    return COPY_ACCESS_ERROR;
  }
  return COPY_ACCESS_ERROR;
}

// The new file fits only where the old one is: asks whether the old one may go first. True for
// yes; the message line says what a failed copy would mean.
bool agree_to_replace_in_place(const CopyTarget& t) {
  before_box();
  show_message();
  show_message("空き不足: 古いファイルを先に消します。失敗すると古いファイルは残りません");
  const std::string q = format_text("[ %-12.12s ] を消してコピーします", t.existing.dos_name.c_str());
  const bool yes = yes_no_box(q.c_str()) == 0;
  show_message();
  return yes;
}

int16_t written_result(dos::DosStatus st) {
  return st == dos::DOSERR_DISK_FULL ? COPY_DISK_FULL : COPY_ACCESS_ERROR;
}

}  // namespace

FileOpsState& fileops_state() {
  static FileOpsState state;
  return state;
}

namespace {
int transfer_depth = 0;
}  // namespace

TransferScope::TransferScope() {
  if (transfer_depth++ == 0) forget_destination();
}

TransferScope::~TransferScope() {
  if (--transfer_depth == 0) forget_destination();
}

void reset_fileops_state() { fileops_state() = FileOpsState{}; }

void fail_next_copy_buffers(int count) { failing_buffers = count; }

namespace {
const StateReset reset_copy_engine{[] {
  reset_fileops_state();
  failing_buffers = 0;
}};
}  // namespace

std::string format_text(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return {};
  return std::string(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
}

namespace {

struct ProgressPace {
  std::function<void()> held;
  int64_t drawn_ms = -1;  // the last drawing of a paced walk's progress; -1: none yet
  dos::CriticalErrorHandler outer = nullptr;
  int critical_depth = 0;
};

ProgressPace& pace() {
  static ProgressPace p;
  return p;
}

int draw_then_ask(int drive, uint8_t flags, int code) {
  before_box();
  return pace().outer(drive, flags, code);
}

}  // namespace

namespace {
int held_image_drive = -1;  // the drive of the living HeldImageChanges
}  // namespace

HeldImageChanges::HeldImageChanges(int drive) {
  if (held_image_drive < 0 && dos::dos_hold_image_changes(drive, true) == dos::DOS_OK) held_image_drive = drive;
}

bool HeldImageChanges::finish() {
  if (held_image_drive < 0) return true;
  const int drive = held_image_drive;
  held_image_drive = -1;
  return dos::dos_hold_image_changes(drive, false) == dos::DOS_OK;
}

void before_box() {
  if (held_image_drive >= 0) {
    dos::dos_hold_image_changes(held_image_drive, false);
    dos::dos_hold_image_changes(held_image_drive, true);
  }
  draw_held_progress();
}

void hold_progress_drawing(std::function<void()> draw) { pace().held = std::move(draw); }

bool draw_held_progress() {
  if (!pace().held) return false;
  std::function<void()> draw = std::move(pace().held);
  pace().held = nullptr;
  draw();
  return true;
}

void start_progress_pace() { pace().drawn_ms = -1; }

void progress_drawn() { pace().drawn_ms = steady_ms(); }

bool progress_drawing_due() {
  // Half the showing interval: what the terminal is shown is never older than that.
  return pace().drawn_ms < 0 || steady_ms() - pace().drawn_ms >= BUSY_PRESENT_EVERY_MS / 2;
}

void step_notice(const char* line1, const char* line2) {
  before_box();
  message_box(line1, line2);
}

bool held_progress_due() { return pace().held && progress_drawing_due(); }

HeldDrawingBeforeCriticalBox::HeldDrawingBeforeCriticalBox() {
  if (pace().critical_depth++ != 0) return;
  pace().outer = dos::set_critical_error_handler(&draw_then_ask);
  // Without a handler an access fails without asking: nothing to draw first.
  if (pace().outer == nullptr) dos::set_critical_error_handler(nullptr);
}

HeldDrawingBeforeCriticalBox::~HeldDrawingBeforeCriticalBox() {
  if (--pace().critical_depth != 0 || pace().outer == nullptr) return;
  dos::set_critical_error_handler(pace().outer);
  pace().outer = nullptr;
}

void show_at_message_row(int col, std::string_view text) {
  // A held drawing is made once the entry has taken a showing interval; until then what the
  // entry shows of its own is held with it.
  if (pace().held && !(held_progress_due() && draw_held_progress())) return;
  set_attr(make_attr(settings().dltitle1));
  goto_xy(static_cast<int16_t>(col), static_cast<int16_t>(text_screen().last_row - 1));
  put_text(text);
  set_attr(make_attr(7, 0));
  busy_tick();
}

bool esc_waiting() { return busy_esc(); }

const char* copy_error_text(int16_t code) {
  switch (code) {
    case COPY_ACCESS_ERROR: return "ファイルアクセスエラー！";
    case COPY_NO_MEMORY: return "作業用メモリが不足しています！";
    case COPY_DISK_FULL: return "コピー先ディスクの容量が不足しています";
    case COPY_NOT_READY: return "ディスクの準備ができていません";
    case COPY_SPECIAL_FILE: return "特殊ファイル (FIFO・デバイス等) はコピーできません";
    default: return "";
  }
}

int16_t copy_to_target(std::string_view src, const CopyTarget& t) {
  const dos::EntryInfo& si = t.source;
  switch (si.kind) {
    case dos::EntryKind::File: break;
    case dos::EntryKind::Symlink: return copy_link(src, t);
    case dos::EntryKind::Directory: return COPY_ACCESS_ERROR;
    default: return COPY_SPECIAL_FILE;
  }
  // Never onto itself, whatever path reached it.
  if (t.exists && t.existing.same_entry(si)) return COPY_ACCESS_ERROR;

  size_t size = 0;
  CopyBuffer buf = allocate_buffer(size);
  if (!buf) return COPY_NO_MEMORY;

  const dos::HostDir* host = t.dest != nullptr && t.dest->host.is_open() ? &t.dest->host : nullptr;
  const int drive = drive_of(t.dir);
  // A directory open by its descriptor is there; a disk image's drive is tested.
  if (host == nullptr && drive_ready_test(drive) != 0) return COPY_NOT_READY;
  const bool replacing_file = t.exists && t.existing.kind == dos::EntryKind::File;
  std::string existing_path;
  if (t.exists) {
    existing_path = t.dir + t.existing.dos_name;
    if (t.existing.kind == dos::EntryKind::Directory) return COPY_ACCESS_ERROR;
    // A read-only file is not replaced, as DOS refuses to open it for writing.
    if (replacing_file && (t.existing.dos_name.empty() || dos::dos_access(existing_path, true) != dos::DOS_OK))
      return COPY_ACCESS_ERROR;
  }

  CopyFiles f;
  dos::EntryInfo open_info;
  const dos::DosStatus opened = t.from != nullptr ? t.from->open_copy_source(si, f.src, open_info)
                                                 : dos::dos_open_copy_source(si, src, f.src, open_info);
  if (opened != dos::DOS_OK) return COPY_ACCESS_ERROR;
  // What was opened is what was examined (not a file put in its place meanwhile).
  if (!open_info.same_entry(si)) return COPY_ACCESS_ERROR;
  const uint64_t length = open_info.size;

  // The free space is asked before a replace and before a large file. A smaller new file that
  // does not fit fails on its write with the same notice, and nothing of it is left.
  constexpr uint64_t FREE_CHECK_FROM = 1u << 20;
  uint64_t free_bytes = UINT64_MAX;
  if (replacing_file || length >= FREE_CHECK_FROM || host == nullptr) {
    dos::DiskFigures fig;
    free_bytes = dos::dos_disk_free(drive + 1, fig) == dos::DOS_OK ? fig.free_bytes() : 0;
    const uint64_t replaced = replacing_file ? t.existing.size : 0;
    if (free_bytes + replaced < length) return COPY_DISK_FULL;
  }
  // The new file fits only in place of the old one: the old one cannot be kept if the copy
  // fails, so that is done only with the user's yes.
  const bool in_place = replacing_file && free_bytes < length;
  if (in_place && !agree_to_replace_in_place(t)) return COPY_KEPT;

  const bool progress = fileops_state().transfer_progress_on == 1;
  if (host != nullptr) {
    // Written unnamed (or under a private temporary name) and put in place when complete.
    dos::NewFileInDir nf;
    if (dos::DosStatus st = dos::dos_start_new_file(*host, nf); st != dos::DOS_OK) return written_result(st);
    if (in_place && host->remove(t.host_name) != dos::DOS_OK) return COPY_ACCESS_ERROR;
    if (dos::dos_adopt_host_fd(nf.fd(), host->drive(), host->host_path(), true, false, f.dst) != dos::DOS_OK)
      return COPY_ACCESS_ERROR;
    if (progress) show_at_message_row(70, "  0% 転送");
    if (int16_t r = copy_bytes(f, buf.get(), size, length); r != COPY_OK) return r;
    dos::dos_set_permissions(f.dst, si.mode);
    dos::dos_set_exact_time(f.dst, open_info.mtime);
    dos::dos_copy_attribute_bits(f.src, f.dst);
    dos::dos_close(f.dst);
    f.dst = -1;
    if (dos::DosStatus st = dos::dos_commit_new_file(*host, nf, t.host_name, t.exists); st != dos::DOS_OK)
      return written_result(st);
    t.dest->added(t.host_name);
    if (progress) show_at_message_row(70, "100% 転送");
    return COPY_OK;
  }

  // A drive without host directories (a disk image): the source's attribute byte goes with the
  // copy whole (read-only, hidden, system, archive).
  uint8_t attr = 0;
  const bool have_attr = dos::dos_handle_attributes(f.src, si.host_name, open_info, attr) == dos::DOS_OK;
  attr &= dos::DOS_ATTR_READONLY | dos::DOS_ATTR_HIDDEN | dos::DOS_ATTR_SYSTEM | dos::DOS_ATTR_ARCHIVE;
  if (!in_place) {
    // Written without a name, and named (over the old file in one step) when complete.
    if (dos::dos_create_unnamed(t.dir, f.dst) != dos::DOS_OK) return COPY_ACCESS_ERROR;
    if (progress) show_at_message_row(70, "  0% 転送");
    if (int16_t r = copy_bytes(f, buf.get(), size, length); r != COPY_OK) return r;
    dos::dos_set_exact_time(f.dst, open_info.mtime);
    if (have_attr) dos::dos_set_handle_attributes(f.dst, attr);
    if (dos::dos_name_new_file(f.dst, t.host_name, t.exists) != dos::DOS_OK) return COPY_ACCESS_ERROR;
    dos::DosStatus closed = dos::dos_close(f.dst);
    f.dst = -1;
    if (closed != dos::DOS_OK) return COPY_ACCESS_ERROR;
    if (t.dest != nullptr) t.dest->added(t.host_name);
    if (progress) show_at_message_row(70, "100% 転送");
    return COPY_OK;
  }

  // In place of the old file, which the user agreed to lose.
  if (dos::dos_create(existing_path, 0, f.dst) != dos::DOS_OK) return COPY_ACCESS_ERROR;
  f.written = existing_path;
  if (progress) show_at_message_row(70, "  0% 転送");
  if (int16_t r = copy_bytes(f, buf.get(), size, length); r != COPY_OK) return r;

  dos::dos_set_permissions(f.dst, si.mode);
  dos::dos_set_exact_time(f.dst, open_info.mtime);
  dos::DosStatus closed = dos::dos_close(f.dst);
  f.dst = -1;
  // A write error the host reports only at close (a full disk on NFS) fails the copy too.
  if (closed != dos::DOS_OK) return COPY_ACCESS_ERROR;
  if (progress) show_at_message_row(70, "100% 転送");
  if (have_attr) dos::dos_set_attributes(existing_path, attr);
  f.written.clear();
  if (t.dest != nullptr) t.dest->added(t.host_name);
  return COPY_OK;
}

int16_t copy_file(std::string_view src, std::string_view dst) {
  TransferScope scope;
  // Split the destination into its directory and the name.
  size_t cut = dst.size() >= 2 && dst[1] == ':' ? 2 : 0;
  for (size_t i = cut; i < dst.size(); i = sjis::next(dst, i)) {
    if (dst[i] == '\\' || dst[i] == '/') cut = i + 1;
  }
  CopyTarget t;
  t.dir = std::string(dst.substr(0, cut));
  if (t.dir.empty()) t.dir = ".\\";
  if (dos::dos_entry_info(src, t.source, false) != dos::DOS_OK) return COPY_ACCESS_ERROR;
  if (dos::dos_host_name_for(t.dir, dst.substr(cut), t.host_name) != dos::DOS_OK) return COPY_ACCESS_ERROR;
  t.dest = &destination(t.dir);
  t.exists = dos::dos_find_host_name(t.dir, t.host_name, t.existing) == dos::DOS_OK;
  return copy_to_target(src, t);
}

int16_t copy_into_dir(std::string_view name, std::string_view dir) {
  TransferScope scope;
  CopyTarget t;
  // The files of a command's directory are looked up in it by its descriptor.
  if (int16_t r = prepare_target(name, dir, t, source_dir_for(name)); r != 0) return r;
  int16_t r = copy_to_target(name, t);
  if (r == COPY_OK) return 0;
  if (r == COPY_KEPT) return 1;
  step_notice(copy_error_text(r), ABORT_COPY_LINE);
  return -1;
}

int16_t copy_dir_files(std::string_view dir) {
  dos::FindData fd;
  const uint8_t all = 0x3F;
  dos::DosStatus s = dos::dos_find_first("*.*", all, fd);
  for (; s == dos::DOS_OK; s = dos::dos_find_next(fd)) {
    if (esc_waiting()) {
      fileops_state().copy_abort_flag = 1;
      return 0;
    }
    if (fd.attr & dos::DOS_ATTR_LABEL) continue;
    if (fd.attr & dos::DOS_ATTR_DIRECTORY) {
      // A symbolic link to a directory is copied as the link; real directories come from the
      // tree.
      dos::EntryInfo ei;
      if (fd.name[0] == '.' || dos::dos_entry_info(fd.name, ei, false) != dos::DOS_OK ||
          ei.kind != dos::EntryKind::Symlink)
        continue;
    }
    show_at_message_row(68, format_text("%-12.12s", fd.name));
    if (copy_into_dir(fd.name, dir) == -1) return -1;
  }
  return 0;
}

int16_t move_file(std::string_view name, std::string_view dir) {
  TransferScope scope;
  CopyTarget t;
  int16_t r = prepare_target(name, dir, t);
  if (r == 1) return 0;
  if (r != 0) return r;
  int16_t code = COPY_OK;
  if (t.exists && t.existing.kind == dos::EntryKind::Directory) {
    code = COPY_ACCESS_ERROR;
  } else if (t.exists && t.existing.kind == dos::EntryKind::File &&
             (t.existing.dos_name.empty() || dos::dos_access(t.dir + t.existing.dos_name, true) != dos::DOS_OK)) {
    code = COPY_ACCESS_ERROR;  // a read-only file is not replaced
  } else {
    // On one host file system the file changes its directory entry only: no data is copied and
    // no free space is needed.
    dos::DosStatus s = dos::dos_rename_host(name, t.dir, t.host_name, t.exists);
    if (s == dos::DOS_OK) {
      t.dest->added(t.host_name);
      return 0;
    }
    if (s != dos::DOSERR_NOT_SAME_DEVICE) {
      code = COPY_ACCESS_ERROR;
    } else {
      code = copy_to_target(name, t);
      if (code == COPY_KEPT) return 0;  // left where it is
      if (code == COPY_OK) {
        if (remove_file(name) == 0) return 0;
        step_notice("ファイルが削除できませんでした", ABORT_MOVE_LINE);
        return -1;
      }
    }
  }
  step_notice(copy_error_text(code), ABORT_COPY_LINE);
  return -1;
}

int16_t remove_file(std::string_view path) {
  if (dos::dos_delete(path) == dos::DOS_OK) return 0;
  // Only the read-only refusal is lifted: a host that refused or a medium that failed has had
  // its one question already, and asking it again through another try would not change it.
  const dos::DosError why = dos::dos_last_error();
  if (why.status != dos::DOSERR_ACCESS_DENIED || why.host_errno != 0) return -1;
  uint8_t attr = 0;
  if (dos::dos_get_attributes(path, attr) != dos::DOS_OK || (attr & dos::DOS_ATTR_DIRECTORY)) return -1;
  if (dos::dos_set_attributes(path, 0) != dos::DOS_OK) return -1;
  if (dos::dos_delete(path) == dos::DOS_OK) return 0;
  // Not deleted: the file keeps the attributes it had.
  dos::dos_set_attributes(path, attr & ~dos::DOS_ATTR_DIRECTORY);
  return -1;
}

int16_t make_path(std::string_view path) {
  std::string work(path);
  sjis::drop_trailing_backslash(work);
  auto is_dir = [](const std::string& p) {
    dos::EntryInfo ei;
    return dos::dos_entry_info(p, ei, true) == dos::DOS_OK && ei.kind == dos::EntryKind::Directory;
  };
  if (work.empty() || (work.size() == 2 && work[1] == ':')) return 0;
  if (is_dir(work)) return 0;
  std::string built;
  size_t start = 0;
  for (size_t i = 0; i <= work.size();) {
    const bool end = i == work.size();
    if (end || work[i] == '\\') {
      std::string piece = work.substr(start, i - start);
      if (!piece.empty()) {
        built += piece;
        if (!(built.size() == 2 && built[1] == ':')) {
          dos::DosStatus s = dos::dos_mkdir(built);
          if (s != dos::DOS_OK && s != dos::DOSERR_ACCESS_DENIED) return -1;
        }
      }
      if (!end) built.push_back('\\');
      if (end) break;
      start = ++i;
      continue;
    }
    i = sjis::next(work, i);
  }
  // "Access denied" is also what a name taken by a file gives: only a directory counts.
  return is_dir(work) ? 0 : -1;
}

}  // namespace qv
