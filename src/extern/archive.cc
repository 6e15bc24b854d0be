#include "extern/archive.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/session.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "extern/runner.h"
#include "extern/unpack_inprocess.h"
#include "fileops/copy_engine.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/shell.h"
#include "platform/dos/work_file.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dest_path.h"
#include "ui/dialogs.h"

namespace qv {

namespace {

constexpr int LABEL_UNPACK = 10;
constexpr int LABEL_PACK = 20;
constexpr int PATH_MAX_TYPED = 64;

constexpr const char* UNPACK_PROMPT = "解凍（展開）先のパスを入力してください";
constexpr const char* UNPACK_MARKED_TITLE = "マークファイルを解凍します";
constexpr const char* UNPACK_STOPPED = "解凍（展開）を中止しました";
constexpr const char* MKDIR_FAILED = "ディレクトリの作成に失敗しました";
constexpr const char* PACK_MARKED_TITLE = "マークファイルを圧縮します";
constexpr const char* PACK_SUBTITLE = "書庫ファイル名を入力してください（パス指定有効）";
constexpr const char* PACK_STOPPED = "圧縮を中止しました";
constexpr const char* PACK_NO_FORMAT = "この拡張子の書庫は作成できません";

constexpr const char* NO_WORK_DIR = "作業ディレクトリがありません";
constexpr const char* WORK_NOT_DIR = "作業ディレクトリがディレクトリではありません";
constexpr const char* WORK_NOT_WRITABLE = "作業ディレクトリに書き込めません";
constexpr const char* WORK_FULL = "作業ディレクトリに空きがありません";
constexpr const char* WORK_FAILED = "作業ファイルが作成できません";

// The settings' fallback for extensions the table does not know, on a DOS machine; the host
// has no such program and reads every other archive with bsdtar.
constexpr const char* FALLBACK_PROGRAM = "bsdtar";

// A template of the settings filled with its arguments: each "%s" takes the next argument (none
// left: nothing), "%%" is '%', every other '%' stays as written. Never a printf format.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  // Arguments are copied in and not scanned again, so a '%' inside a file name stays as it is. For
  // example "lha e -rx %s %s" with FILE.LZH and an empty destination gives "lha e -rx FILE.LZH "
  // with the space kept.
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < tmpl.size();) {
    const size_t len = sjis::char_len(tmpl, i);
    if (len == 1 && tmpl[i] == '%' && i + 1 < tmpl.size()) {
      if (tmpl[i + 1] == 's') {
        if (next != args.end()) out.append(*next++);
        i += 2;
        continue;
      }
      if (tmpl[i + 1] == '%') {
        out.push_back('%');
        i += 2;
        continue;
      }
    }
    out.append(tmpl.substr(i, len));
    i += len;
  }
  return out;
}

// The length is bounded because a completely filled settings field need not hold a NUL.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The unpack table is the built-in one: no settings file replaced it.
bool builtin_unpack_table() {
  static const Settings builtin = builtin_settings();
  // The whole table is compared byte by byte, so one changed entry is enough to switch from the
  // host's archivers to the settings table.
  return std::memcmp(settings().unpack, builtin.unpack, sizeof builtin.unpack) == 0;
}

std::string extension_of(std::string_view name) {
  // Only the part after the last dot counts: SRC.TAR.GZ gives "GZ". A name without a dot and one
  // ending in a dot both give an empty text.
  size_t dot = sjis::rfind_char(name, '.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

bool ext_in(std::string_view ext, std::initializer_list<const char*> list) {
  for (const char* e : list) {
    if (sjis::iequal(ext, e)) return true;
  }
  return false;
}

// A name or path inserted into an archiver's line: data, never syntax or an option. An empty
// destination inserts nothing (the archiver extracts where the line runs).
std::string name_data(std::string_view name) {
  return name.empty() ? std::string() : dos::dos_data(name, true);
}

std::string bsdtar_line(std::string_view name, std::string_view dest) {
  std::string line = std::string(FALLBACK_PROGRAM) + " -xf " + name_data(name);
  if (!dest.empty()) line += " -C " + name_data(dest);
  return line;
}

// The host's own archivers for the built-in table.
std::string host_unpack_line(std::string_view name, std::string_view dest) {
  const std::string ext = extension_of(name);
  const std::string n = name_data(name), d = name_data(dest);
  if (ext_in(ext, {"lzh", "lzs", "lha"})) return d.empty() ? "lha -x " + n : "lha -xw=" + d + " " + n;
  if (ext_in(ext, {"zip"})) return d.empty() ? "unzip " + n : "unzip " + n + " -d " + d;
  if (ext_in(ext, {"tar", "tgz", "taz", "tbz", "tb2", "txz", "tlz", "gz", "bz2", "xz", "z", "lz",
                   "zst"})) {
    return d.empty() ? "tar -xf " + n : "tar -xf " + n + " -C " + d;
  }
  if (ext_in(ext, {"7z"}) && dos::dos_program_on_path("7z")) {
    return d.empty() ? "7z x " + n : "7z x " + n + " -o" + d;
  }
  return bsdtar_line(name, dest);
}

std::string unpack_line_of(std::string_view name, std::string_view dest) {
  if (builtin_unpack_table()) return host_unpack_line(name, dest);
  const std::string ext = extension_of(name);
  if (!ext.empty()) {
    for (const ExtCommand& c : settings().unpack) {
      std::string_view e(c.ext, strnlen(c.ext, EXT_SIZE));
      if (!e.empty() && sjis::iequal(e, ext)) {
        return fill(field(c.command, EXT_COMMAND_SIZE), {name_data(name), name_data(dest)});
      }
    }
  }
  return bsdtar_line(name, dest);
}

// Why the work directory could not take a generated file, for the box that says so.
const char* work_dir_reason(int err) {
  switch (err) {
    case ENOENT: return NO_WORK_DIR;
    case ENOTDIR: return WORK_NOT_DIR;
    case EACCES:
    case EPERM:
    case EROFS: return WORK_NOT_WRITABLE;
    case ENOSPC:
    case EDQUOT: return WORK_FULL;
    default: return WORK_FAILED;
  }
}

int marked_now() {
  FileTable& t = file_table();
  // A negative count means the marks have not been counted, so they are counted here before the
  // value is used.
  if (t.marked_count < 0) recount_marks(t);
  return t.marked_count;
}

// "%-12.12s" of a name.
std::string name12(std::string_view name) {
  std::string s(name.substr(0, sjis::fit(name, 12)));
  // Shorter names are padded to exactly 12 bytes: "A.ZIP" gets seven spaces.
  s.resize(12, ' ');
  return s;
}

int current_drive_index() { return dos::dos_get_drive(); }

// Gives a zero-based drive number, so "b:\X" is 1; a path without a drive letter belongs to the
// current drive.
int drive_index_of(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    char c = path[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c - 'A';
  }
  return current_drive_index();
}

// One run of the unpack: the batch of every marked archive, or the archive given. False when
// the batch could not be written (the box has said why).
bool run_unpack(std::string_view name, std::string_view dest) {
  const FileTable& t = file_table();
  if (builtin_unpack_table()) {
    // No settings name the archivers: the archives are read here.
    std::vector<std::string> archives;
    for (uint16_t i = 0; i < t.count && marked_now() != 0; ++i) {
      if (t[i].mark) archives.emplace_back(t[i].name_view());
    }
    if (archives.empty()) archives.emplace_back(name);
    unpack_in_process(archives, std::string(dest));
    return true;
  }
  if (marked_now() != 0) {
    dos::WorkFile batch;
    if (!batch.create("_qvbat.bat")) {
      message_box(work_dir_reason(batch.error()), UNPACK_STOPPED);
      return false;
    }
    bool ok = true;
    for (uint16_t i = 0; i < t.count && ok; ++i) {
      if (t[i].mark) ok = batch.write(unpack_line(t[i].name_view(), dest) + "\r\n");
    }
    auto path = text::utf8_to_cp932(batch.host_path());
    if (!batch.close() || !ok || !path) {
      message_box(WORK_FULL, UNPACK_STOPPED);
      return false;
    }
    run_template((dos::dos_data(*path, false) + "$R").c_str());
    batch.remove();
    // The work directory may be the one shown.
    read_directory();
    return true;
  }
  run_template((unpack_line_of(name, dest) + "$R").c_str());
  return true;
}

}  // namespace

std::string unpack_line(std::string_view name, std::string_view dest) {
  return unpack_line_of(name, dest);
}

std::string host_pack_command(std::string_view archive, std::string& missing) {
  missing.clear();
  const std::string a = name_data(archive);
  auto ends = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    return archive.size() > n && sjis::iequal(archive.substr(archive.size() - n), suffix);
  };
  auto need = [&](const char* program, std::string line) {
    if (dos::dos_program_on_path(program)) return line;
    missing = program;
    return std::string();
  };
  if (ends(".zip")) return need("zip", "zip -r " + a + " ");
  if (ends(".tar.gz") || ends(".tgz")) return need("tar", "tar -czf " + a + " ");
  if (ends(".tar.bz2") || ends(".tbz")) return need("tar", "tar -cjf " + a + " ");
  if (ends(".tar.xz") || ends(".txz")) return need("tar", "tar -cJf " + a + " ");
  if (ends(".tar")) return need("tar", "tar -cf " + a + " ");
  if (ends(".7z")) return need("7z", "7z a " + a + " ");
  if (ends(".lzh") || ends(".lha")) return need("jlha", "jlha a " + a + " ");
  return {};
}

int16_t cmd_unpack() {
  FileTable& t = file_table();
  if (t.count == 0) return 0;
  draw_fkey_label(LABEL_UNPACK, true, PANEL_FKEY_LABELS);
  const bool marked = marked_now() != 0;
  const FileEntry* e = current_entry();
  std::string title;
  if (!marked) {
    if (e == nullptr || !e->is_file()) {
      beep();
      draw_fkey_label(LABEL_UNPACK, false, PANEL_FKEY_LABELS);
      return 0;
    }
    title = "[ " + name12(e->name_view()) + "  ] を解凍（展開）します";
  } else {
    title = UNPACK_MARKED_TITLE;
  }
  char buf[PATH_MAX_TYPED + 1] = {};
  if (ask_dest_path(title, UNPACK_PROMPT, PATH_MAX_TYPED, buf) == 13) {
    std::string dest = buf;
    bool go = !remote_policy_refuses(settings().network.unpack,
                                     dest.empty() ? current_drive_index() : drive_index_of(dest));
    if (go && !dest.empty()) {
      if (make_path(dest) != 0) {
        message_box(MKDIR_FAILED, UNPACK_STOPPED);
        go = false;
      } else {
        normalize_dir_path(dest);
      }
    }
    if (go && !marked) {
      run_unpack(e->name_view(), dest);
    } else if (go) {
      for (uint16_t i = 0; i < t.count; ++i) {
        if (key_waiting()) {
          if (read_key_single() == 0x1B) break;
        }
        // The first run handles every marked archive and clears the marks.
        if (t[i].mark && !run_unpack(t[i].name_view(), dest)) break;
      }
    }
  }
  draw_fkey_label(LABEL_UNPACK, false, PANEL_FKEY_LABELS);
  return 0;
}

int16_t cmd_pack() {
  FileTable& t = file_table();
  if (t.count == 0) {
    beep();
    return 0;
  }
  const bool marked = marked_now() != 0;
  const FileEntry* e = current_entry();
  // The parent entry (or the directory itself) would be stored as "../..." members, which
  // other unpackers write outside their destination.
  if (!marked && e != nullptr && (e->name_view() == ".." || e->name_view() == ".")) {
    beep();
    return 0;
  }
  draw_fkey_label(LABEL_PACK, true, PANEL_FKEY_LABELS);
  const std::string title =
      marked ? PACK_MARKED_TITLE : " [ " + name12(e ? e->name_view() : "") + " ] を圧縮します";
  char name[PATH_MAX_TYPED + 1] = {};
  for (;;) {
    if (input_box(title.c_str(), PACK_SUBTITLE, PATH_MAX_TYPED, name) != 0x0D) {
      name[0] = '\0';
      break;
    }
    if (name[0] != '\0') break;
  }
  if (name[0] != '\0' && !remote_policy_refuses(settings().network.pack, drive_index_of(name))) {
    const std::string archive = name;
    const std::string pack = field(settings().pack, PACK_SIZE);
    std::string line;
    bool whole_line = false;
    dos::WorkFile response;
    if (!pack.empty()) {
      line = fill(pack, {name_data(archive)}) + " ";
      bool listed = false;
      if (marked && pack.size() >= 3 && sjis::iequal(pack.substr(0, 3), "LHA") &&
          response.create("_qvresp")) {
        // The archiver reads the names itself, as the host spells them; a name the list cannot
        // hold (a line end in it) leaves the names to the command line.
        bool ok = true;
        for (uint16_t i = 0; i < t.count && ok; ++i) {
          if (!t[i].mark) continue;
          std::string host;
          ok = dos::dos_host_path(t[i].name_view(), host) == dos::DOS_OK;
          std::string base = ok ? host.substr(host.rfind('/') + 1) : std::string();
          // A name read as an option by the archiver: given as a path of this directory.
          if (!base.empty() && (base[0] == '-' || base[0] == '@')) base = "./" + base;
          ok = ok && base.find_first_of("\r\n") == std::string::npos && response.write(base + "\n");
        }
        auto path = text::utf8_to_cp932(response.host_path());
        if (response.close() && ok && path) {
          line.push_back('@');
          line += dos::dos_data(*path, false);
          line += " $R$K";
          listed = true;
        } else {
          response.remove();
        }
      }
      if (!listed) line += "$R$K$T";
    } else {
      std::string missing;
      line = host_pack_command(archive, missing);
      if (line.empty()) {
        message_box(missing.empty() ? PACK_NO_FORMAT
                                    : ("圧縮プログラム " + missing + " がありません").c_str(),
                    PACK_STOPPED);
      } else if (marked) {
        // The host's archivers take every marked name on their line (the short $T list of a
        // template would leave the rest out of the archive unsaid).
        for (uint16_t i = 0; i < t.count; ++i) {
          if (t[i].mark) line += name_data(t[i].name_view()) + " ";
        }
        whole_line = true;
      } else {
        line += "$R$K$T";
      }
    }
    if (whole_line) {
      run_program(1, line);
    } else if (!line.empty()) {
      run_template(line.c_str());
      if (response.created()) {
        response.remove();
        read_directory();
      }
    }
  }
  if (marked_now() != 0) {
    unmark_all();
    list_needs_redraw();
  }
  draw_fkey_label(LABEL_PACK, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
