// Terminal key events -> the BIOS keys of the edition, read back through read_key.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/testing.h"
#include "settings/settings.h"

namespace qv {
namespace {

namespace ct = console_testing;
using K = term::TermKey::Kind;

// Asked at run time, so the same cases serve both editions and each picks its own expected value.
bool pc98() { return console_edition() == Edition::Pc98; }

// Fields without a parameter, such as event, keep their defaults; cases that need another value
// set it afterwards.
term::TermKey key(K kind, uint8_t mods = 0, uint32_t ch = 0, int fn = 0) {
  term::TermKey k;
  k.kind = kind;
  k.mods = mods;
  k.ch = ch;
  k.fn = fn;
  return k;
}
term::TermKey chr(uint32_t ch, uint8_t mods = 0) { return key(K::Char, mods, ch); }
term::TermKey fkey(int fn, uint8_t mods = 0) { return key(K::F, mods, 0, fn); }

constexpr uint8_t S = term::MOD_SHIFT, A = term::MOD_ALT, C = term::MOD_CTRL;
constexpr int NONE = -1;  // the key gives nothing on that edition

// One terminal key with the result for each edition. An expected 0 differs from NONE: F11 on the
// PC-98 must queue a key that reads as 0, while on DOS/V it must queue nothing.
struct FeedCase {
  const char* name;
  term::TermKey in;
  int pc98, dosv;  // KeyCode read back, or NONE
  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }
};

// Each case gets fresh settings and a restarted machine, because the checks on pending keys count
// from an empty queue.
class FeedKeyTest : public ::testing::TestWithParam<FeedCase> {
 protected:
  void SetUp() override {
    reset_settings();
    ct::start_machine();
  }
};

// Feeds one key, then reads it back through the program's own input calls, so both the queued
// bytes and their decoding are covered.
TEST_P(FeedKeyTest, GivesTheEditionsKeyCode) {
  const FeedCase& c = GetParam();
  feed_key(c.in);
  int want = pc98() ? c.pc98 : c.dosv;
  // Leaves before any read, as there is no key to take from the queue.
  if (want == NONE) {
    EXPECT_EQ(0u, ct::keys_pending());
    return;
  }
  // An ASSERT, not an EXPECT: it ends the case here, so the read below is not tried on an empty
  // queue.
  ASSERT_NE(0u, ct::keys_pending());
  // A single-byte code is read as one byte: the PC-98 GRPH characters are lead bytes.
  EXPECT_EQ(want, want < 0x100 ? read_key_single() : read_key());
  // One read must use up all that the key queued. Kanji goes in as the two bytes 0x8A and 0xBF and
  // must come back as the single code 0x8ABF; a byte left over fails here.
  EXPECT_EQ(0u, ct::keys_pending());
  EXPECT_FALSE(ct::keyboard_underrun());
}

// The generator at the end takes the test name from the case, so names must be unique and hold
// only letters and digits. SoTrailBackslash matters because its trail byte 0x5C is also the
// backslash and must not be read as one. AltE expects 0xE4 on the PC-98, below 0x100, so it takes
// the single-byte read. Release and Repeat are built by lambdas called on the spot, since key()
// has no parameter for the event.
INSTANTIATE_TEST_SUITE_P(
    Keys, FeedKeyTest,
    ::testing::Values(
        FeedCase{"F1", fkey(1), KEY_FN, KEY_FN},
        FeedCase{"F10", fkey(10), KEY_FN + 9, KEY_FN + 9},
        FeedCase{"ShiftF3", fkey(3, S), KEY_SHIFT_FN + 2, KEY_SHIFT_FN + 2},
        FeedCase{"CtrlF7", fkey(7, C), KEY_CTRL_FN + 6, KEY_CTRL_FN + 6},
        FeedCase{"AltF1", fkey(1, A), KEY_FN, 0x68},
        FeedCase{"F11", fkey(11), 0, NONE},
        FeedCase{"PgDn", key(K::PgDn), KEY_ROLLUP, KEY_ROLLUP},
        FeedCase{"PgUp", key(K::PgUp), KEY_ROLLDOWN, KEY_ROLLDOWN},
        FeedCase{"Home", key(K::Home), KEY_HOME, KEY_HOME},
        FeedCase{"ShiftHome", key(K::Home, S), KEY_CLR, KEY_HOME},
        FeedCase{"CtrlHome", key(K::Home, C), KEY_HOME, KEY_HELP},
        FeedCase{"End", key(K::End), KEY_HELP, KEY_CLR},
        FeedCase{"Ins", key(K::Ins), KEY_INS, KEY_INS},
        FeedCase{"Del", key(K::Del), KEY_DEL, KEY_DEL},
        FeedCase{"Up", key(K::Up), KEY_UP, KEY_UP},
        FeedCase{"ShiftDown", key(K::Down, S), KEY_DOWN, KEY_DOWN},
        FeedCase{"Left", key(K::Left), KEY_LEFT, KEY_LEFT},
        FeedCase{"Right", key(K::Right), KEY_RIGHT, KEY_RIGHT},
        FeedCase{"CtrlUp", key(K::Up, C), KEY_UP, NONE},
        FeedCase{"AltLeft", key(K::Left, A), KEY_LEFT, NONE},
        FeedCase{"Enter", key(K::Enter), 0x0D, 0x0D},
        FeedCase{"Esc", key(K::Esc), 0x1B, 0x1B},
        FeedCase{"Tab", key(K::Tab), 0x09, 0x09},
        FeedCase{"ShiftTab", key(K::Tab, S), 0x09, 0x0F},
        FeedCase{"Backspace", key(K::Backspace), 0x08, 0x08},
        FeedCase{"Letter", chr('a'), 'a', 'a'},
        FeedCase{"Upper", chr('Q', S), 'Q', 'Q'},
        FeedCase{"Backslash", chr('\\'), '\\', '\\'},
        FeedCase{"CtrlA", chr('a', C), 0x01, 0x01},
        FeedCase{"CtrlZ", chr('z', C), 0x1A, 0x1A},
        FeedCase{"AltQ", chr('q', A), 0x9C, 0x10},
        FeedCase{"AltE", chr('e', A), 0xE4, 0x12},
        FeedCase{"Alt1", chr('1', A), '1', 0x78},
        FeedCase{"Kanji", chr(0x6F22), 0x8ABF, 0x8ABF},
        FeedCase{"Hiragana", chr(0x3042), 0x82A0, 0x82A0},
        FeedCase{"SoTrailBackslash", chr(0x30BD), 0x835C, 0x835C},
        FeedCase{"HalfWidthKana", chr(0xFF71), 0xB1, 0xB1},
        FeedCase{"YenSign", chr(0xA5), '\\', '\\'},
        FeedCase{"NotInCp932", chr(0x1F600), NONE, NONE},
        FeedCase{"Release", [] { auto k = chr('a'); k.event = term::EVENT_RELEASE; return k; }(), NONE, NONE},
        FeedCase{"Repeat", [] { auto k = key(K::Down); k.event = term::EVENT_REPEAT; return k; }(), KEY_DOWN, KEY_DOWN},
        FeedCase{"ModifierAlone", key(K::Modifier, S, 57441, S), NONE, NONE},
        FeedCase{"Pause", key(K::Pause), NONE, NONE},
        FeedCase{"PrintScreen", key(K::PrintScreen), NONE, NONE},
        FeedCase{"CtrlBackslash", chr('\\', C), NONE, 0x1C},
        FeedCase{"CtrlBracket", chr(']', C), NONE, 0x1D}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

// The same four keys run on both editions: the PC-98 must raise exactly the flag named in the
// case, and DOS/V must raise neither.
TEST(FeedKeyStopCopy, StopAndCopyRaiseTheirFlagsOnThePc98) {
  struct Case {
    term::TermKey in;
    bool stop, copy;
  };
  const Case cases[] = {{key(K::Pause), true, false},
                        {key(K::PrintScreen), false, true},
                        {chr('\\', C), true, false},
                        {chr(']', C), false, true}};
  for (const Case& c : cases) {
    // c refers to the array element itself, so the pointer difference is the index of the case.
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    // Restarted for each case, so a flag raised by the one before cannot satisfy or spoil the next
    // check.
    ct::start_machine();
    feed_key(c.in);
    bool is_pc98 = pc98();
    EXPECT_EQ(is_pc98 && c.stop, text_screen().stop_requested == 1);
    EXPECT_EQ(is_pc98 && c.copy, text_screen().copy_requested == 1);
  }
}

// Follows one machine through live sources, a loss of focus and a per-event source; the steps
// build on each other, so their order matters.
TEST(FeedKeyShift, HeldModifiersFromTheTerminal) {
  ct::start_machine();
  // Starts with every bit set, so the first check passes only if key_waiting really writes the
  // state.
  ShiftState shift = 0xFFFF;
  set_held_modifiers({S | C, term::HeldSource::Kitty});
  key_waiting(&shift);
  EXPECT_EQ(SHIFT_HELD | CTRL_HELD, shift);
  // A new report replaces the held set instead of adding to it: SHIFT and CTRL from the first
  // report must be gone.
  set_held_modifiers({A, term::HeldSource::LinuxConsole});
  key_waiting(&shift);
  EXPECT_EQ(GRPH_HELD, shift);
  feed_key(key(K::FocusLost));
  key_waiting(&shift);
  EXPECT_EQ(0, shift) << "nothing counts as held once the terminal lost the focus";

  // Without a live source the modifiers of each key count while that key is read.
  set_held_modifiers({S, term::HeldSource::PerEvent});
  key_waiting(&shift);
  EXPECT_EQ(0, shift);
  // SHIFT now comes with the key itself. It must show while the key waits and when it is read,
  // then vanish once the queue is empty. F2 is the second key of its block, hence KEY_SHIFT_FN +
  // 1.
  feed_key(fkey(2, S));
  key_waiting(&shift);
  EXPECT_EQ(SHIFT_HELD, shift);
  EXPECT_EQ(KEY_SHIFT_FN + 1, read_key(&shift));
  EXPECT_EQ(SHIFT_HELD, shift);
  key_waiting(&shift);
  EXPECT_EQ(0, shift);
}

}  // namespace
}  // namespace qv
