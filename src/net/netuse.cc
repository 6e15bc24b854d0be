/*
 * Shows the DOS device redirections in a popup, where the user can walk the list, add or remove a
 * connection, or pick a drive to change to. cmd_netuse reads the list and opens the frame,
 * browse_redirections handles the keys, and the drive number it returns makes cmd_netuse select
 * that drive and read its directory again. Changes to the connections reread the list and set
 * list_redraw, which the browse loop answers by repainting. The position in the list is shared
 * state, since a change of the window's size redraws the popup while a key is being awaited.
 * cmd_owner is a separate command that looks up the user behind a mail directory.
 */
#include "net/netuse.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/program_state.h"
#include "console/console.h"
#include "console/keyboard.h"
#include "console/layers.h"
#include "drive/drive.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/redirect.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/popup.h"

namespace qv {

namespace {

// Carries the typed device, resource and password from connect_dialog to connect_resource, besides
// the list_redraw flag. Only the password is wiped around a connection; the other two stay in
// their buffers.
NetuseState g_state;

// explicit_bzero is used because a compiler may drop a plain memset whose result is not read
// afterwards.
void wipe_password() { ::explicit_bzero(g_state.password, sizeof g_state.password); }

void reset_netuse_state() {
  wipe_password();
  g_state = NetuseState{};
}
const StateReset reset_this{reset_netuse_state};

constexpr KeyCode CTRL_C = 0x03, CTRL_E = 0x05, CTRL_R = 0x12, CTRL_X = 0x18;
constexpr int16_t NETUSE_LABEL = 17;  // SHIFT+F7

int centre() { return (text_screen().last_col + 1) / 2; }

// Where the network list is on the screen and where its bar is: the first entry shown and the
// bar's row among those shown.
struct ListView {
  int top = 0, rows = 0;
  // first + bar is the index of the selected entry. bar stays within 0..rows - 1 and first at or
  // below REDIRECTION_ENTRIES - rows, so the index cannot leave the list.
  int first = 0, bar = 0;
};
// At file scope because both the browse loop and the redraw callback in cmd_netuse change it.
ListView g_view;

void draw_entry(const RedirectionList& list, int index, int col, int row, bool reversed) {
  // 4 + 4 + 32 makes 40 bytes and the terminator, within the 48. The padding overwrites whatever
  // longer entry stood on the row before.
  char line[48];
  std::snprintf(line, sizeof line, "%-4.4s    %-32.32s", list.entries[index].device,
                list.entries[index].network);
  set_attr(make_attr(7, reversed ? ATTR_REVERSE : 0));
  put_text_at(col, row, line);
  set_attr(make_attr(7, 0));
}

// The first test keeps an empty name from being read past its terminator. "F:" is a drive, "LPT1"
// is not.
bool is_drive_device(const char* device) { return device[0] != '\0' && device[1] == ':'; }

// Counts from 1, so 'A' and 'a' give 1 and 'F' gives 6; that leaves 0 free to mean that no drive
// was chosen. The argument must be a letter.
int16_t drive_number_of(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return static_cast<int16_t>(letter - 'A' + 1);
}

void blank_row(int c, int row) {
  set_attr(make_attr(7, 0));
  // Covers columns c - 26 to c + 25, just short of the right edge that connect_dialog gives its
  // frame at c + 26.
  put_text_at(c - 26, row, std::string(52, ' ').c_str());
}

void connect_prompt(int c, int m) {
  blank_row(c, m + 2);
  set_attr(make_attr(settings().dltitle1));
  put_text_at(c - 22, m + 2, "リソースの接続パラメータを入力してください");
  set_attr(make_attr(7, 0));
}

}  // namespace

NetuseState& netuse_state() { return g_state; }

void show_machine_name(int top) {
  std::string name;
  // Without a name the brackets are still drawn, around 16 blanks.
  if (!dos::dos_machine_name(name)) name.clear();
  char text[32];
  std::snprintf(text, sizeof text, "[ %-16.16s ]", name.c_str());
  put_text_at(centre() - 21, top + 1, text);
}

// Returns the number of the drive chosen, counted from 1, or 0 on ESC. Connecting and
// disconnecting happen inside the loop and do not end it.
int16_t browse_redirections(RedirectionList& list, int top, int bottom, int rows) {
  (void)bottom;
  g_view = ListView{top, rows, 0, 0};
  // References, not copies: a redraw during the key wait may move the view, and the loop must go
  // on from the new position.
  int& w = g_view.first;
  int& i = g_view.bar;
  for (;;) {
    // Read again after every key: a change of the window's size moves the list.
    int c = centre();
    top = g_view.top;
    rows = g_view.rows;
    if (g_state.list_redraw) {
      for (int k = 0; k < rows; ++k) draw_entry(list, w + k, c - 20, top + 3 + k, false);
      g_state.list_redraw = 0;
    }
    draw_entry(list, w + i, c - 20, top + 3 + i, true);
    KeyCode key = read_key_single();
    // The size may have changed while the key was awaited, so the values taken before the wait
    // could put the next drawing in the wrong place.
    c = centre();
    top = g_view.top;
    rows = g_view.rows;
    if (key == KEY_ESC) return 0;
    if (key == CTRL_E) key = KEY_UP;
    if (key == CTRL_X) key = KEY_DOWN;
    if (key == CTRL_C || key == KEY_RIGHT) key = KEY_ROLLUP;
    if (key == CTRL_R || key == KEY_LEFT) key = KEY_ROLLDOWN;
    const RedirectionEntry& e = list.entries[w + i];
    if (key == KEY_RET) {
      // RET on a printer or an empty entry does nothing, as there is no drive to change to.
      if (is_drive_device(e.device)) return drive_number_of(e.device[0]);
      continue;
    }
    if (key == KEY_INS) {
      connect_resource(list);
      continue;
    }
    if (key == KEY_DEL) {
      // An entry without a network path has no redirection to cancel.
      if (e.network[0] != '\0') disconnect_device(list, w + i);
      continue;
    }
    if (key == KEY_DOWN || key == KEY_ROLLUP || key == KEY_UP || key == KEY_ROLLDOWN) {
      const bool down = key == KEY_DOWN || key == KEY_ROLLUP;
      // A page is rows single steps, so the bar first runs to the edge and the rest scrolls. With
      // 10 rows and the bar on row 3, page down takes 6 steps to reach row 9 and scrolls 4, moving
      // the selection by 10. Steps beyond either end of the list have no effect.
      const int steps = (key == KEY_DOWN || key == KEY_UP) ? 1 : rows;
      // Takes the bar off the old row; when nothing scrolls, the next pass draws only the new bar.
      draw_entry(list, w + i, c - 20, top + 3 + i, false);
      for (int s = 0; s < steps; ++s) {
        if (down) {
          if (i < rows - 1) {
            ++i;
          } else if (w < REDIRECTION_ENTRIES - rows) {
            ++w;
            g_state.list_redraw = -1;
          }
        } else {
          if (i > 0) {
            --i;
          } else if (w > 0) {
            --w;
            g_state.list_redraw = -1;
          }
        }
      }
      continue;
    }
    const KeyCode upper = upcase_key(key);
    if (upper >= 'A' && upper <= 'Z') {
      // A letter chooses at once, without RET, but only when a listed device starts with it;
      // otherwise it is ignored without a beep.
      for (const RedirectionEntry& r : list.entries) {
        const char first = r.device[0] >= 'a' && r.device[0] <= 'z' ? static_cast<char>(r.device[0] - 32) : r.device[0];
        if (first == static_cast<char>(upper)) return drive_number_of(static_cast<char>(upper));
      }
      continue;
    }
    beep();
  }
}

// Returns KEY_RET only after the final confirmation, with the fields left in g_state for the
// caller; otherwise KEY_ESC, also when no save area could be had. RET moves one step forward, and
// leaving a field any other way goes one step back, or closes the dialog from the first.
uint16_t connect_dialog() {
  SaveArea area = allocate_save_area();
  if (!area) {
    show_no_memory();
    return KEY_ESC;
  }
  save_screen(area.get());
  int c = 0, m = 0;
  uint16_t result = KEY_ESC;
  // 2 is the device, 3 the resource, 4 the password, 5 the question, and 0 ends the loop.
  int step = 2;
  // A field typed already, as its line left it; the password as stars only.
  auto field = [&](int row, int width, const char* text, bool masked) {
    const Settings& s = settings();
    set_attr(make_attr(s.effield.colour, s.effield.attr));
    put_text_at(c - 12, row, std::string(static_cast<size_t>(width), ' ').c_str());
    // A field shows one character fewer than its width: 5 columns hold "LPT1", 17 hold 16 stars.
    const size_t length = ::strnlen(text, static_cast<size_t>(width - 1));
    put_text_at(c - 12, row, masked ? std::string(length, '*').c_str() : std::string(text, length).c_str());
    set_attr(make_attr(7, 0));
  };
  auto question = [&] {
    blank_row(c, m + 2);
    put_text_at(c - 12, m + 2, "よろしいですか？ (Y/N)");
    set_attr(make_attr(7, ATTR_REVERSE));
    put_text_at(c + 12, m + 2, "Y");
    set_attr(make_attr(7, 0));
    goto_xy(static_cast<int16_t>(c + 12), static_cast<int16_t>(m + 2));
  };
  // The dialog for the screen's size now (c and m follow it); drawn again centred at the step it
  // is at, with the fields typed so far, when the window changes its size. The field being typed
  // is drawn by its line.
  auto draw = [&](bool opening) {
    // c and m are captured by reference, so the steps below use the new position after a redraw.
    c = centre();
    m = text_screen().last_row / 2;
    popup_frame(c - 28, m - 2, c + 26, m + 3, opening);
    connect_prompt(c, m);
    if (opening) return;
    put_text_at(c - 25, m - 1, "デバイス名:");
    // A label appears once its step is reached, a text only once its step is passed. At step 4 the
    // device and resource are drawn in full, but of the password only the label.
    if (step > 2) field(m - 1, 5, g_state.device, false);
    if (step >= 3) put_text_at(c - 25, m, "リソース名:");
    if (step > 3) field(m, 37, g_state.resource, false);
    if (step >= 4) put_text_at(c - 25, m + 1, "パスワード:");
    if (step > 4) field(m + 1, 17, g_state.password, true);
    if (step == 5) question();
  };
  draw(true);
  const ScreenLayer layer([&] { draw(false); });
  // The line being typed is drawn again where its field now is.
  auto field_at = [&](int offset) {
    // offset is captured by value because it is a parameter that is gone by the time the line
    // calls this; c and m must be references to give the position of that moment.
    line_input_state().redraw_box = [&c, &m, offset](int& col, int& row) {
      col = c - 12;
      row = m + offset;
    };
  };
  while (step != 0) {
    set_attr(make_attr(7, 0));
    if (step == 2) {
      put_text_at(c - 25, m - 1, "デバイス名:");
      field_at(-1);
      if (line_input(0, 0, c - 12, m - 1, 5, g_state.device) != LINE_INPUT_RET) {
        step = 0;
      } else {
        step = 3;
      }
    } else if (step == 3) {
      put_text_at(c - 25, m, "リソース名:");
      field_at(0);
      if (line_input(0, 0, c - 12, m, 37, g_state.resource) == LINE_INPUT_RET) {
        step = 4;
      } else {
        blank_row(c, m);
        step = 2;
      }
    } else if (step == 4) {
      put_text_at(c - 25, m + 1, "パスワード:");
      uint16_t answer;
      {
        // The scope ends with the password line, so that a return to the resource field shows its
        // text normally.
        MaskedInputScope masked;
        field_at(1);
        answer = line_input(0, 0, c - 12, m + 1, 17, g_state.password);
      }
      if (answer == LINE_INPUT_RET) {
        step = 5;
      } else {
        blank_row(c, m + 1);
        step = 3;
      }
    } else {
      question();
      cursor_on();
      for (;;) {
        const KeyCode key = upcase_key(read_key_single());
        if (key == 'Y' || key == KEY_RET) {
          result = KEY_RET;
          step = 0;
          break;
        }
        if (key == 'N' || key == KEY_ESC) {
          // The question was written over the prompt's row, so the prompt must be put back before
          // the password is asked again.
          connect_prompt(c, m);
          step = 4;
          break;
        }
        beep();
      }
      cursor_off();
    }
  }
  restore_screen(area.get());
  set_attr(make_attr(7, 0));
  return result;
}

void connect_resource(RedirectionList& list) {
  // The password is wiped on every way through: before the dialog, after a cancelled one, and
  // after the redirection call whatever its status.
  wipe_password();
  if (connect_dialog() != KEY_RET) {
    wipe_password();
    return;
  }
  // The colon decides the type: "F:" is redirected as a disk, "LPT1" as a printer.
  const uint8_t type = g_state.device[1] == ':' ? dos::REDIRECT_DISK : dos::REDIRECT_PRINTER;
  const dos::DosStatus status = dos::dos_redirect_device(
      type, g_state.device, g_state.resource,
      std::string_view(g_state.password, ::strnlen(g_state.password, NET_PASSWORD_SIZE)));
  // The password has done its work: it is not kept until the next connection.
  wipe_password();
  if (status == dos::DOS_OK) {
    // Rereads the whole list instead of adding an entry, so that it shows what the system now
    // reports.
    read_redirections(list);
    g_state.list_redraw = -1;
    return;
  }
  message_box("ネットワークエラーです",
              connect_error_text(static_cast<uint16_t>(status), dos::dos_redirect_missing_program()).c_str());
}

void disconnect_device(RedirectionList& list, int index) {
  const RedirectionEntry& e = list.entries[index];
  // drive_number_of counts from 1 and dos_get_drive from 0, hence the + 1: F: is 6 here and 5
  // there. The current drive is refused, since the panel would be left on a drive that no longer
  // exists.
  if (is_drive_device(e.device) && drive_number_of(e.device[0]) == dos::dos_get_drive() + 1) {
    message_box("カレントドライブが削除対象となっています", "デバイスの削除処理を中止しました");
    return;
  }
  char question[64];
  std::snprintf(question, sizeof question, "デバイス [ %-4.4s ] を削除します", e.device);
  if (yes_no_box(question) != 0) return;
  const dos::DosStatus status = dos::dos_cancel_redirection(e.device);
  if (status != dos::DOS_OK) {
    message_box("ネットワークエラーです", cancel_error_text(static_cast<uint16_t>(status)).c_str());
    return;
  }
  // This overwrites the list that e points into, so e must not be used for the old device after
  // it.
  read_redirections(list);
  g_state.list_redraw = -1;
}

int16_t cmd_netuse() {
  SaveArea area = allocate_save_area();
  if (!area) return 0;
  auto list = std::make_unique<RedirectionList>();
  read_redirections(*list);
  draw_fkey_label(NETUSE_LABEL, true, PANEL_FKEY_LABELS);
  save_screen(area.get());
  // The opening draw paints the frame but no entries; the flag makes the browse loop paint them on
  // its first pass.
  g_state.list_redraw = -1;
  int16_t d = 0;
  if (network_check() == -1) {
    message_box("ネットワーク環境ではありません", "");
  } else {
    // The list for the screen's size now; drawn again centred, with the entries shown and the
    // bar where they were, when the window changes its size.
    auto draw = [&](bool opening) {
      const int c = centre();
      const int bottom = text_screen().last_row - 1;
      // With a last row of 24, bottom is 23, top is 9 and 10 rows remain: entries on rows 12 to 21
      // and the key help on 22. On a short screen top stops at 1 and the list gets fewer rows
      // instead.
      const int top = bottom - 14 < 1 ? 1 : bottom - 14;
      const int rows = bottom - top - 4;
      popup_frame(c - 24, top, c + 22, bottom, opening);
      set_attr(add_modifiers(make_attr(settings().dltitle1), ATTR_UNDERLINE));
      put_text_at(c - 21, top + 2, "ﾃﾞﾊﾞｲｽ");
      put_text_at(c - 12, top + 2, "ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名    ");
      set_attr(make_attr(settings().dltitle1));
      show_machine_name(top);
      set_attr(make_attr(7, 0));
      put_text_at(c - 20, bottom - 1, "RET:実行  ESC:中止  ↑↓:カーソル移動");
      if (opening) {
        g_view = ListView{top, rows, 0, 0};
        return;
      }
      draw_fkey_label(NETUSE_LABEL, true, PANEL_FKEY_LABELS);
      // Fewer rows: the bar stays on its entry, the rows above it scroll away.
      const int entry = g_view.first + g_view.bar;
      g_view.top = top;
      g_view.rows = rows;
      if (g_view.bar >= rows) g_view.bar = rows - 1;
      g_view.first = entry - g_view.bar;
      // In a taller window a view near the end of the list would run past it, so first is pulled
      // back. bar is then worked out again from entry, which keeps the same entry selected.
      if (g_view.first > REDIRECTION_ENTRIES - rows) g_view.first = REDIRECTION_ENTRIES - rows;
      g_view.bar = entry - g_view.first;
      for (int k = 0; k < rows; ++k) draw_entry(*list, g_view.first + k, c - 20, top + 3 + k, k == g_view.bar);
      // Every row has just been drawn, bar included, so the browse loop need not repeat it.
      g_state.list_redraw = 0;
    };
    draw(true);
    // Lives only in this block: the redraw callback is gone before the screen underneath is
    // restored.
    const ScreenLayer layer([&] { draw(false); });
    beep();
    d = browse_redirections(*list, g_view.top, text_screen().last_row - 1, g_view.rows);
  }
  restore_screen(area.get());
  list.reset();
  draw_fkey_label(NETUSE_LABEL, false, PANEL_FKEY_LABELS);
  if (d != 0) {
    int16_t count = 0;
    // The drive must be selected before the directory is read.
    select_drive(d, &count);
    unmark_all();
    read_directory();
    const FileTable& table = file_table();
    // Starts the bar below a first entry whose name begins with a dot. The count is tested first,
    // so an empty table is not indexed.
    locate_index(table.count > 0 && table[0].name[0] == '.' ? 1 : 0);
  }
  set_attr(make_attr(7, 0));
  return 0;
}

std::string bindery_object_name(uint32_t) {
  // No NetWare bindery reaches this host: no object has a name.
  return {};
}

// Each condition that does not hold ends the command silently with 0; a message appears only when
// a user name was found.
int16_t cmd_owner() {
  if (network_state().network_kind != 1) return 0;
  std::string dir;
  if (dos::dos_get_full_current_dir(0, dir) != dos::DOS_OK) return 0;
  if (remote_drive_test(-1) != 0) return 0;
  // The length test keeps the pointer inside the string. The colon in the pattern admits only a
  // MAIL directory at the root: "F:\MAIL" matches, "F:\X\MAIL" does not.
  if (dir.size() < 6 || strcasecmp(dir.c_str() + dir.size() - 6, ":\\MAIL") != 0) return 0;
  const FileEntry* e = file_table().count ? current_entry() : nullptr;
  if (!e) return 0;
  unsigned long object = 0;
  // The entry's name is read as a hexadecimal number, so "1A" gives 26; a name that does not start
  // as one is passed over.
  if (std::sscanf(e->name, "%lx", &object) != 1) return 0;
  const std::string user = bindery_object_name(static_cast<uint32_t>(object));
  if (user.empty()) return 0;
  char text[128];
  std::snprintf(text, sizeof text, "ディレクトリ %s のユーザーは %s です", e->name, user.c_str());
  show_message();
  show_message(text);
  return 0;
}

}  // namespace qv
