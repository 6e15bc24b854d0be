#include "core/program.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "base/live_state.h"
#include "base/program_state.h"
#include "base/services.h"
#include "base/session.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "core/core_hooks.h"
#include "core/main_loop.h"
#include "drive/drive.h"
#include "panel/file_table.h"
#include "panel/panel_draw.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/user_path.h"
#include "platform/text/codec.h"
#include "settings/settings.h"
#include "ui/critical_error.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

const char* const MSG_TOO_MANY_FILES = "QV:指定されたファイル数が多すぎてメモリが確保できません\n\n";
const char* const MSG_BAD_ROWS = "\n\nQV:画面行数は 11 ～ 45 行の範囲内でなければなりません\n";
const char* const MSG_BAD_COLUMNS = "\n\nQV:画面桁数は 80 ～ 106 桁の範囲内でなければなりません\n";

namespace {

// Start-up messages go to standard output in the locale's charset, never through the screen.
// The locale's charset is all the program takes from the locale, and only here: it is loaded at
// the first message, so that a start without one does not wait for the locale's files.
void print_message(std::string_view cp932) {
  static const bool locale_loaded = std::setlocale(LC_CTYPE, "") != nullptr;
  (void)locale_loaded;
  const std::string text = text::to_locale(cp932);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The geometry check of the start-up. The host must also show the whole emulated screen: a
// terminal too small for it is refused with the message of the dimension that does not fit. A
// screen within the accepted range that is taller than the terminal (a row argument larger than
// the window) is told so with both counts, not with the range it lies inside.
std::string geometry_refusal(const ConsoleHost* terminal) {
  const TextScreen& screen = text_screen();
  if (screen.last_row < 10 || screen.last_row > 44) return MSG_BAD_ROWS;
  if (terminal && terminal->host_rows() > 0 && screen.last_row + 1 > terminal->host_rows()) {
    if (terminal->host_rows() < 11) return MSG_BAD_ROWS;
    char text[128];
    std::snprintf(text, sizeof text, "\n\nQV:画面行数 %d は端末の行数 %d を超えています\n",
                  screen.last_row + 1, terminal->host_rows());
    return text;
  }
  if (screen.last_col < 79 || screen.last_col > 105) return MSG_BAD_COLUMNS;
  if (terminal && terminal->host_cols() > 0 && screen.last_col + 1 > terminal->host_cols())
    return MSG_BAD_COLUMNS;
  return {};
}

// Screen shut-down: no key left waiting, a blank screen, the cursor at the start of row 1 and
// visible, the console as it was found, and on the PC-98 the system's function-key line back.
void stop_screen(ConsoleHost* terminal) {
  while (key_waiting()) read_key_single();
  const TextScreen& screen = text_screen();
  fill_rect(0, 0, screen.last_col, screen.last_row, ' ', make_attr(7, 0));
  goto_xy(0, 1);
  cursor_on();
  screen_stop();
  if (console_edition() == Edition::Pc98) system_fkey_line(0);
  if (terminal) terminal->give_back();
}

// The later part of the shut-down, shared by the end of the loop and the failure exits.
void release_after_screen() {
  call_service(core_hooks().modules_unload);
  if (console_edition() == Edition::Pc98) call_service(core_hooks().power_unload);
  table_free();
}

void start_screen() {
  if (console_edition() == Edition::Pc98) system_fkey_line(2);
  screen_start(session().row_override);
  cursor_off();
  const TextScreen& screen = text_screen();
  fill_rect(0, 0, screen.last_col, screen.last_row, ' ', make_attr(7, 0));
  draw_fkey_set(0, PANEL_FKEY_LABELS);
}

void draw_first_panel() {
  layout_panel();
  draw_frame();
  draw_path(session().start_dir);
  draw_marked_totals();
  draw_disk_totals(0);
  draw_clock();
}

void read_first_directory() {
  read_directory_for_start();
  const FileTable& table = file_table();
  const bool parent_second = table.count >= 2 && std::strcmp(table[1].name, "..") == 0;
  locate_index(parent_second ? 1 : 0);
}

std::string current_host_dir() {
  std::string dos_dir, host_dir;
  if (dos::dos_get_full_current_dir(0, dos_dir) != dos::DOS_OK) return {};
  if (dos::dos_host_path(dos_dir, host_dir) != dos::DOS_OK) return {};
  return host_dir;
}

}  // namespace

std::string apply_argument(std::string_view arg) {
  SessionState& s = session();
  if (arg.empty()) return {};
  if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
    // The decimal value of the leading digits, held at the largest 16-bit value so that a long
    // number is refused as too large instead of wrapping into an accepted one.
    int value = 0;
    for (char c : arg) {
      if (!std::isdigit(static_cast<unsigned char>(c))) break;
      value = value * 10 + (c - '0');
      if (value > INT16_MAX) value = INT16_MAX;
    }
    s.row_override = static_cast<int16_t>(value);
    return {};
  }
  // The shell hands over host text; the DOS side reads Shift-JIS.
  const auto converted = text::is_valid_utf8(arg) ? text::utf8_to_cp932(arg) : std::nullopt;
  const std::string typed = converted ? *converted : std::string(arg);
  std::string dos_path;
  dos::DosStatus st = dos::dos_resolve_user_path(typed, true, dos_path);
  if (st == dos::DOS_OK) st = dos::dos_dir_listable(dos_path);
  if (st == dos::DOS_OK) {
    int16_t count = 0;
    select_drive(std::toupper(static_cast<unsigned char>(dos_path[0])) - 'A' + 1, &count);
    if (dos::dos_chdir(dos_path) == dos::DOS_OK) return {};
  }
  // The program starts where it is, and says why.
  return (st == dos::DOSERR_ACCESS_DENIED ? "読み取りが許可されていません: "
                                           : "ディレクトリが見つかりません: ") + typed;
}

int run_program(int argc, const char* const* argv, ConsoleHost* terminal) {
  reset_session();
  SessionState& s = session();

  // 1. The command line. A start path that leads nowhere is said on the first screen.
  const std::string start_notice = argc > 1 && argv[1] ? apply_argument(argv[1]) : std::string();

  // 2. PC-98: the STOP and COPY keys.
  if (console_edition() == Edition::Pc98) call_service(services().install_key_handlers);

  // 3. Disk errors ask the user.
  install_critical_error_handler();

  // 4. Ctrl-Break checking off for the run.
  s.saved_break = static_cast<uint8_t>(break_check(0, 0));
  break_check(1, 0);

  // 5. Where the user starts.
  std::string start_dir;
  dos::dos_get_full_current_dir(0, start_dir);
  store_session_dir(s.start_dir, start_dir);
  store_session_dir(s.current_dir, start_dir);
  s.start_drive = static_cast<uint16_t>(dos::dos_get_drive() + 1);
  int16_t count = 0;
  select_drive(s.start_drive, &count);
  s.drive_count = static_cast<uint16_t>(count > 26 ? 26 : count);

  // 6. The settings; without a file the built-in values stay. The values that change while the
  // program runs go to their owners.
  load_settings(program_host_path());
  copy_settings_to_owners();

  auto restore_machine_state = [&] {
    break_check(1, s.saved_break);
    if (console_edition() == Edition::Pc98) call_service(services().restore_key_handlers);
  };

  // 7. The file table.
  if (table_alloc() != 0) {
    print_message(MSG_TOO_MANY_FILES);
    restore_machine_state();
    return 1;
  }

  // 8.-10. Network, power extension, extension modules.
  call_service(core_hooks().network_setup);
  if (console_edition() == Edition::Pc98) call_service(core_hooks().power_load);
  call_service(core_hooks().modules_load);

  // 11. The screen. The host terminal is taken first: its size is the machine's text mode.
  std::string error;
  if (terminal && !terminal->take(error)) {
    // The terminal's reason comes from the host, already in the locale's charset.
    print_message("QV:端末を開けません (");
    std::fputs(error.c_str(), stdout);
    print_message(")\n");
    release_after_screen();
    restore_machine_state();
    return 1;
  }
  // A PC-98 screen on a terminal of fewer than 25 lines (80x24 is the usual default) takes the
  // lines the terminal has, as the numeric argument would; a given argument still wins.
  if (console_edition() == Edition::Pc98 && s.row_override == 0 && terminal &&
      terminal->host_rows() >= 11 && terminal->host_rows() < 25)
    s.row_override = static_cast<int16_t>(terminal->host_rows() - 1);
  start_screen();

  // 12. The geometry.
  if (const std::string refusal = geometry_refusal(terminal); !refusal.empty()) {
    stop_screen(terminal);
    print_message(refusal);
    release_after_screen();
    restore_machine_state();
    return 1;
  }

  // 13.-15. The panel, the first directory, the loop.
  draw_first_panel();
  read_first_directory();
  // What keeps an image drive from being used (or written) is said on the first screen too;
  // standard error is hidden behind it.
  const auto& image_notices = dos::dos_image_drive_notices();
  const std::string notice = !start_notice.empty() ? start_notice
                             : image_notices.empty() ? std::string()
                                                     : "QV: " + image_notices.front();
  if (!notice.empty()) {
    refresh_panel(session().current_dir);
    show_message();
    show_message(notice.c_str());
    beep();
  }
  const int16_t answer = main_loop();

  // Shut-down, in reverse order.
  // The way back takes the whole start directory: the session's copy holds 127 bytes, and a
  // host tree can be deeper than that.
  if (answer == LOOP_END && live_state().exit == 1) {
    select_drive(s.start_drive, &count);
    dos::dos_chdir(start_dir);
  }
  const std::string ended_in = current_host_dir();
  release_after_screen();
  break_check(1, s.saved_break);
  stop_screen(terminal);
  if (console_edition() == Edition::Pc98) call_service(services().restore_key_handlers);
  if (!ended_in.empty()) call_service(services().ended_in, ended_in);
  return 0;
}

}  // namespace qv
