#include "screens/disk_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/session.h"
#include "console/console.h"
#include "console/layers.h"
#include "console/keyboard.h"
#include "drive/drive.h"
#include "panel/panel_format.h"
#include "platform/dos/disk.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/popup.h"

namespace qv {

namespace {

constexpr int16_t INFO_LABEL = 12;  // Shift+F2

// printf "%-w.ws" over Shift-JIS bytes: cut to w bytes (never inside a character), padded.
std::string left_field(std::string_view text, size_t width) {
  // Relies on fit returning at most width, or the subtraction in the padding would wrap. A
  // double-byte character straddling the limit is dropped whole and its first column padded:
  // "ABC漢" in 4 bytes gives "ABC" and one blank.
  std::string out(text.substr(0, sjis::fit(text, width)));
  out.append(width - out.size(), ' ');
  return out;
}

int centre() { return (text_screen().last_col + 1) / 2; }

}  // namespace

const char* drive_status(int index) {
  static char buffer[20];
  const char* text;
  bool remote = false;
  const int number = index + 1;
  // The range test comes first so that an index outside 0..25 never reaches DOS or the drivename
  // table.
  if (index < 0 || index >= 26 || dos::dos_ioctl_remote(number, remote) != dos::DOS_OK) {
    text = "----------------";
  } else if (remote) {
    // Tested before the configured name, so a network drive shows as remote even when it has one.
    text = "REMOTE/NETWORK";
  } else if (settings().drivename[index][0] != '\0') {
    text = settings().drivename[index];
  } else if (removable_drive_test(number) == 0) {
    text = "LOCAL (交換可能)";
  } else {
    text = "LOCAL";
  }
  // The length is bounded by the size of a name field, so a name that fills its field without a
  // NUL is not read past its end.
  std::string_view t(text, strnlen(text, DRIVE_NAME_SIZE));
  // At most 16 bytes are kept, which with the NUL fits the 20-byte buffer. A 17-byte name ending
  // in a double-byte character comes out as 15 bytes.
  t = t.substr(0, sjis::fit(t, 16));
  std::memcpy(buffer, t.data(), t.size());
  buffer[t.size()] = '\0';
  return buffer;
}

void show_drive_map() {
  const int drives = std::clamp<int>(session().drive_count, 1, 26);
  int first = 0;
  // One page of the map from drive `first`, in the box of the screen's size now.
  auto draw = [&](bool opening) {
    const TextScreen& s = text_screen();
    const int c = centre();
    const int bottom = s.last_row - 1;
    // Thirteen rows of two columns need 17 screen rows; a shorter screen shows the letters in
    // pages of as many rows as fit, each page waiting for a key.
    const int top = std::max(0, bottom - 16);
    const int rows = std::min(13, bottom - top - 3);
    const uint16_t title = make_attr(settings().dltitle1);
    const uint16_t body = make_attr(settings().dltitle2);
    if (opening) {
      popup_frame(c - 24, top, c + 22, bottom);
    } else {
      popup_frame(c - 24, top, c + 22, bottom, false);
    }
    char line[64];
    std::snprintf(line, sizeof line, "[Drive Connect Map]  Last Drive ( %c: )", 'A' + drives - 1);
    put_text_at(c - 21, top + 1, title, line);
    put_text_at(c - 12, bottom - 1, title, "何かキーを押してください");
    for (int i = 0; i < rows; ++i) {
      for (int half = 0; half < 2; ++half) {
        const int index = first + half * rows + i;
        if (index >= 26) continue;
        std::string entry(1, static_cast<char>('A' + index));
        entry += ": ";
        entry += left_field(drive_status(index), 16);
        put_text_at(half == 0 ? c - 21 : c, top + 2 + i, body, entry);
      }
    }
    set_attr(make_attr(7, 0));
    return rows * 2;
  };
  // The window changes its size: the map is drawn again, centred, from the same drive.
  const ScreenLayer layer([&] { draw(false); });
  while (first < 26) {
    const int per_page = draw(true);
    beep();
    read_key_single();
    first += per_page;
  }
}

DiskInfoFigures disk_info_figures(uint64_t total_clusters, uint64_t free_clusters,
                                  uint64_t used_clusters, uint32_t sectors_per_cluster,
                                  uint32_t bytes_per_sector) {
  DiskInfoFigures f;
  // One factor is widened before multiplying, so neither this product nor the ones below are cut
  // to 32 bits. For 8 sectors of 512 bytes a cluster is 4096, and 1000 clusters make 4,096,000
  // bytes.
  const uint64_t cluster = uint64_t{sectors_per_cluster} * bytes_per_sector;
  f.total = total_clusters * cluster;
  f.free = free_clusters * cluster;
  f.used = used_clusters * cluster;
  f.sector_size = bytes_per_sector;
  f.cluster_size = cluster;
  return f;
}

void show_disk_information() {
  const int16_t drive = drive_prompt("[ Disk Information ]");
  if (drive == 0 || drive_ready_test(drive - 1) != 0) return;
  DiskFreeSpace space;
  if (disk_free_space(drive, &space) != 0) return;
  const DiskInfoFigures f =
      disk_info_figures(space.total_clusters, space.free_clusters, space.used_clusters,
                        space.sectors_per_cluster, space.bytes_per_sector);

  // The box for the screen's size now; drawn again at once when the window changes its size.
  auto draw = [&](bool opening) {
    const TextScreen& s = text_screen();
    const int c = centre();
    // Eleven rows from the middle of the screen; on a screen too short for that, as low as fits
    // above the function-key row, and on the shortest screens nine rows (without the blank rows).
    const int L = s.last_row;
    const bool blank_rows = L >= 11;
    const int height = blank_rows ? 11 : 9;
    const int top = std::max(0, std::min(L / 2 - 4, L - height));
    const int gap = blank_rows ? 1 : 0;  // rows between the free space and the sizes, and after them
    if (opening) {
      popup_frame(c - 24, top, c + 22, top + height - 1);
    } else {
      popup_frame(c - 24, top, c + 22, top + height - 1, false);
    }
    const uint16_t white = make_attr(7, 0);
    char line[96];
    std::snprintf(line, sizeof line, "ドライブ番号%19.19s%c:", "", 'A' + drive - 1);
    put_text_at(c - 20, top + 1, white, line);
    struct Row {
      int offset;
      const char* label;
      const char* pad;
      uint64_t value;
    };
    const Row rows[] = {
        {2, "全ディスク容量", "      ", f.total},
        {3, "使用中ディスク容量", "  ", f.used},
        {4, "未使用ディスク容量", "  ", f.free},
        {5 + gap, "セクタサイズ", "        ", f.sector_size},
        {6 + gap, "クラスタサイズ", "      ", f.cluster_size},
    };
    for (const Row& r : rows) {
      std::string text = r.label;
      text += r.pad;
      text += format_thousands_fit(r.value, 13);
      text += " バイト";
      put_text_at(c - 20, top + r.offset, white, text);
    }
    put_text_at(c - 12, top + 7 + 2 * gap, make_attr(settings().dltitle1), "何かキーを押してください");
    set_attr(white);
  };
  draw(true);
  const ScreenLayer layer([&] { draw(false); });
  read_key_single();
}

int16_t cmd_info() {
  SaveArea area = allocate_save_area();
  if (!area) {
    show_no_memory();
    return 0;
  }
  // The active label is drawn before the screen is saved, so the saved copy contains it. That is
  // why the normal label has to be drawn after restore_screen and not before.
  draw_fkey_label(INFO_LABEL, true, PANEL_FKEY_LABELS);
  save_screen(area.get());
  const SessionState& ss = session();
  if ((ss.shift & SHIFT_HELD) != 0 && upcase_key(ss.last_key) == 'I') {
    show_drive_map();
  } else {
    show_disk_information();
  }
  restore_screen(area.get());
  draw_fkey_label(INFO_LABEL, false, PANEL_FKEY_LABELS);
  return 0;
}

}  // namespace qv
