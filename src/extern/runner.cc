#include "extern/runner.h"

#include <cstdlib>
#include <cstring>

#include "base/program_state.h"
#include "base/services.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "panel/file_table.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/shell.h"
#include "platform/dos/work_file.h"
#include "platform/text/codec.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"

namespace qv {

namespace {

int16_t g_shell_mode = 0;
// The program the user chose to run (the entry under the cursor in eXec): a bare command word
// naming it runs it from the current directory.
std::string g_chosen_program;
const StateReset reset_runner{[] {
  g_shell_mode = 0;
  g_chosen_program.clear();
}};

constexpr const char* EDIT_TITLE = "起動オプションを入力してください";
constexpr const char* SHELL_TITLE = "実行コマンドを入力してください（ >ｺﾏﾝﾄﾞ でマクロ有効）";
constexpr const char* KEY_PROMPT = "準備ができたら何かキーを押してください";
constexpr const char* NOT_STARTED = "コマンドを実行できませんでした　";
constexpr int EDIT_FIELD = 66;
constexpr int LABEL_EXEC = 2;
constexpr int LABEL_SHELL = 16;

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The limits count the bytes of the line, not the marks of the values inserted into it.
size_t shown(std::string_view s) { return dos::dos_shown_size(s); }

// Appends `text` when the line then stays below EXPANDED_LINE_MAX bytes (names and values).
void append_below(std::string& out, std::string_view text) {
  if (shown(out) + shown(text) < EXPANDED_LINE_MAX) out.append(text);
}

// Appends `text` when the line then holds at most EXPANDED_LINE_MAX bytes (copied bytes).
void append_within(std::string& out, std::string_view text) {
  if (shown(out) + shown(text) <= EXPANDED_LINE_MAX) out.append(text);
}

// A name from the panel, inserted as data: one word of the line, never shell syntax or an
// option.
std::string name_data(std::string_view name) { return dos::dos_data(name, true); }

int marked_count_now() {
  FileTable& t = file_table();
  if (t.marked_count < 0) recount_marks(t);
  return t.marked_count;
}

// The $T list: the marked names in panel order, each followed by a space, while the line stays
// below TARGET_LIST_LIMIT bytes; with nothing marked, the name under the cursor (a directory
// as NAME\*.*).
void append_targets(std::string& out) {
  FileTable& t = file_table();
  if (marked_count_now() != 0) {
    for (uint16_t i = 0; i < t.count; ++i) {
      const FileEntry& e = t[i];
      if (!e.mark) continue;
      std::string_view name = e.name_view();
      if (shown(out) + name.size() + 1 >= TARGET_LIST_LIMIT) break;
      out.append(name_data(name));
      out.push_back(' ');
    }
    return;
  }
  if (const FileEntry* e = current_entry()) {
    std::string target = name_data(e->name_view());
    if (e->is_directory()) target += "\\*.*";
    append_below(out, target);
  }
}

// The value of an environment variable in the program's text encoding.
bool env_value(const std::string& name, std::string& value) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return false;
  if (auto cp = text::utf8_to_cp932(v)) {
    value = *cp;
    return true;
  }
  return false;
}

std::string current_dir_with_separator() {
  std::string dir;
  if (dos::dos_get_full_current_dir(0, dir) != dos::DOS_OK) {
    dir = std::string(1, static_cast<char>('A' + dos::dos_get_drive())) + ":\\";
  }
  if (dir.empty() || dir.back() != '\\' || sjis::is_trail_at(dir, dir.size() - 1)) dir += '\\';
  return dir;
}

// A line that runs a program directly: the text from its first '.' begins with .com, .exe or
// .bat.
bool directly_executable(std::string_view line) {
  size_t dot = sjis::find_char(line, '.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = line.substr(dot);
  if (ext.size() < 4) return false;
  ext = ext.substr(0, 4);
  return sjis::iequal(ext, ".com") || sjis::iequal(ext, ".exe") || sjis::iequal(ext, ".bat");
}

// A line of the $M batch: the text with each '%' outside the inserted values replaced by the
// name (unless keep_percent), then the name; the name goes in as data.
std::string marked_line(std::string_view text, std::string_view name, bool keep_percent) {
  std::string line;
  const std::string data = name_data(name);
  bool in_value = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == dos::DATA_NAME || c == dos::DATA_TEXT) in_value = true;
    if (c == dos::DATA_END) in_value = false;
    const size_t len = in_value || c == dos::DATA_END ? 1 : sjis::char_len(text, i);
    if (len == 1 && c == '%' && !keep_percent && !in_value) {
      line.append(data);
    } else {
      line.append(text.substr(i, len));
    }
    i += len;
  }
  line.append(data);
  return line;
}

// The screen around a program: restores the picture of the file manager on every way out.
class ScreenKeeper {
 public:
  ScreenKeeper() : area_(allocate_save_area()) {
    if (area_) save_screen(area_.get());
  }
  void restore() {
    if (area_) restore_screen(area_.get());
  }

 private:
  SaveArea area_;
};

}  // namespace

int16_t& shell_mode() { return g_shell_mode; }

std::string template_literal(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t len = sjis::char_len(text, i);
    if (len == 1 && (text[i] == '$' || text[i] == '%')) out.push_back('$');
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

Expansion expand_template(std::string_view tmpl) {
  Expansion x;
  std::string& out = x.line;
  size_t i = 0;
  // A NUL ends the template as the terminator of the stored text does.
  if (size_t nul = tmpl.find('\0'); nul != std::string_view::npos) tmpl = tmpl.substr(0, nul);
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    if (c == dos::DATA_NAME || c == dos::DATA_TEXT) {
      // A value the caller inserted as data: copied whole, never read for macros.
      size_t end = tmpl.find(dos::DATA_END, i);
      end = end == std::string_view::npos ? tmpl.size() : end + 1;
      append_below(out, tmpl.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '$') {
      if (i + 1 >= tmpl.size()) break;
      const char m = fold(tmpl[i + 1]);
      i += 2;
      switch (m) {
        case 'C':
        case 'X':
          if (const FileEntry* e = current_entry()) {
            std::string_view name = e->name_view();
            if (m == 'X') {
              size_t dot = sjis::rfind_char(name, '.');
              if (dot != std::string_view::npos) name = name.substr(0, dot);
            }
            append_below(out, name_data(name));
          }
          break;
        case 'D':
          append_within(out, dos::dos_data(std::string(1, static_cast<char>('A' + dos::dos_get_drive())) + ":", false));
          break;
        case 'P':
          append_within(out, dos::dos_data(current_dir_with_separator(), false));
          break;
        case 'T':
          append_targets(out);
          x.run_at_once = true;
          return x;
        case 'M':
          if (marked_count_now() == 0) {
            append_targets(out);
            x.run_at_once = true;
            return x;
          }
          x.batch = true;
          return x;
        case 'K':
          x.no_wait = true;
          break;
        case 'R':
          x.run_at_once = true;
          break;
        case '!':
          x.keep_percent = true;
          break;
        case '$':
          append_within(out, "$");
          break;
        case '%':
          append_within(out, "%");
          break;
        default:
          // Any other character after '$' is dropped with it; a lead byte takes its trail along.
          if (sjis::is_lead(tmpl[i - 1]) && i < tmpl.size()) ++i;
          break;
      }
      continue;
    }
    if (c == '%') {
      if (i + 1 >= tmpl.size()) {
        append_within(out, "%");
        break;
      }
      if (tmpl[i + 1] == '%') {
        append_within(out, "%");
        i += 2;
        continue;
      }
      size_t close = tmpl.find('%', i + 1);
      if (close == std::string_view::npos) {
        // No closing '%': the '%' stands for itself and the character after it is kept.
        append_within(out, "%");
        ++i;
        continue;
      }
      std::string name(tmpl.substr(i + 1, close - i - 1));
      for (char& ch : name) ch = fold(ch);
      std::string value;
      if (env_value(name, value)) append_below(out, dos::dos_data(value, false));
      i = close + 1;
      continue;
    }
    const size_t len = sjis::char_len(tmpl, i);
    append_within(out, tmpl.substr(i, len));
    i += len;
  }
  return x;
}

std::string make_marked_batch(int keep_percent, std::string_view text, dos::WorkFile& file) {
  if (!file.create("_qvbat.bat")) return {};
  FileTable& t = file_table();
  for (uint16_t i = 0; i < t.count; ++i) {
    const FileEntry& e = t[i];
    if (!e.mark) continue;
    if (!file.write(marked_line(text, e.name_view(), keep_percent != 0) + "\r\n")) break;
  }
  if (!file.close()) {
    file.remove();
    return {};
  }
  // A host path, as the interpreter takes it (an existing absolute host path stays one word).
  if (auto cp = text::utf8_to_cp932(file.host_path())) return dos::dos_data(*cp, false);
  file.remove();
  return {};
}

int16_t run_program(int no_wait, std::string_view line) {
  ScreenKeeper keeper;
  TextScreen& ts = text_screen();
  const uint16_t white = make_attr(7, 0);
  // The machine as DOS left it: blank screen, cursor at the top, the system's key line, the
  // STOP/COPY vectors found at start.
  fill_rect(0, 0, ts.last_col, ts.last_row, ' ', white);
  set_attr(white);
  goto_xy(0, 0);
  system_fkey_line(0);
  cursor_on();
  call_service(services().restore_key_handlers);

  hand_over_screen();
  int status = 0;
  dos::DosStatus s = shell_mode() == 1 ? dos::dos_run_shell(status)
                                     : dos::dos_run_command(line, status, {g_chosen_program});
  if (s != dos::DOS_OK) status = -1;

  call_service(services().install_key_handlers);
  break_check(1, 0);
  cursor_off();
  system_fkey_line(1);

  // A line the interpreter could not start (no shell, a refused command word, a directory that
  // can no longer be entered) has printed nothing: say so, and let the user read it.
  const std::string prompt =
      s == dos::DOS_OK ? std::string(KEY_PROMPT) : std::string(NOT_STARTED) + KEY_PROMPT;
  if (no_wait != 1 || s != dos::DOS_OK) {
    // On a terminal the prompt goes under the program's output on the normal screen; without
    // one it is drawn on the bottom row and read from the keyboard.
    if (!wait_key_on_program_screen(prompt)) {
      fill_rect(0, ts.last_row, ts.last_col, ts.last_row, ' ', white);
      set_attr(make_attr(settings().dltitle1));
      goto_xy(0, ts.last_row);
      put_text(prompt);
      beep();
      read_key_single();
      set_attr(white);
    }
  }
  keeper.restore();
  take_screen_back();

  unmark_all();
  read_directory();
  return static_cast<int16_t>(status);
}

int16_t expand_and_run(int mode, std::string_view tmpl) {
  Expansion x = expand_template(tmpl);
  if (x.batch) {
    dos::WorkFile file;
    std::string path = make_marked_batch(x.keep_percent ? 1 : 0, x.line, file);
    // The user is asked for a key afterwards, whatever $K says.
    if (!path.empty()) {
      run_program(0, path);
      file.remove();
      // The work directory may be the one shown: the batch's directory leaves the list.
      read_directory();
    }
    return 0;
  }
  if (x.run_at_once) return run_program(x.no_wait ? 1 : 0, x.line);

  // Offered as the user would type it: the inserted values quoted where they need it.
  const std::string editable = dos::dos_editable_line(x.line);
  char text[EXPANDED_LINE_MAX + 1] = {};
  std::memcpy(text, editable.data(), sjis::fit(editable, EXPANDED_LINE_MAX));
  const int at_start = (mode == 1 && !directly_executable(editable)) ? 1 : 0;
  // Quoted values can make the line longer than its field: it scrolls there and runs whole.
  if (editable.size() > EXPANDED_LINE_MAX) {
    message_box(NOT_STARTED, "コマンドラインが長すぎます");
    return 0;
  }
  if (history_input_box(EDIT_TITLE, "", EDIT_FIELD, text, command_history(), at_start,
                        static_cast<int>(EXPANDED_LINE_MAX)) != 0x0D) {
    return 0;
  }
  return run_program(x.no_wait ? 1 : 0, text);
}

int16_t run_template(const char* text) {
  SaveArea area = allocate_save_area();
  if (!area) return 0;
  save_screen(area.get());
  expand_and_run(0, text != nullptr ? text : "$C ");
  restore_screen(area.get());
  return 0;
}

int16_t cmd_shell() {
  draw_fkey_label(LABEL_SHELL, true, PANEL_FKEY_LABELS);
  SaveArea area = allocate_save_area();
  if (!area) {
    draw_fkey_label(LABEL_SHELL, false, PANEL_FKEY_LABELS);
    return 0;
  }
  save_screen(area.get());
  {
    CmdlineModeScope cmdline;
    char line[EXPANDED_LINE_MAX + 1] = {};
    if (history_input_box(SHELL_TITLE, "", EDIT_FIELD, line, command_history(), 0) == 0x0D) {
      if (line[0] == '\0') {
        shell_mode() = 1;
        run_program(1, line);
        shell_mode() = 0;
      } else if (line[0] == '>') {
        expand_and_run(0, line + 1);
      } else {
        run_program(0, line);
      }
    }
  }
  restore_screen(area.get());
  draw_fkey_label(LABEL_SHELL, false, PANEL_FKEY_LABELS);
  return 0;
}

int16_t cmd_exec() {
  draw_fkey_label(LABEL_EXEC, true, PANEL_FKEY_LABELS);
  SaveArea area = allocate_save_area();
  if (!area) {
    draw_fkey_label(LABEL_EXEC, false, PANEL_FKEY_LABELS);
    return 0;
  }
  save_screen(area.get());
  const FileEntry* e = current_entry();
  g_chosen_program = e ? std::string(e->name_view()) : std::string();
  expand_and_run(1, "$C ");
  g_chosen_program.clear();
  restore_screen(area.get());
  draw_fkey_label(LABEL_EXEC, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
