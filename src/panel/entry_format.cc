// The text of one list line in each display form.
#include <cstdio>
#include <cstring>
#include <string>

#include "panel/panel_format.h"
#include "panel/panel_state.h"

namespace qv {

namespace {

struct DosStamp {
  int year, month, day, hour, minute, second;
};

// DOS counts years from 1980, so 2001 is stored as 21 and (21 + 80) % 100 gives 1, shown as 01.
// Seconds are stored halved: a stored 3 shows as 06.
DosStamp unpack_stamp(uint16_t date, uint16_t time) {
  return {((date >> 9) + 80) % 100, (date >> 5) & 0x0F, date & 0x1F,
          time >> 11,               (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

// "%-12.12s" of the shown name: the dot entries get their descriptions, a label loses its dot.
std::string shown_name(const FileEntry& e) {
  std::string_view name = e.name_view();
  if (e.is_directory() && name == ".") return "このﾃﾞｨﾚｸﾄﾘ";
  if (e.is_directory() && name == "..") return " 親 ﾃﾞｨﾚｸﾄﾘ";
  char label[ENTRY_NAME_SIZE];
  if (e.is_label()) {
    label_display_name(e, label);
    name = label;
  }
  // The view may point into the local label buffer, so the text is copied out before the buffer
  // goes away.
  return std::string(name);
}

// The size column: the size for files, "<DIR>" / "<VOL>" otherwise, 9 columns.
std::string size_field(const FileEntry& e) {
  if (e.is_label()) return "    <VOL>";
  if (e.is_directory()) return "    <DIR>";
  return format_fit(e.size, 9);
}

// printf "%-w.ws" over bytes.
void append_padded(std::string& out, std::string_view text, size_t width) {
  // Cutting first keeps width - text.size() from wrapping below zero.
  text = text.substr(0, width);
  out.append(text);
  out.append(width - text.size(), ' ');
}

}  // namespace

void label_display_name(const FileEntry& e, char out[ENTRY_NAME_SIZE]) {
  size_t j = 0;
  for (size_t i = 0; i < ENTRY_NAME_SIZE && e.name[i]; ++i) {
    if (e.name[i] != '.') out[j++] = e.name[i];
  }
  out[j] = '\0';
}

// All forms start from 12 columns of name, a blank and 9 of size, 22 in all. Form 1 adds a short
// stamp and ends at 37. The long form ends at 77 with either title width: 22 + 2 + 53, or 22 + 25
// + 30 with stamp and attributes.
std::string format_entry(const FileEntry& e) {
  const PanelSwitches& w = panel_state().switches;
  const PanelView& v = panel_view();
  std::string line;
  line.reserve(80);
  append_padded(line, shown_name(e), 12);
  line += ' ';
  line += size_field(e);
  if (v.form == 3) {
    line.resize(12);  // form 5: the name only
    return line;
  }
  if (v.form == 2) return line;
  char buf[64];
  DosStamp d = unpack_stamp(e.date, e.time);
  if (v.form == 1) {
    std::snprintf(buf, sizeof buf, " %02d-%02d-%02d %02d:%02d", d.year, d.month, d.day, d.hour,
                  d.minute);
    line += buf;
    return line;
  }
  std::string title;
  // document_title opens the file, so it runs only for files and only in the long form. An empty
  // title is still padded, which blanks the column.
  if (e.is_file() && w.wptitle == 1) title = document_title(e.name_view());
  if (w.wpttlext == 1) {
    line += "  ";
    append_padded(line, title, 53);
    return line;
  }
  auto bit = [&e](uint16_t mask, char c) { return (e.attr & mask) ? c : '-'; };
  std::snprintf(buf, sizeof buf, " %02d-%02d-%02d %02d:%02d:%02d %c%c%c%c  ", d.year, d.month,
                d.day, d.hour, d.minute, d.second, bit(ATTR_READONLY, 'R'), bit(ATTR_HIDDEN, 'H'),
                bit(ATTR_SYSTEM, 'S'), bit(ATTR_ARCHIVE, 'A'));
  line += buf;
  append_padded(line, title, 30);
  return line;
}

// Pages count from 0: with 20 entries per page, page 2 and i 3 give entry 43. The index is not
// checked, so the caller keeps it below count.
std::string format_entry(int page, int i) {
  const PanelView& v = panel_view();
  return format_entry(file_table()[v.per_page_now() * page + i]);
}

}  // namespace qv
