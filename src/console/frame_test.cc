// Video memory as the terminal shows it: characters, widths, line drawing and colours.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/host.h"
#include "console/testing.h"
#include "settings/settings.h"

namespace qv {
namespace {

namespace ct = console_testing;

bool pc98() { return console_edition() == Edition::Pc98; }

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    ct::start_machine();
  }
  term::Frame shown() {
    term::Frame f;
    fill_frame(f);
    return f;
  }
};

TEST_F(FrameTest, GeometryFollowsTheScreen) {
  term::Frame f = shown();
  EXPECT_EQ(80, f.cols);
  EXPECT_EQ(25, f.rows);
  ct::start_machine({.cols = 100, .rows = 40, .pc98_ext30 = true});
  f = shown();
  EXPECT_EQ(pc98() ? 80 : 100, f.cols);
  EXPECT_EQ(40, f.rows);
}

TEST_F(FrameTest, CharactersAndWidths) {
  goto_xy(0, 0);
  put_text("A\x8A\xBF\xB1~\\");  // A, kanji, half-width katakana, tilde, backslash
  term::Frame f = shown();
  EXPECT_EQ(U'A', f.at(0, 0).ch);
  EXPECT_EQ(1, f.at(0, 0).width);
  EXPECT_EQ(0x6F22u, f.at(1, 0).ch);
  EXPECT_EQ(2, f.at(1, 0).width);
  EXPECT_EQ(0u, f.at(2, 0).ch) << "right half of a double-width character";
  EXPECT_EQ(0xFF71u, f.at(3, 0).ch);
  EXPECT_EQ(1, f.at(3, 0).width);
  EXPECT_EQ(U'~', f.at(4, 0).ch);
  EXPECT_EQ(U'\\', f.at(5, 0).ch);
  EXPECT_EQ(U' ', f.at(6, 0).ch);

  // Double-byte characters that terminals draw narrow keep their two cells: glyph and blank.
  goto_xy(0, 1);
  put_text("\x81\x7E\x87\x40\x81\x60");  // multiplication sign, circled one, wave dash
  f = shown();
  EXPECT_EQ(0xD7u, f.at(0, 1).ch);
  EXPECT_EQ(1, f.at(0, 1).width);
  EXPECT_EQ(U' ', f.at(1, 1).ch);
  EXPECT_EQ(0x2460u, f.at(2, 1).ch);
  EXPECT_EQ(U' ', f.at(3, 1).ch);
  EXPECT_EQ(0xFF5Eu, f.at(4, 1).ch);
  EXPECT_EQ(2, f.at(4, 1).width);
}

// Narrow glyphs of two-cell characters: the piece in the left cell, its horizontal stroke or a
// blank in the right one, so that frames join up.
TEST_F(FrameTest, LineDrawingOfTheEdition) {
  struct Case {
    uint16_t code;
    uint32_t left, right;  // right = 0: the piece is one cell wide
  };
  const std::vector<Case> pc98_cases = {
      {0x86A3, 0x2500, 0x2500}, {0x86A5, 0x2502, ' '},    {0x86B1, 0x250C, 0x2500},
      {0x86B5, 0x2510, ' '},    {0x86B9, 0x2514, 0x2500}, {0x86BD, 0x2518, ' '},
      {0x86C5, 0x251C, 0x2500}, {0x86CD, 0x2524, ' '},    {0x86D5, 0x252C, 0x2500},
      {0x86DD, 0x2534, 0x2500}, {0x86A2, 0x2501, 0x2501}, {0x86A4, 0x2503, ' '},
      {0x86AE, 0x250F, 0x2501}, {0x86BA, 0x251B, ' '},    {0x849F, 0x2500, 0x2500}};
  const std::vector<Case> dosv_cases = {
      {0x06, 0x2500, 0}, {0x05, 0x2502, 0}, {0x01, 0x250C, 0}, {0x02, 0x2510, 0},
      {0x03, 0x2514, 0}, {0x04, 0x2518, 0}, {0x19, 0x251C, 0}, {0x17, 0x2524, 0},
      {0x16, 0x252C, 0}, {0x15, 0x2534, 0}, {0x07, 0x2407, 0}, {0x1B, 0x241B, 0},
      {0x849F, 0x2500, 0x2500}};
  for (const Case& c : pc98() ? pc98_cases : dosv_cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "code 0x" << c.code);
    goto_xy(10, 4);
    put_char(c.code);
    term::Frame f = shown();
    EXPECT_EQ(c.left, f.at(10, 4).ch);
    EXPECT_EQ(1, f.at(10, 4).width);
    if (c.right) {
      EXPECT_EQ(c.right, f.at(11, 4).ch);
    }
  }
}

TEST_F(FrameTest, ColoursFromTheAttributeWord) {
  struct Case {
    int16_t colour, mods;
    uint8_t fg, bg, flags;
  };
  using namespace term;
  const std::vector<Case> pc98_cases = {
      {7, 0, COLOUR_WHITE, COLOUR_BLACK, 0},
      {2, 0, COLOUR_RED, COLOUR_BLACK, 0},
      {1, 0, COLOUR_BLUE, COLOUR_BLACK, 0},
      {4, ATTR_REVERSE, COLOUR_GREEN, COLOUR_BLACK, CELL_REVERSE},
      {6, ATTR_BLINK, COLOUR_YELLOW, COLOUR_BLACK, CELL_BLINK},
      {5, ATTR_UNDERLINE, COLOUR_CYAN, COLOUR_BLACK, CELL_UNDERLINE},
      {3, ATTR_BRIGHT, COLOUR_MAGENTA, COLOUR_BLACK, 0}};
  const std::vector<Case> dosv_cases = {
      {7, 0, COLOUR_WHITE, COLOUR_BLACK, 0},
      {2, 0, COLOUR_RED, COLOUR_BLACK, 0},
      {1, 0, COLOUR_BLUE, COLOUR_BLACK, 0},
      {6, ATTR_BRIGHT, COLOUR_YELLOW, COLOUR_BLACK, CELL_BRIGHT},
      {4, ATTR_REVERSE, COLOUR_BLACK, COLOUR_GREEN, 0},
      {5, ATTR_UNDERLINE, COLOUR_BLACK, COLOUR_CYAN, 0},
      {3, ATTR_BLINK, COLOUR_MAGENTA, COLOUR_BLACK + 8, 0}};
  for (const Case& c : pc98() ? pc98_cases : dosv_cases) {
    SCOPED_TRACE(::testing::Message() << "colour " << c.colour << " mods " << c.mods);
    set_attr(make_attr(c.colour, c.mods));
    goto_xy(0, 2);
    put_text("\x8A\xBFZ");
    term::Frame f = shown();
    for (int col : {0, 1, 2}) {
      EXPECT_EQ(c.fg, f.at(col, 2).fg) << col;
      EXPECT_EQ(c.bg, f.at(col, 2).bg) << col;
      EXPECT_EQ(c.flags, f.at(col, 2).flags) << col;
    }
  }
}

TEST_F(FrameTest, Pc98SecretCellsAreBlank) {
  if (!pc98()) GTEST_SKIP() << "PC-98 attribute bit";
  set_attr(0xE0);  // white without the visible bit
  goto_xy(0, 0);
  put_text("S\x8A\xBF");
  term::Frame f = shown();
  EXPECT_EQ(U' ', f.at(0, 0).ch);
  EXPECT_EQ(U' ', f.at(1, 0).ch);
  EXPECT_EQ(U' ', f.at(2, 0).ch);
}

TEST_F(FrameTest, Pc98OverwrittenHalvesOfADoubleByteCharacter) {
  if (!pc98()) GTEST_SKIP() << "DOS/V cells hold bytes: the display pairs them again";
  goto_xy(0, 1);
  put_text("\x8A\xBF\x8A\xBF");
  goto_xy(1, 1);
  put_text("x");  // right half of the first, left half of the second stay
  term::Frame f = shown();
  EXPECT_EQ(U'x', f.at(1, 1).ch);
  EXPECT_EQ(U' ', f.at(0, 1).ch) << "a left half alone";
  EXPECT_EQ(1, f.at(0, 1).width);
  EXPECT_EQ(0x6F22u, f.at(2, 1).ch);
  EXPECT_EQ(2, f.at(2, 1).width);
}


// A pop-up blanks a rectangle whatever lies under its edges, and a short text may cover half of
// a character. The half left behind shows as a blank, never paired with its neighbour: the trail
// byte of 日 (93 FA) is itself a lead byte and would make a character of FA and the 96 of 本.
TEST_F(FrameTest, HalvesLeftBehindByAWriteShowAsBlanks) {
  const char* line = "AB\x93\xFA\x96\x7B" "CD\x93\xFA\x96\x7B" "EF";  // AB日本CD日本EF
  struct Case {
    const char* what;
    void (*write)();
    std::u32string shown;  // columns 0..13, 0 for the right half of a double-width character
  };
  const Case cases[] = {
      {"fill over the left half", [] { fill_rect(0, 3, 2, 3, ' ', make_attr(7, 0)); },
       {U' ', U' ', U' ', U' ', 0x672C, 0, U'C', U'D', 0x65E5, 0, 0x672C, 0, U'E', U'F'}},
      {"fill over the right half", [] { fill_rect(3, 3, 7, 3, ' ', make_attr(7, 0)); },
       {U'A', U'B', U' ', U' ', U' ', U' ', U' ', U' ', 0x65E5, 0, 0x672C, 0, U'E', U'F'}},
      {"a byte over the right half", [] { goto_xy(3, 3); put_text("x"); },
       {U'A', U'B', U' ', U'x', 0x672C, 0, U'C', U'D', 0x65E5, 0, 0x672C, 0, U'E', U'F'}},
      {"a character across two", [] { goto_xy(9, 3); put_text("\x8A\xBF"); },
       {U'A', U'B', 0x65E5, 0, 0x672C, 0, U'C', U'D', U' ', 0x6F22, 0, U' ', U'E', U'F'}},
      {"a scroll of the columns from the right half on",
       [] { scroll_region_down(3, 3, 13, 4, ' ', make_attr(7, 0)); },
       {U'A', U'B', U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' '}},
  };
  for (const Case& c : cases) {
    ct::start_machine();
    goto_xy(0, 3);
    put_text(line);
    c.write();
    term::Frame f = shown();
    std::u32string got;
    for (int col = 0; col < 14; ++col) got += f.at(col, 3).ch;
    EXPECT_EQ(c.shown, got) << c.what;
  }
}

}  // namespace
}  // namespace qv
