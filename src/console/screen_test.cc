// The text screen through the real backend: what lands in video memory.
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/host.h"
#include "console/testing.h"
#include "settings/settings.h"

namespace qv {
namespace {

namespace ct = console_testing;

// Drives the text screen through its public calls and checks what comes out: the cells read back
// from video memory, the cursor and pending lead byte in the shared TextScreen, and the terminal
// frame built by fill_frame. The same tests serve both editions, and pc98() picks the expected
// values because attributes and double-byte characters are stored differently. A machine has to be
// started before anything is drawn; the fixture starts the default one, and tests that need
// another geometry start their own.
bool pc98() { return console_edition() == Edition::Pc98; }

class ScreenTest : public ::testing::Test {
 protected:
  // The settings are shared by the whole process, so they are reset before the machine starts and
  // again afterwards, which keeps one test's changes out of the next.
  void SetUp() override {
    reset_settings();
    ct::start_machine();
  }
  void TearDown() override { reset_settings(); }
};

TEST_F(ScreenTest, MakeAttrFollowsTheEditionsColourModel) {
  struct Case {
    int16_t colour, mods;
    uint16_t pc98, dosv;
  };
  // PC-98 example: colour 6 gives 0x01 | 6 << 5 = 0xC1, reverse ORs in 0x05 for 0xC5, and bright
  // adds only the shown bit that is already set. In the dosv column bits 1 and 2 of the colour
  // change places, so 2 becomes 4 and 4 becomes 2.
  const Case cases[] = {
      {0, 0, 0x01, 0x00}, {1, 0, 0x21, 0x01}, {2, 0, 0x41, 0x04}, {3, 0, 0x61, 0x05},
      {4, 0, 0x81, 0x02}, {5, 0, 0xA1, 0x03}, {6, 0, 0xC1, 0x06}, {7, 0, 0xE1, 0x07},
      {7, ATTR_REVERSE, 0xE5, 0x70}, {7, ATTR_BLINK, 0xE3, 0x87}, {7, ATTR_UNDERLINE, 0xE9, 0x70},
      {7, ATTR_BRIGHT, 0xE1, 0x0F}, {6, ATTR_BRIGHT | ATTR_REVERSE, 0xC5, 0xE0},
      {2, ATTR_REVERSE | ATTR_BLINK, 0x47, 0xC0}, {1, ATTR_BRIGHT | ATTR_BLINK, 0x23, 0x89},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "colour " << c.colour << " mods " << c.mods);
    EXPECT_EQ(pc98() ? c.pc98 : c.dosv, make_attr(c.colour, c.mods));
  }
  // The cursor bar: reverse added to an existing attribute.
  EXPECT_EQ(make_attr(5, ATTR_REVERSE), add_modifiers(make_attr(5, 0), ATTR_REVERSE));
  // The bar over an entry drawn in reverse or underline must not turn it black on black.
  for (int16_t mods : {ATTR_REVERSE, ATTR_UNDERLINE}) {
    const uint16_t bar = add_modifiers(make_attr(5, mods), ATTR_REVERSE);
    if (pc98()) {
      // Reverse is a bit of its own here and is simply ORed in: an underlined 0xA9 becomes 0xAD,
      // while an entry already in reverse stays 0xA5.
      EXPECT_EQ(make_attr(5, mods) | 0x05, bar);
    } else {
      // Here the bar turns an entry that is already reversed or underlined back to plain colour 5.
      EXPECT_EQ(make_attr(5, 0), bar) << "mods " << mods;
    }
  }
  EXPECT_EQ(make_attr(ColourSlot{3, ATTR_BRIGHT}), make_attr(3, ATTR_BRIGHT));
  // A colour code outside 0..7 from a hand-made settings file stays a colour.
  EXPECT_EQ(make_attr(1, 0), make_attr(9, 0));
  // Only the low three bits count: 9 is 1001b and gives 1, and -1 has all bits set and gives 7.
  EXPECT_EQ(make_attr(7, 0), make_attr(-1, 0));
}

TEST_F(ScreenTest, TextLandsInVideoMemoryAsTheEditionStoresIt) {
  set_attr(make_attr(6, 0));
  goto_xy(2, 1);
  // The literal is split because a hex escape swallows all hex digits after it, so an adjoining B
  // would become part of the escape.
  put_text("A\x8A\xBF" "B");  // A, a kanji, B
  uint16_t a = make_attr(6, 0);
  // The outer parentheses are needed: the preprocessor would otherwise split the macro argument at
  // the comma inside the braces.
  EXPECT_EQ((ct::CellWords{'A', a}), ct::cell(2, 1));
  if (pc98()) {
    // 8ABFh by pc98_sjis_to_vram: row 2 * 8Ah - E0h = 34h, cell BFh - 7Eh = 41h. The word has the
    // cell in the high byte and 34h - 20h = 14h in the low byte; the right half adds 8000h.
    EXPECT_EQ((ct::CellWords{0x4114, a}), ct::cell(3, 1));  // JIS 3441h
    EXPECT_EQ((ct::CellWords{0xC114, a}), ct::cell(4, 1));
  } else {
    EXPECT_EQ((ct::CellWords{0x8A, a}), ct::cell(3, 1));
    EXPECT_EQ((ct::CellWords{0xBF, a}), ct::cell(4, 1));
  }
  EXPECT_EQ((ct::CellWords{'B', a}), ct::cell(5, 1));
  EXPECT_EQ("A\x8A\xBF" "B", ct::row_text(1, 2, 4));
  int16_t col, row;
  get_xy(col, row);
  // Column 2 plus one for A, two for the kanji and one for B.
  EXPECT_EQ(6, col);
  EXPECT_EQ(1, row);
}

// Shift-JIS -> JIS as the PC-98 cells hold it: both halves of the lead-byte ranges and all three
// trail-byte ranges, including a '\' trail byte.
TEST_F(ScreenTest, Pc98CellsHoldJisCodes) {
  if (!pc98()) GTEST_SKIP() << "PC-98 video memory only";
  struct Case {
    uint16_t sjis, jis;
  };
  const Case cases[] = {{0x82A0, 0x2422}, {0x955C, 0x493D}, {0x815B, 0x213C}, {0x8180, 0x2160},
                        {0xE040, 0x5F21}, {0xEAA4, 0x7426}, {0x86A3, 0x2C25}, {0x889F, 0x3021}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "sjis " << c.sjis);
    goto_xy(10, 2);
    put_char(c.sjis);
    // The expected word is built from the JIS code in the table, not with the conversion under
    // test: 213Ch gives 3C01h. The reverse conversion is covered by row_text below, which has to
    // return the original two bytes.
    uint16_t left = static_cast<uint16_t>((c.jis & 0xFF) << 8 | ((c.jis >> 8) - 0x20));
    EXPECT_EQ(left, ct::cell(10, 2).ch);
    EXPECT_EQ(left + 0x8000, ct::cell(11, 2).ch);
    std::string back{static_cast<char>(c.sjis >> 8), static_cast<char>(c.sjis & 0xFF)};
    EXPECT_EQ(back, ct::row_text(2, 10, 2));
  }
}

TEST_F(ScreenTest, DoubleByteCharacterOnTheLastColumn) {
  const int16_t last = text_screen().last_col;
  goto_xy(last, 3);
  put_text("\x8A\xBF");
  int16_t col, row;
  get_xy(col, row);
  EXPECT_EQ(last, col) << "the cursor stays on the character just written";
  // The second cell is the one after the last column in memory: column 0 of the next row.
  if (pc98()) {
    // Column 79 of row 3 lies at byte 3 * 160 + 158 = 638, so the next word, at 640 = 4 * 160, is
    // column 0 of row 4.
    EXPECT_EQ(0x4114, ct::cell(last, 3).ch);
    EXPECT_EQ(0xC114, ct::cell(0, 4).ch);
  } else {
    EXPECT_EQ(0x8A, ct::cell(last, 3).ch);
    EXPECT_EQ(0xBF, ct::cell(0, 4).ch);
  }
}

// The last cell of the screen has no cell after it: the character is cut rather than written
// past the screen.
TEST_F(ScreenTest, DoubleByteCharacterOnTheLastCellStaysOnScreen) {
  const TextScreen& s = text_screen();
  // Read before the write, so that a right half spilling into the row below the screen shows up as
  // a difference.
  const ct::CellWords after = ct::cell(0, s.last_row + 1);
  goto_xy(s.last_col, s.last_row);
  put_text("\x8A\xBF");
  EXPECT_EQ(pc98() ? 0x4114 : 0x8A, ct::cell(s.last_col, s.last_row).ch);
  EXPECT_EQ(after, ct::cell(0, s.last_row + 1));
  EXPECT_EQ(s.last_col, s.cursor_col);
  term::Frame f;
  fill_frame(f);
  // Without its right half the character must take one frame cell, since a double-width one would
  // reach past the last column.
  EXPECT_EQ(1, f.at(s.last_col, s.last_row).width);
}

TEST_F(ScreenTest, LeadByteWaitsForItsTrailByte) {
  goto_xy(0, 5);
  put_text("x\x8A");
  EXPECT_EQ(0x8A, text_screen().pending_lead);
  EXPECT_EQ("x", ct::row_text(5, 0, 1));
  EXPECT_EQ(' ', ct::cell(1, 5).ch) << "nothing is written for a lone lead byte";
  // The trail byte may come in a later call, because the lead byte is kept in TextScreen. The
  // cursor is still at 1 after the x and now moves by two to 3.
  put_byte(0xBF);
  EXPECT_EQ(0, text_screen().pending_lead);
  EXPECT_EQ("x\x8A\xBF", ct::row_text(5, 0, 3));
  EXPECT_EQ(3, text_screen().cursor_col);
}

TEST_F(ScreenTest, SingleBytesStopAtTheLastColumn) {
  const int16_t last = text_screen().last_col;
  goto_xy(static_cast<int16_t>(last - 1), 0);
  // Starting at column 78, A moves the cursor to 79, B is drawn there without moving it, and C
  // replaces B.
  put_text("ABC");
  EXPECT_EQ('A', ct::cell(last - 1, 0).ch);
  EXPECT_EQ('C', ct::cell(last, 0).ch) << "later bytes overwrite the last column";
  EXPECT_EQ(' ', ct::cell(0, 1).ch);
  EXPECT_EQ(last, text_screen().cursor_col);
}

TEST_F(ScreenTest, GotoClampsAndMovesTheHardwareCursor) {
  struct Case {
    int16_t col, row, want_col, want_row;
  };
  // The wanted values rest on the 80 x 25 screen of the default machine: column 200 becomes 79,
  // row 100 becomes 24 and negative values become 0.
  const Case cases[] = {{-5, 100, 0, 24}, {200, -1, 79, 0}, {79, 24, 79, 24}, {10, 12, 10, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.col << "," << c.row);
    goto_xy(c.col, c.row);
    int16_t col, row;
    get_xy(col, row);
    EXPECT_EQ(c.want_col, col);
    EXPECT_EQ(c.want_row, row);
    term::Frame frame;
    fill_frame(frame);
    // On the PC-98 get_xy reads TextScreen but the frame takes its cursor from the machine, so
    // this catches a goto_xy that updates only one of them.
    EXPECT_EQ(c.want_col, frame.cursor_col);
    EXPECT_EQ(c.want_row, frame.cursor_row);
  }
  cursor_on();
  term::Frame frame;
  fill_frame(frame);
  EXPECT_TRUE(frame.cursor_visible);
  EXPECT_EQ(1, text_screen().cursor_visible);
  cursor_off();
  fill_frame(frame);
  EXPECT_FALSE(frame.cursor_visible);
  EXPECT_EQ(0, text_screen().cursor_visible);
}

TEST_F(ScreenTest, FillAndScrollRegions) {
  uint16_t white = make_attr(7, 0), blue = make_attr(1, 0);
  for (int16_t r = 0; r < 5; ++r) {
    goto_xy(0, r);
    put_text(std::string(20, static_cast<char>('a' + r)));
  }
  // Both corners are inclusive: columns 2 to 5 of rows 1 and 2.
  fill_rect(2, 1, 5, 2, '#', blue);
  EXPECT_TRUE(ct::rows_are(0, {"aaaaaaaaaaaaaaaaaaaa", "bb####bbbbbbbbbbbbbb", "cc####cccccccccccccc"}));
  EXPECT_EQ(blue, ct::cell(5, 2).attr);
  EXPECT_EQ(white, ct::cell(6, 2).attr);

  // Only columns 1 to 3 move. Row 0 keeps its first a and takes "b##" from row 1, and the emptied
  // row 4 gets the dots.
  scroll_region_up(1, 0, 3, 4, '.', blue);
  const std::string a16(16, 'a'), b14(14, 'b'), c14(14, 'c'), d16(16, 'd'), e16(16, 'e');
  EXPECT_TRUE(ct::rows_are(0, {"ab##" + a16, "bc####" + b14, "cddd##" + c14, "deee" + d16, "e..." + e16}));
  EXPECT_EQ(blue, ct::cell(2, 4).attr);
  EXPECT_EQ(blue, ct::cell(2, 0).attr) << "attributes move with the characters";
  EXPECT_EQ(white, ct::cell(4, 0).attr);
  // Row 0 is outside the region and stays. Rows 1 to 3 move down one, the old row 4 is lost and
  // row 1 is filled.
  scroll_region_down(0, 1, 19, 4, '-', white);
  EXPECT_TRUE(ct::rows_are(0, {"ab##" + a16, std::string(20, '-'), "bc####" + b14, "cddd##" + c14, "deee" + d16}));
  EXPECT_EQ(' ', ct::cell(20, 1).ch) << "columns outside the region stay";
}

// Save, draw over everything including the label row, restore: every cell comes back. The area
// is followed by guard bytes that must stay untouched, whatever the row count.
struct SaveCase {
  const char* name;
  ct::MachineSetup setup;
  // gtest finds this by argument-dependent lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }
};

class SaveRestoreTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveRestoreTest, RoundTripStaysInsideTheArea) {
  reset_settings();
  ct::start_machine(GetParam().setup);
  const TextScreen& s = text_screen();
  for (int16_t r = 0; r <= s.last_row; ++r) {
    // The colour changes from one row to the next and the text ends in the row number, so rows
    // restored to the wrong place do not compare equal.
    set_attr(make_attr(static_cast<int16_t>(r % 8), static_cast<int16_t>(r % 3)));
    goto_xy(0, r);
    put_text("\x95\x5C" "row");  // a double-byte character with a '\' trail byte
    put_text(std::to_string(r));
  }
  std::vector<ct::CellWords> before;
  for (int r = 0; r <= s.last_row; ++r)
    for (int c = 0; c <= s.last_col; ++c) before.push_back(ct::cell(c, r));

  constexpr size_t GUARD = 256;
  std::vector<uint8_t> area(SCREEN_SAVE_SIZE + GUARD, 0xA5);
  // On the PC-98 up to 40 rows are saved with both planes whole. An override of 44 means 45 rows,
  // which takes the packed layout: 7200 bytes of codes and 3600 of attributes.
  save_screen(area.data());
  for (size_t i = SCREEN_SAVE_SIZE; i < area.size(); ++i) ASSERT_EQ(0xA5, area[i]) << "save wrote past the area at " << i;

  // Changes characters and attributes alike, so a restore that skipped either would fail below.
  fill_rect(0, 0, s.last_col, s.last_row, 'X', make_attr(2, ATTR_REVERSE));
  // The area carries no record of its layout; on the PC-98 it is worked out again from the current
  // row count, so the geometry must be the same as at the save.
  restore_screen(area.data());
  size_t i = 0;
  for (int r = 0; r <= s.last_row; ++r) {
    for (int c = 0; c <= s.last_col; ++c, ++i) {
      ASSERT_EQ(before[i], ct::cell(c, r)) << "cell (" << c << ", " << r << ")";
    }
  }
  term::Frame frame;
  fill_frame(frame);
  // Column 2 is the first one after the double-byte character, which fills columns 0 and 1.
  EXPECT_EQ(static_cast<uint32_t>('r'), frame.at(2, s.last_row).ch) << "the restored screen is shown";
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, SaveRestoreTest,
    ::testing::Values(SaveCase{"Standard", {}},
                      SaveCase{"Ext30Rows40", {.rows = 40, .pc98_ext30 = true}},
                      SaveCase{"Wide", {.cols = 106, .rows = 45}},
                      SaveCase{"Override44", {.row_override = 44}},
                      SaveCase{"WideOverride44", {.cols = 106, .rows = 45, .row_override = 44}}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// A row override far beyond what any area holds: the save keeps what fits and writes nothing
// past the area; the rows it holds come back.
TEST_F(ScreenTest, SaveOfAnOversizedScreenStaysInItsArea) {
  ct::start_machine({.cols = 106, .rows = 45, .row_override = 60});
  ASSERT_EQ(60, text_screen().last_row);
  goto_xy(0, 0);
  put_text("top");
  std::vector<uint8_t> area(SCREEN_SAVE_SIZE + 64, 0x5A);
  save_screen(area.data());
  for (size_t i = SCREEN_SAVE_SIZE; i < area.size(); ++i) ASSERT_EQ(0x5A, area[i]) << i;
  // On the PC-98 the 61 rows reach beyond the text planes, and cells outside them are dropped by
  // the bounds check in poke.
  fill_rect(0, 0, text_screen().last_col, text_screen().last_row, 'X', make_attr(7, 0));
  restore_screen(area.data());
  // Only the top row is compared, because the lowest rows need not fit in the area.
  EXPECT_EQ("top", ct::row_text(0, 0, 3));
}

TEST_F(ScreenTest, RowMismatchNamesTheFirstDifferingCell) {
  goto_xy(0, 2);
  put_text("abcd\x8A\xBF");
  EXPECT_TRUE(ct::rows_are(2, {"abcd\x8A\xBF   "}));
  ::testing::AssertionResult r = ct::rows_are(1, {"", "abXd"});
  // The strings start at row 1, so "abXd" is held against row 2, where c (0x63) stands in place of
  // X.
  ASSERT_FALSE(r);
  const std::string message = r.message();
  EXPECT_NE(std::string::npos, message.find("row 2 differs at byte 2")) << message;
  // The cells hold 8ABFh, which is U+6F22 and thus E6 BC A2 in UTF-8.
  EXPECT_NE(std::string::npos, message.find("abcd\xE6\xBC\xA2")) << "shown as UTF-8: " << message;
  EXPECT_NE(std::string::npos, message.find("cell (2, 2): char 0x63")) << message;
}

TEST_F(ScreenTest, FrameCharactersPerEdition) {
  if (pc98()) {
    EXPECT_EQ(0x86A3, frame_char(FramePiece::Horizontal, false));
    EXPECT_EQ(0x86A4, frame_char(FramePiece::Vertical, true));
    EXPECT_EQ(0x86DD, frame_char(FramePiece::BottomT, false));
    // The thick set has no such piece and returns 0, so callers must be ready for 0 as well as a
    // character code.
    EXPECT_EQ(0, frame_char(FramePiece::LeftT, true));
    // PC-98 frame pieces are double-byte codes and fill two cells, so box drawing has to count two
    // columns for a piece.
    EXPECT_EQ(2, frame_char_width());
  } else {
    EXPECT_EQ(0x06, frame_char(FramePiece::Horizontal, false));
    EXPECT_EQ(0x05, frame_char(FramePiece::Vertical, true));
    EXPECT_EQ(0x19, frame_char(FramePiece::LeftT, false));
    EXPECT_EQ(1, frame_char_width());
  }
}

}  // namespace
}  // namespace qv
