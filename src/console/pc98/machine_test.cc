// PC-98 specifics: geometry detection with and without the 30-line extension, the video memory of
// a high-resolution machine, the console driver state, the STOP/COPY vectors and the GRPH keys.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/pc98/vram.h"
#include "console/testing.h"
#include "platform/pc98/machine.h"

namespace qv {
namespace {

namespace ct = console_testing;

struct DetectCase {
  const char* name;
  pc98::MachineConfig config;
  int16_t row_override;
  int16_t last_row;
  friend void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }
};

class Pc98DetectTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Pc98DetectTest, BottomRow) {
  const DetectCase& c = GetParam();
  pc98::machine().reset(c.config);
  screen_start(c.row_override);
  EXPECT_EQ(c.last_row, text_screen().last_row);
  EXPECT_EQ(79, text_screen().last_col);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Pc98DetectTest,
    ::testing::Values(
        DetectCase{"Plain25", {}, 0, 24},
        DetectCase{"Plain20", {.lines20 = true}, 0, 19},
        DetectCase{"Ext30Idle", {.ext30 = true}, 0, 24},
        DetectCase{"Ext30Idle20", {.lines20 = true, .ext30 = true}, 0, 19},
        DetectCase{"Ext30Rows30", {.ext30 = true, .ext30_rows = 30}, 0, 29},
        DetectCase{"Ext30Rows34In20LineMode", {.lines20 = true, .ext30 = true, .ext30_rows = 34}, 0, 33},
        DetectCase{"Ext30Rows40", {.ext30 = true, .ext30_rows = 40}, 0, 39},
        DetectCase{"Ext30Rows50Capped", {.ext30 = true, .ext30_rows = 50}, 0, 39},
        DetectCase{"OverrideWins", {.ext30 = true, .ext30_rows = 50}, 44, 44},
        DetectCase{"Override30", {}, 30, 30},
        DetectCase{"HiresSkipsDetection", {.hires = true, .ext30 = true, .ext30_rows = 30}, 0, 24}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

// Every Shift-JIS code comes back from its cell code, and no two codes share a cell code.
TEST(Pc98Vram, CellCodesRoundTrip) {
  std::vector<bool> seen(0x10000, false);
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      auto code = static_cast<uint16_t>(lead << 8 | trail);
      uint16_t cell = pc98_sjis_to_vram(code);
      ASSERT_TRUE(pc98_is_double(cell)) << std::hex << code;
      ASSERT_FALSE(pc98_is_right_half(cell)) << std::hex << code;
      ASSERT_EQ(code, pc98_vram_to_sjis(cell)) << std::hex << code;
      ASSERT_FALSE(seen[cell]) << std::hex << code;
      seen[cell] = true;
    }
  }
}

TEST(Pc98Machine, HighResolutionVideoMemory) {
  ct::start_machine({.pc98_hires = true});
  EXPECT_EQ(pc98::TVRAM_CODE_SEG_HIRES, text_screen().code_plane_seg);
  EXPECT_EQ(pc98::TVRAM_ATTR_SEG_HIRES, text_screen().attr_plane_seg);
  goto_xy(3, 3);
  put_text("Hi");
  const uint8_t* code = pc98::machine().far(0xE000, 0, 0x2000);
  EXPECT_EQ('H', code[3 * 160 + 3 * 2]);
  const uint8_t* normal = pc98::machine().far(0xA000, 0, 0x2000);
  EXPECT_NE('H', normal[3 * 160 + 3 * 2]);
}

TEST(Pc98Machine, FunctionKeyModeAndLine) {
  pc98::machine().reset({.fkey_mode = 1});
  screen_start();
  EXPECT_EQ(1, text_screen().saved_fkey_mode);
  pc98::Regs r;
  r.ax = 0;  // the program's own mode while it runs
  r.cx = 0x0F;
  pc98::machine().intdc(r);
  EXPECT_EQ(0, pc98::machine().fkey_mode());
  screen_stop();
  EXPECT_EQ(1, pc98::machine().fkey_mode());

  system_fkey_line(2);
  EXPECT_FALSE(pc98::machine().system_fkey_line_shown());
  EXPECT_TRUE(pc98::machine().lines25());
  system_fkey_line(0);
  EXPECT_TRUE(pc98::machine().system_fkey_line_shown());
  system_fkey_line(1);
  EXPECT_FALSE(pc98::machine().system_fkey_line_shown());
  system_fkey_line(7);
  EXPECT_FALSE(pc98::machine().system_fkey_line_shown());
}

TEST(Pc98Machine, StopAndCopyGoThroughTheVectors) {
  ct::start_machine();
  pc98::machine().raise(pc98::VECTOR_STOP);
  EXPECT_EQ(1, text_screen().stop_requested);
  EXPECT_EQ(0, text_screen().copy_requested);
  pc98::machine().raise(pc98::VECTOR_COPY);
  EXPECT_EQ(1, text_screen().copy_requested);
  // With the vectors given back the keys do nothing.
  text_screen().stop_requested = 0;
  pc98::machine().set_vector(pc98::VECTOR_STOP, nullptr);
  pc98::machine().raise(pc98::VECTOR_STOP);
  EXPECT_EQ(0, text_screen().stop_requested);
}

TEST(Pc98Machine, BeepIsOneToneOfTheBuzzer) {
  ct::start_machine();
  beep();
  EXPECT_EQ(1, ct::bell_count());
}

// Alt is GRPH: with a letter it types that key's graphic character, in either case and as one
// byte for a single-byte read, with GRPH in the shift state. A combining read would take most of
// these codes for lead bytes, so they are read one byte at a time.
TEST(Pc98Machine, AltLetterTypesTheGraphicCharacterOfTheKey) {
  const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const uint8_t CODES[26] = {0x9E, 0x84, 0x82, 0xE6, 0xE4, 0xE7, 0xEC, 0xED, 0xE8, 0xEA, 0xEB, 0x8E, 0x86,
                             0x85, 0xE9, 0x8D, 0x9C, 0xE5, 0x9F, 0xEE, 0xF0, 0x83, 0x9D, 0x81, 0xEF, 0x80};
  ct::start_machine();
  for (int i = 0; i < 26; ++i) {
    for (bool upper : {false, true}) {
      SCOPED_TRACE(::testing::Message() << LETTERS[i] << (upper ? " with SHIFT" : ""));
      term::TermKey k;
      k.kind = term::TermKey::Kind::Char;
      k.ch = static_cast<uint32_t>(upper ? LETTERS[i] : LETTERS[i] - 'A' + 'a');
      k.mods = static_cast<uint8_t>(term::MOD_ALT | (upper ? term::MOD_SHIFT : 0));
      feed_key(k);
      ASSERT_EQ(1u, ct::keys_pending());
      ShiftState shift = 0;
      EXPECT_EQ(CODES[i], read_key_single(&shift));
      EXPECT_TRUE(shift & GRPH_HELD);
      EXPECT_FALSE(ct::keyboard_underrun());
    }
  }
  // Other characters typed with Alt stay themselves.
  term::TermKey digit;
  digit.kind = term::TermKey::Kind::Char;
  digit.ch = '1';
  digit.mods = term::MOD_ALT;
  feed_key(digit);
  EXPECT_EQ('1', read_key_single());
}

}  // namespace
}  // namespace qv
