#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "console/console.h"
#include "console/testing.h"
#include "panel/panel_draw.h"
#include "panel/panel_format.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "platform/dos/files.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/test_tree.h"
#include "settings/settings.h"

namespace qv {
namespace {

using console_testing::cell;
using console_testing::row_text;
using panel_testing::PanelFixture;
using panel_testing::Stamp;

constexpr Stamp STAMP{2001, 2, 3, 4, 5, 6};

// C:\WORK with one entry of every kind, listed sorted by name:
//   .  ..  HID.SYS (hidden)  RO.TXT (read-only)  SUB (directory)  DATA.TXT (plain, archive)
class PanelDrawTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make_dir("WORK/SUB");
    make_file("WORK/DATA.TXT", 1234, STAMP);
    make_file("WORK/HID.SYS", 7, STAMP);
    make_file("WORK/RO.TXT", 99, STAMP);
    touch("WORK/SUB", STAMP);
    touch("WORK", STAMP);
    touch("", STAMP);
    panel_state().switches.sort = 1;
  }
  void open_work() {
    start_screen();
    cd("C:\\WORK");
    ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("DATA.TXT", ATTR_ARCHIVE));
    ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("HID.SYS", ATTR_HIDDEN));
    ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("RO.TXT", ATTR_READONLY));
    read_directory();
    ASSERT_EQ((std::vector<std::string>{".", "..", "HID.SYS", "RO.TXT", "SUB", "DATA.TXT"}),
              listed_names());
    draw_panel();
    refresh();
  }
  static uint16_t attr_of(const ColourSlot& slot) { return make_attr(slot); }
};

TEST_F(PanelDrawTest, EveryFormWritesItsLinesAtItsColumns) {
  panel_state().switches.wptitle = 0;
  open_work();
  const int top = 6;
  struct Case {
    int16_t form;
    int entry;
    int col;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, 2, "このﾃﾞｨﾚｸﾄﾘ      <DIR> 01-02-03 04:05:06 ----  "},
      {0, 1, 2, " 親 ﾃﾞｨﾚｸﾄﾘ      <DIR> 01-02-03 04:05:06 ----  "},
      {0, 2, 2, "HID.SYS              7 01-02-03 04:05:06 -H--  "},
      {0, 3, 2, "RO.TXT              99 01-02-03 04:05:06 R---  "},
      {0, 4, 2, "SUB              <DIR> 01-02-03 04:05:06 ----  "},
      {0, 5, 2, "DATA.TXT          1234 01-02-03 04:05:06 ---A  " + std::string(30, ' ')},
      {1, 5, 2, "DATA.TXT          1234 01-02-03 04:05"},
      {2, 5, 2, "DATA.TXT          1234"},
      {3, 5, 2, "DATA.TXT    "},
      {3, 4, 2, "SUB         "},
  };
  for (const Case& c : cases) {
    panel_view().form = c.form;
    panel_view().shown_page = -1;
    refresh();
    EXPECT_EQ(c.text, row_text(top + c.entry, c.col, static_cast<int>(c.text.size())))
        << "form " << c.form << " entry " << c.entry;
    // Nothing of a wider form stays behind a narrower one.
    int end = c.col + static_cast<int>(c.text.size());
    if (c.form > 0 && c.entry != 0) {
      EXPECT_EQ(std::string(80 - end, ' '), row_text(top + c.entry, end, 80 - end));
    }
  }
}

TEST_F(PanelDrawTest, FormOneShowsDocumentTitlesOfFilesWhenAsked) {
  std::string doc(64, 'x');
  doc += "Minutes of the meeting";
  doc += '\0';
  doc.resize(256, 'y');
  make_file("WORK/NOTE.JAW", 0, STAMP, doc);
  panel_state().switches.wptitle = 1;
  start_screen();
  cd("C:\\WORK");
  read_directory();
  auto names = listed_names();
  const int row = 6 + static_cast<int>(std::find(names.begin(), names.end(), "NOTE.JAW") - names.begin());
  ASSERT_LT(row, 6 + static_cast<int>(names.size()));
  draw_panel();
  refresh();
  EXPECT_EQ("Minutes of the meeting" + std::string(8, ' '), row_text(row, 49, 30));
  // Wide titles: after the size.
  panel_state().switches.wpttlext = 1;
  panel_view().shown_page = -1;
  refresh();
  EXPECT_EQ("NOTE.JAW           " + std::to_string(doc.size()) + "  Minutes of the meeting",
            row_text(row, 2, 46));
  // Off: no title.
  panel_state().switches.wptitle = 0;
  panel_view().shown_page = -1;
  refresh();
  EXPECT_EQ(std::string(53, ' '), row_text(row, 25, 53));
}

TEST_F(PanelDrawTest, EntriesTakeTheColourOfTheirKindAndTheBarIsReversed) {
  open_work();
  const Settings& s = settings();
  const struct {
    int entry;
    uint16_t attr;
  } cases[] = {{0, attr_of(s.fldirectory)}, {2, attr_of(s.flhidden)}, {3, attr_of(s.flreadonly)},
               {4, attr_of(s.fldirectory)}, {5, attr_of(s.flnormal)}};
  // The bar starts on entry 0; move it away so every entry shows its own colour.
  erase_cursor_bar();
  panel_view().cursor = 1;
  refresh();
  for (const auto& c : cases) {
    EXPECT_EQ(c.attr, cell(2, 6 + c.entry).attr) << c.entry;
    EXPECT_EQ(c.attr, cell(1, 6 + c.entry).attr) << "mark column of " << c.entry;
  }
  EXPECT_EQ(add_modifiers(attr_of(s.fldirectory), ATTR_REVERSE), cell(2, 7).attr);
  EXPECT_EQ(add_modifiers(attr_of(s.fldirectory), ATTR_REVERSE), cell(2 + 46, 7).attr);
  // The mark column is not part of the bar.
  EXPECT_EQ(attr_of(s.fldirectory), cell(1, 7).attr);
}

TEST_F(PanelDrawTest, HeaderOfLayoutZero) {
  open_work();
  const Settings& s = settings();
  EXPECT_EQ(frame_char(FramePiece::TopLeft, false), cell(0, 0).ch);
  EXPECT_EQ(frame_char(FramePiece::TopT, false), cell(12, 0).ch);
  EXPECT_EQ(frame_char(FramePiece::TopT, false), cell(63, 0).ch);
  EXPECT_EQ(frame_char(FramePiece::TopRight, false), cell(79, 0).ch);
  EXPECT_EQ(frame_char(FramePiece::Vertical, false), cell(12, 1).ch);
  EXPECT_EQ(frame_char(FramePiece::BottomT, false), cell(63, 2).ch);
  EXPECT_EQ(frame_char(FramePiece::RightT, false), cell(79, 2).ch);
  EXPECT_EQ(frame_char(FramePiece::BottomRight, false), cell(79, 5).ch);
  EXPECT_EQ(attr_of(s.sbframe), cell(0, 0).attr);
  EXPECT_EQ("QV", row_text(0, 21, 2));
  EXPECT_EQ(make_attr(7, 0), cell(21, 0).attr);

  EXPECT_EQ("Page", row_text(1, 2, 4));
  EXPECT_EQ(attr_of(s.sbtitle), cell(2, 1).attr);
  EXPECT_EQ(" 1/ 1", row_text(1, 7, 5));
  EXPECT_EQ("Total", row_text(1, 14, 5));
  EXPECT_EQ("Used", row_text(1, 31, 4));
  EXPECT_EQ("Free", row_text(1, 47, 4));
  std::regex number("^ *[0-9]+[KMGTP]?$");
  for (int col : {20, 36, 52}) {
    EXPECT_TRUE(std::regex_match(row_text(1, col, 10), number)) << row_text(1, col, 10);
    EXPECT_EQ(attr_of(s.sbinfo), cell(col + 9, 1).attr);
  }
  EXPECT_TRUE(std::regex_match(row_text(1, 64, 14),
                               std::regex("[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")));
  EXPECT_EQ(attr_of(s.sbtime), cell(64, 1).attr);

  EXPECT_EQ("Path", row_text(3, 2, 4));
  EXPECT_EQ("C:\\WORK" + std::string(39, ' '), row_text(3, 7, 46));
  EXPECT_EQ(attr_of(s.sbpath), cell(7, 3).attr);
  EXPECT_EQ("Marked", row_text(3, 55, 6));
  EXPECT_EQ("   0 (        0)", row_text(3, 62, 16));
  EXPECT_EQ("Info", row_text(4, 2, 4));
  EXPECT_EQ(".                <DIR> 01-02-03 04:05", row_text(4, 7, 37));
  EXPECT_EQ("- - - -", row_text(4, 46, 7));
  EXPECT_EQ(attr_of(s.sbattr), cell(46, 4).attr);
  EXPECT_EQ("Files", row_text(4, 55, 5));
  // Listed: six entries, the sizes of the three files.
  EXPECT_EQ("   6 (     1340)", row_text(4, 62, 16));

  // The details line follows the bar; letters only for files.
  panel_view().cursor = 3;
  refresh();
  EXPECT_EQ("RO.TXT              99 01-02-03 04:05", row_text(4, 7, 37));
  EXPECT_EQ("R - - -", row_text(4, 46, 7));
}

TEST_F(PanelDrawTest, HeaderOfLayoutsOneAndTwo) {
  writable_settings().signboard = 1;
  open_work();
  EXPECT_EQ(frame_char(FramePiece::Horizontal, false), cell(12, 0).ch);
  EXPECT_EQ(' ', cell(12, 1).ch);
  EXPECT_EQ("Used", row_text(1, 36, 4));
  EXPECT_EQ("Free", row_text(1, 57, 4));
  std::regex number("^ *[0-9,]+[KMGTP]?$");
  for (int col : {20, 42, 63}) {
    EXPECT_TRUE(std::regex_match(row_text(1, col, 13), number)) << row_text(1, col, 13);
  }
  EXPECT_TRUE(std::regex_match(row_text(0, 62, 14),
                               std::regex("[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")));
  draw_sleep_marker();
  for (int col = 62; col < 76; ++col) {
    EXPECT_EQ(frame_char(FramePiece::Horizontal, false), cell(col, 0).ch) << col;
  }

  writable_settings().signboard = 2;
  open_work();
  EXPECT_EQ(3, panel_view().top);
  EXPECT_EQ(frame_char(FramePiece::Vertical, false), cell(0, 0).ch);
  EXPECT_EQ(frame_char(FramePiece::BottomLeft, false), cell(0, 2).ch);
  EXPECT_EQ("Path", row_text(0, 2, 4));
  EXPECT_EQ("C:\\WORK", row_text(0, 7, 7));
  EXPECT_EQ("Marked", row_text(0, 55, 6));
  EXPECT_EQ("Info", row_text(1, 2, 4));
  EXPECT_EQ("   6 (     1340)", row_text(1, 62, 16));
  EXPECT_EQ("このﾃﾞｨﾚｸﾄﾘ", row_text(3, 2, 11));
}

// A drive of its own for what needs an empty root.
class PanelBareTest : public PanelFixture {};

// Page numbers of three and more digits: an 11-row screen has three rows per column, so a few
// thousand entries make four-digit page counts. They take the place of the label, never the
// frame piece after it, and the label comes back with a short count.
TEST_F(PanelBareTest, WidePageNumbersNeverOverwriteTheFrame) {
  writable_settings().maxfiles = 30000;
  ASSERT_EQ(0, table_alloc());
  writable_settings().form = 0;
  start_screen(80, 11);
  ASSERT_EQ(3, panel_view().rows_per_column);
  draw_panel();
  FileTable& t = file_table();
  const uint16_t bar = frame_char(FramePiece::Vertical, false);
  const struct {
    int count;
    int page;
    std::string shown;  // columns 2..11
  } cases[] = {
      {300, 99, "P  100/100"},
      {300, 98, "P   99/100"},
      {3003, 0, "P   1/1001"},
      {3003, 1000, "P1001/1001"},
      {21, 6, "Page  7/ 7"},
      {30000, 0, "P  1/10000"},
      {30000, 9999, "P    10000"},  // 10000/10000: the page alone
      {3, 0, "Page  1/ 1"},
  };
  for (const auto& c : cases) {
    t.count = static_cast<uint16_t>(c.count);
    for (int i = 0; i < c.count; ++i) {
      t[i] = FileEntry{};
      std::snprintf(t[i].name, ENTRY_NAME_SIZE, "F%04d.DAT", i % 10000);
    }
    panel_view().page = static_cast<int16_t>(c.page);
    panel_view().shown_page = -1;
    refresh();
    ASSERT_EQ(c.page, panel_view().page);
    EXPECT_EQ(c.shown, row_text(1, 2, 10)) << c.shown;
    EXPECT_EQ(bar, cell(12, 1).ch) << c.shown;
    EXPECT_EQ("Total", row_text(1, 14, 5)) << c.shown;
  }
}

TEST_F(PanelDrawTest, SleepMarkerOfLayoutZeroHidesTheClock) {
  open_work();
  draw_sleep_marker();
  EXPECT_EQ("**************", row_text(1, 64, 14));
}

TEST_F(PanelBareTest, LongPathsAreCutAfterFortyBytesWithoutSplittingACharacter) {
  start_screen();
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {"C:\\SHORT", "C:\\SHORT" + std::string(38, ' ')},
      {"C:\\" + std::string(43, 'A'), "C:\\" + std::string(43, 'A')},
      {"C:\\" + std::string(57, 'B'), "C:\\" + std::string(37, 'B') + "... " + std::string(2, ' ')},
      // A double-byte character across byte 40 is taken whole: 41 bytes, then "... ".
      {"C:\\" + std::string(36, 'C') + "表" + std::string(19, 'D'),
       "C:\\" + std::string(36, 'C') + "表... " + std::string(1, ' ')},
  };
  for (const auto& c : cases) {
    draw_path(std::string(60, 'X'));
    draw_path(c.path);
    EXPECT_EQ(c.shown, row_text(3, 7, 46)) << c.path;
  }
}

TEST_F(PanelBareTest, EmptyDirectoryTextInEveryForm) {
  start_screen();
  read_directory();
  ASSERT_EQ(0, file_table().count);
  const size_t widths[] = {47, 37, 22, 12};
  for (int16_t f = 0; f < 4; ++f) {
    panel_view().form = f;
    panel_view().shown_page = -1;
    refresh();
    std::string text = "ﾌｧｲﾙｶﾞｱﾘﾏｾﾝ";
    text.append(widths[f] - text.size(), ' ');
    EXPECT_EQ(text, row_text(6, 2, static_cast<int>(text.size()))) << f;
    // The bar on an empty table is the text in reverse white.
    EXPECT_EQ(make_attr(7, ATTR_REVERSE), cell(2, 6).attr);
  }
  EXPECT_EQ("ﾌｧｲﾙｶﾞｱﾘﾏｾﾝ", row_text(4, 7, 11));
  EXPECT_EQ("       ", row_text(4, 46, 7));
}

TEST_F(PanelBareTest, MarkedAndListedTotalsAreRecountedAndBigSizesScaled) {
  make_file("BIG.DAT", 1500000000ULL);
  make_file("ONE.DAT", 1);
  start_screen();
  read_directory();
  draw_panel();
  refresh();
  // Sizes that need more than nine digits are scaled, not cut: 1,500,000,001 bytes.
  EXPECT_EQ("   2 ( 1464843K)", row_text(4, 62, 16));
  FileTable& t = file_table();
  ASSERT_EQ(2, t.count);
  for (int i = 0; i < t.count; ++i) t[i].mark = 1;
  t.marked_count = -2;
  refresh();
  EXPECT_EQ("   2 ( 1464843K)", row_text(3, 62, 16));
  EXPECT_EQ(2, t.marked_count);
  EXPECT_EQ(1500000001ULL, t.marked_size);
}

TEST_F(PanelBareTest, DocumentTitlesComeFromTheirPlaceInTheFile) {
  start_screen();
  auto padded_at = [](size_t at, std::string text, size_t total) {
    std::string s(at, 'x');
    s += text;
    s += '\0';
    if (s.size() < total) s.append(total - s.size(), 'y');
    return s;
  };
  make_file("A.BUN", 0, {}, "123456" + std::string("Bun title") + std::string(31, ' ') + "tail");
  make_file("B.JAW", 0, {}, padded_at(64, "Jaw title", 300));
  make_file("C.JXW", 0, {}, "no title here");
  make_file("C.CTL", 0, {}, padded_at(64, "Control title", 256));
  make_file("D.DRH", 0, {}, padded_at(476, "Drh title", 700));
  make_file("E.JSW", 0, {}, padded_at(64, std::string(31, 'T'), 256));
  make_file("F.JSW", 0, {}, padded_at(64, std::string(30, 'U'), 256));
  make_file("G.TXT", 0, {}, padded_at(64, "not a document", 256));
  make_file("H.JAW", 0, {}, padded_at(64, std::string(24, 'V') + "表" + std::string(10, 'W'), 256));
  const struct {
    const char* name;
    std::string title;
  } cases[] = {
      // The 40-byte field of a .bun file is longer than the column: cut to 25 bytes.
      {"A.BUN", "Bun title" + std::string(16, ' ') + "..."},
      {"a.bun", "Bun title" + std::string(16, ' ') + "..."},
      {"B.JAW", "Jaw title"},
      {"C.JXW", "Control title"},
      {"D.DRH", "Drh title"},
      {"E.JSW", std::string(25, 'T') + "..."},
      {"F.JSW", std::string(30, 'U')},
      {"G.TXT", ""},
      {"NOFILE.JAW", ""},
      {"NODOT", ""},
      // Cut to 25 bytes, but the double-byte character that starts at byte 24 is taken whole.
      {"H.JAW", std::string(24, 'V') + "表..."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.title, document_title(c.name)) << c.name;
  panel_state().switches.wpttlext = 1;
  EXPECT_EQ(std::string(31, 'T'), document_title("E.JSW"));
  EXPECT_EQ("Bun title" + std::string(31, ' '), document_title("A.BUN"));
}

// A document swapped for a FIFO between the directory read and the title's open (another
// process at work): no title, and no wait.
TEST_F(PanelBareTest, ADocumentSwappedForAFifoHasNoTitleAndNeverHangs) {
  make_file("A.BUN", 0, {}, "123456" + std::string("Bun title") + std::string(31, ' '));
  std::unique_ptr<dos::testing::FifoRescue> fifo;
  dos::host_fs().before_open([&](const std::string& p) {
    if (p != host("A.BUN") || fifo) return;
    std::filesystem::remove(p);
    fifo = std::make_unique<dos::testing::FifoRescue>(p);
  });
  EXPECT_EQ("", document_title("A.BUN"));
  dos::host_fs().before_open(nullptr);
  ASSERT_TRUE(fifo);
  EXPECT_FALSE(fifo->rescued());
}

// A title field that ends inside a double-byte character: the .bun field stops after 40 bytes,
// a .jaw title at its NUL. The lead byte left over is dropped, so the line drawn after the entry
// (its mark column) is not taken as the second byte of a character over the next name.
TEST_F(PanelBareTest, TitleCutInsideADoubleByteCharacterLeavesTheNextLineAlone) {
  auto jaw = [](std::string title) {
    std::string s(64, 'x');
    s += title;
    s += '\0';
    s.append(256 - s.size(), 'y');
    return s;
  };
  // Bytes 6..45 of the .bun file: 39 letters and the lead byte of 表 (95 5C), cut by the field.
  make_file("A.BUN", 0, {}, "123456" + std::string(39, 'B') + "\x95\x5C" + "tail");
  make_file("B.JAW", 0, {}, jaw(std::string(29, 'J') + "\x95"));
  make_file("C.JAW", 0, {}, jaw("JJ\x95\x5C"));
  panel_state().switches.wpttlext = 1;
  EXPECT_EQ(std::string(39, 'B'), document_title("A.BUN"));
  EXPECT_EQ(std::string(29, 'J'), document_title("B.JAW"));
  EXPECT_EQ("JJ\x95\x5C", document_title("C.JAW"));
  panel_state().switches.wpttlext = 0;
  EXPECT_EQ(std::string(29, 'J'), document_title("B.JAW"));

  panel_state().switches.wptitle = 1;
  writable_settings().form = 0;
  panel_state().switches.sort = 1;
  start_screen();
  read_directory();
  draw_panel();
  refresh();
  ASSERT_EQ((std::vector<std::string>{"A.BUN", "B.JAW", "C.JAW"}), listed_names());
  for (int row = 6; row < 9; ++row) {
    EXPECT_EQ(' ', cell(1, row).ch) << row;
    EXPECT_EQ(listed_names()[row - 6], row_text(row, 2, 5)) << row;
  }
  EXPECT_EQ(std::string(29, 'J'), row_text(7, 49, 29));
}

TEST_F(PanelBareTest, ClockPrintsTwoDigitYears) {
  std::tm t{};
  t.tm_year = 100;
  t.tm_mon = 0;
  t.tm_mday = 9;
  t.tm_hour = 7;
  t.tm_min = 5;
  EXPECT_EQ("00-01-09 07:05", format_clock(t));
  t.tm_year = 124;
  t.tm_mon = 11;
  EXPECT_EQ("24-12-09 07:05", format_clock(t));
}

}  // namespace
}  // namespace qv
