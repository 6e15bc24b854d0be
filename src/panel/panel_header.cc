// The header of the panel: frame, labels and title of the three layouts, page number, disk
// totals, clock, path, the details line of the entry under the cursor and the marked totals.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "console/console.h"
#include "panel/disk_figures.h"
#include "panel/draw_util.h"
#include "panel/panel_draw.h"
#include "panel/panel_format.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/text/sjis.h"
#include "settings/settings.h"

namespace qv {

using namespace panel_draw;

namespace {

constexpr const char TITLE[] = " QV Version 1.23h ";

// Frame geometry of the edition: PC-98 pieces are two columns wide with the right edge at 78 and
// the inner pieces at 12 and 62; DOS/V pieces one column, right edge 79, inner pieces 12 and 63.
int piece_width() { return frame_char_width(); }
int right_edge() { return piece_width() == 2 ? 78 : 79; }
int inner_right() { return piece_width() == 2 ? 62 : 63; }
uint16_t piece(FramePiece p) { return frame_char(p, false); }

// One 80-column frame line: `left` at column 0, `right` at the right edge, `fill` between and
// `inner` (when not 0) at the two inner columns. 0 for left/fill/right writes blanks.
void frame_line(int row, uint16_t left, uint16_t fill, uint16_t right, uint16_t inner) {
  int w = piece_width();
  for (int col = 0; col <= right_edge(); col += w) {
    uint16_t ch = fill;
    if (col == 0) {
      ch = left;
    } else if (col == right_edge()) {
      ch = right;
    } else if (inner && (col == 12 || col == inner_right())) {
      ch = inner;
    }
    if (ch == 0) {
      for (int k = 0; k < w; ++k) {
        goto_xy(static_cast<int16_t>(col + k), static_cast<int16_t>(row));
        put_char(' ');
      }
    } else {
      goto_xy(static_cast<int16_t>(col), static_cast<int16_t>(row));
      put_char(ch);
    }
  }
}

}  // namespace

void layout_panel() { layout_panel(text_screen().last_row, settings().signboard); }

void draw_frame() {
  const PanelView& v = panel_view();
  const Settings& s = settings();
  set_attr(make_attr(s.sbframe));
  const uint16_t h = piece(FramePiece::Horizontal);
  const uint16_t bar = piece(FramePiece::Vertical);
  if (v.layout == 2) {
    if (console_edition() == Edition::Pc98) {
      frame_line(0, 0, 0, 0, 0);
      frame_line(1, 0, 0, 0, 0);
      frame_line(2, h, h, h, 0);
    } else {
      frame_line(0, bar, 0, bar, 0);
      frame_line(1, bar, 0, bar, 0);
      frame_line(2, piece(FramePiece::BottomLeft), h, piece(FramePiece::BottomRight), 0);
    }
  } else {
    bool inner = v.layout == 0;
    frame_line(0, piece(FramePiece::TopLeft), h, piece(FramePiece::TopRight),
               inner ? piece(FramePiece::TopT) : 0);
    frame_line(1, bar, 0, bar, inner ? bar : 0);
    frame_line(2, piece(FramePiece::LeftT), h, piece(FramePiece::RightT),
               inner ? piece(FramePiece::BottomT) : 0);
    frame_line(3, bar, 0, bar, 0);
    frame_line(4, bar, 0, bar, 0);
    frame_line(5, piece(FramePiece::BottomLeft), h, piece(FramePiece::BottomRight), 0);
  }
  set_attr(neutral_attr());

  uint16_t title = make_attr(s.sbtitle);
  int d = header_shift();
  if (v.layout != 2) {
    put_text_at(2, 1, title, "Page");
    put_text_at(14, 1, title, "Total");
    put_text_at(v.layout == 0 ? 31 : 36, 1, title, "Used");
    put_text_at(v.layout == 0 ? 47 : 57, 1, title, "Free");
  }
  put_text_at(2, 3 - d, title, "Path");
  put_text_at(55, 3 - d, title, "Marked");
  put_text_at(2, 4 - d, title, "Info");
  put_text_at(55, 4 - d, title, "Files");
  if (v.layout != 2) put_text_at(20, 0, neutral_attr(), TITLE);
}

// The page field has five columns before the frame piece at column 12. A page count of three
// digits takes the columns up to the "Total" label at 14 instead; when even those are too few
// only the page is shown. A shorter number afterwards gets the frame piece back, so neither a
// digit of an older number nor a hole in the frame stays behind.
void draw_page_number() {
  const PanelView& v = panel_view();
  if (v.layout == 2) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d/%2d", v.page + 1, v.page_count);
  std::string text = buf;
  const uint16_t attr = make_attr(settings().sbinfo);
  if (text.size() > 5) {
    // Three digits and more take the place of the label ("P 100/120", "P1001/1001"), never the
    // frame after it; a count too long even for that leaves the page alone.
    if (text.size() > 9) text = std::to_string(v.page + 1);
    put_text_at(2, 1, make_attr(settings().sbtitle), "P");
    put_text_at(3, 1, attr, std::string(9 - std::min<size_t>(text.size(), 9), ' ') + text);
  } else {
    put_text_at(2, 1, make_attr(settings().sbtitle), "Page ");
    put_text_at(7, 1, attr, padded(text, 5));
  }
  set_attr(make_attr(settings().sbframe));
  goto_xy(12, 1);
  put_char(v.layout == 0 ? piece(FramePiece::Vertical) : ' ');
  if (piece_width() == 1 || v.layout != 0) {
    goto_xy(13, 1);
    put_char(' ');
  }
  set_attr(neutral_attr());
}

void draw_disk_totals(int drive_number) {
  const PanelView& v = panel_view();
  if (v.layout == 2) return;
  DiskFigures f = query_disk_figures(drive_number);
  const uint64_t used = f.used;
  uint16_t attr = make_attr(settings().sbinfo);
  if (v.layout == 0) {
    put_text_at(20, 1, attr, format_fit(f.total, 10));
    put_text_at(36, 1, attr, format_fit(used, 10));
    put_text_at(52, 1, attr, format_fit(f.free, 10));
  } else {
    put_text_at(20, 1, attr, format_thousands_fit(f.total, 13));
    put_text_at(42, 1, attr, format_thousands_fit(used, 13));
    put_text_at(63, 1, attr, format_thousands_fit(f.free, 13));
  }
}

std::string format_clock(const std::tm& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d %02d:%02d", t.tm_year % 100, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min);
  return buf;
}

void draw_clock() {
  const PanelView& v = panel_view();
  if (v.layout == 2) return;
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  if (v.layout == 0) {
    put_text_at(64, 1, make_attr(settings().sbtime), format_clock(t));
  } else {
    put_text_at(62, 0, make_attr(settings().sbtime), format_clock(t));
  }
}

int ms_until_clock_changes() {
  if (panel_view().layout == 2) return -1;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  localtime_r(&ts.tv_sec, &t);
  return (59 - t.tm_sec) * 1000 + static_cast<int>(1000 - ts.tv_nsec / 1'000'000) + 2;
}

void draw_sleep_marker() {
  const PanelView& v = panel_view();
  if (v.layout == 0) {
    put_text_at(64, 1, make_attr(settings().sbtime), "**************");
  } else if (v.layout == 1) {
    // Put the frame back where the clock was.
    set_attr(make_attr(settings().sbframe));
    for (int col = 62; col < 62 + 14; col += piece_width()) {
      goto_xy(static_cast<int16_t>(col), 0);
      put_char(piece(FramePiece::Horizontal));
    }
    set_attr(neutral_attr());
  }
}

std::string shorten_path(std::string_view path) {
  if (path.size() <= 46) return padded(path, 46);
  size_t taken = 0;
  while (taken < 40) taken = sjis::next(path, taken);
  std::string s(path.substr(0, taken));
  s += "... ";
  // Padded to the field, so that nothing of a longer path drawn before stays behind.
  return padded(s, 46);
}

void draw_path(std::string_view dos_path) {
  put_text_at(7, 3 - header_shift(), make_attr(settings().sbpath), shorten_path(dos_path));
}

namespace {
std::string details_text(const FileEntry& e) {
  char name[ENTRY_NAME_SIZE];
  if (e.is_label()) {
    label_display_name(e, name);
  } else {
    std::memcpy(name, e.name, ENTRY_NAME_SIZE);
    name[ENTRY_NAME_SIZE - 1] = '\0';
  }
  std::string line = padded(name, 12);
  line += ' ';
  if (e.is_label()) {
    line += "    <VOL>";
  } else if (e.is_directory()) {
    line += "    <DIR>";
  } else {
    line += format_fit(e.size, 9);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, " %02d-%02d-%02d %02d:%02d", ((e.date >> 9) + 80) % 100,
                (e.date >> 5) & 0x0F, e.date & 0x1F, e.time >> 11, (e.time >> 5) & 0x3F);
  line += buf;
  return line;
}
}  // namespace


namespace {
std::string attribute_letters(const FileEntry& e) {
  std::string s = "- - - -";
  if (!e.is_file()) return s;
  if (e.attr & ATTR_READONLY) s[0] = 'R';
  if (e.attr & ATTR_HIDDEN) s[2] = 'H';
  if (e.attr & ATTR_SYSTEM) s[4] = 'S';
  if (e.attr & ATTR_ARCHIVE) s[6] = 'A';
  return s;
}
}  // namespace

void draw_details_line() {
  int row = 4 - header_shift();
  complete_entries(current_index(), current_index() + 1);
  const FileEntry* e = current_entry();
  const Settings& s = settings();
  if (!e) {
    put_text_at(7, row, make_attr(s.sbinfo), padded(EMPTY_TEXT, 37));
    // No letters for an empty table: the place is blanked.
    put_text_at(46, row, make_attr(s.sbattr), "       ");
    return;
  }
  put_text_at(7, row, make_attr(s.sbinfo), details_text(*e));
  put_text_at(46, row, make_attr(s.sbattr), attribute_letters(*e));
}

void draw_marked_totals() {
  FileTable& t = file_table();
  if (t.marked_count != t.shown_marked) {
    recount_marks(t);
    t.shown_marked = t.marked_count;
  }
  int row = 3 - header_shift();
  uint16_t attr = make_attr(settings().sbinfo);
  put_text_at(62, row, attr, count_field(t.marked_count));
  put_text_at(67, row, attr, size_field(t.marked_size));
}

uint64_t disk_free_bytes(int drive_number) { return query_disk_figures(drive_number).free; }

}  // namespace qv
