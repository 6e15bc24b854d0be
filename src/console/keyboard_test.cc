// Keys through the emulated keyboard BIOS, and the function-key labels in video memory.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/testing.h"
#include "settings/settings.h"

namespace qv {
namespace {

namespace ct = console_testing;

bool pc98() { return console_edition() == Edition::Pc98; }

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    ct::start_machine();
  }
  void TearDown() override {
    install_console_host(nullptr);
    reset_settings();
  }
};

struct ScanCase {
  uint8_t scan;
  KeyCode key;
};

// Every row of the edition's scan-code table, typed as character 0 with the scan code.
TEST_F(KeyboardTest, ScanCodeTableOfTheEdition) {
  std::vector<ScanCase> cases;
  for (int n = 0; n < 10; ++n) {
    auto k = static_cast<KeyCode>(n);
    if (pc98()) {
      cases.push_back({static_cast<uint8_t>(0x62 + n), static_cast<KeyCode>(KEY_FN + k)});
      cases.push_back({static_cast<uint8_t>(0x82 + n), static_cast<KeyCode>(KEY_SHIFT_FN + k)});
      cases.push_back({static_cast<uint8_t>(0x92 + n), static_cast<KeyCode>(KEY_CTRL_FN + k)});
    } else {
      cases.push_back({static_cast<uint8_t>(0x3B + n), static_cast<KeyCode>(KEY_FN + k)});
      cases.push_back({static_cast<uint8_t>(0x54 + n), static_cast<KeyCode>(KEY_SHIFT_FN + k)});
      cases.push_back({static_cast<uint8_t>(0x5E + n), static_cast<KeyCode>(KEY_CTRL_FN + k)});
    }
  }
  const std::vector<ScanCase> pc98_keys = {
      {0x36, KEY_ROLLUP}, {0x37, KEY_ROLLDOWN}, {0x38, KEY_INS},  {0x39, KEY_DEL},
      {0x3A, KEY_UP},     {0x3B, KEY_LEFT},     {0x3C, KEY_RIGHT}, {0x3D, KEY_DOWN},
      {0x3E, KEY_HOME},   {0x3F, KEY_HELP},     {0xAE, KEY_CLR}};
  const std::vector<ScanCase> dosv_keys = {
      {0x51, KEY_ROLLUP}, {0x49, KEY_ROLLDOWN}, {0x52, KEY_INS},  {0x53, KEY_DEL},
      {0x48, KEY_UP},     {0x4B, KEY_LEFT},     {0x4D, KEY_RIGHT}, {0x50, KEY_DOWN},
      {0x47, KEY_HOME},   {0x77, KEY_HELP},     {0x4F, KEY_CLR}};
  for (const ScanCase& c : pc98() ? pc98_keys : dosv_keys) cases.push_back(c);
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "scan 0x" << int{c.scan});
    ct::push_bios_key(0, c.scan);
    EXPECT_EQ(c.key, read_key());
    EXPECT_EQ(0, key_waiting());  // the program waits again: the same key is a new press
    // The harness types a KeyCode through the same table.
    ct::push_key(c.key);
    EXPECT_EQ(c.key, read_key());
  }
  EXPECT_FALSE(ct::keyboard_underrun());
}

TEST_F(KeyboardTest, UnmappedSpecialKeys) {
  struct Case {
    uint8_t scan;
    KeyCode pc98, dosv;
  };
  // PC-98: key 0, which no command matches. DOS/V: the scan code (ALT+Q, ALT+E, ALT+F1).
  const Case cases[] = {{0x10, 0, 0x10}, {0x12, 0, 0x12}, {0x68, 0x1006, 0x68}, {0x52, 0, KEY_INS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "scan 0x" << int{c.scan});
    ct::push_bios_key(0, c.scan);
    EXPECT_EQ(pc98() ? c.pc98 : c.dosv, read_key());
  }
}

TEST_F(KeyboardTest, DoubleByteCharacters) {
  ct::push_keys("\x8A\xBF" "a");
  EXPECT_EQ(0x8ABF, read_key());
  EXPECT_EQ('a', read_key());
  // Read byte by byte, the trail byte is the next key on both editions.
  ct::push_keys("\x95\x5C");
  EXPECT_EQ(0x95, read_key_single());
  EXPECT_EQ(0x5C, read_key_single());
  ct::push_keys("\x81\x81");  // a trail byte equal to its lead byte is no repeat of it
  EXPECT_EQ(0x81, read_key_single());
  EXPECT_EQ(0x81, read_key_single());
  ct::push_key(0xB1);  // half-width katakana
  EXPECT_EQ(0xB1, read_key());
  EXPECT_FALSE(ct::keyboard_underrun());
}

// Keys typed ahead are kept ("qy" ends the program, three Downs move three times); on DOS/V only
// the repeats of a held key that queued while its command ran are dropped, so that it stops when
// it is let go.
TEST_F(KeyboardTest, TypeAheadIsKeptAndOnlyAHeldKeysQueuedRepeatsAreDropped) {
  ct::push_keys("qy");
  EXPECT_EQ('q', read_key());
  EXPECT_EQ('y', read_key());
  for (int i = 0; i < 3; ++i) ct::push_key(KEY_DOWN);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KEY_DOWN, read_key());

  // Down held while its command runs: the repeats that came meanwhile, up to the first other key.
  EXPECT_EQ(0, key_waiting());  // the program waits, the user presses Down
  ct::push_key(KEY_DOWN);
  EXPECT_EQ(KEY_DOWN, read_key());
  for (int i = 0; i < 3; ++i) ct::push_key(KEY_DOWN);
  ct::push_keys("x");
  ct::push_key(KEY_DOWN);
  EXPECT_NE(0, key_waiting());
  EXPECT_EQ(pc98() ? 5u : 2u, ct::keys_pending());
  if (!pc98()) {
    EXPECT_EQ('x', read_key());
    EXPECT_EQ(KEY_DOWN, read_key());
  }

  // Where the terminal marks auto-repeats (kitty), only the marked ones go, whenever they came.
  set_held_modifiers({0, term::HeldSource::Kitty});
  term::TermKey down{term::TermKey::Kind::Down};
  term::TermKey repeat = down;
  repeat.event = term::EVENT_REPEAT;
  while (ct::keys_pending()) read_key();
  feed_key(down);
  feed_key(repeat);
  EXPECT_EQ(KEY_DOWN, read_key());
  feed_key(repeat);
  feed_key(down);
  feed_key(repeat);
  EXPECT_NE(0, key_waiting());
  EXPECT_EQ(pc98() ? 4u : 2u, ct::keys_pending());
  EXPECT_FALSE(ct::keyboard_underrun());
}

TEST_F(KeyboardTest, KeyWaitingNeitherBlocksNorConsumes) {
  EXPECT_EQ(0, key_waiting());
  ct::push_keys("q");
  EXPECT_NE(0, key_waiting());
  EXPECT_NE(0, key_waiting());
  EXPECT_EQ(1u, ct::keys_pending());
  EXPECT_EQ('q', read_key());
  EXPECT_EQ(0, key_waiting());
  EXPECT_FALSE(ct::keyboard_underrun());
}

TEST_F(KeyboardTest, ShiftStateHeldAndPerKey) {
  ShiftState shift = 0xFFFF;
  ct::set_shift(SHIFT_HELD | CTRL_HELD);
  key_waiting(&shift);
  EXPECT_EQ(SHIFT_HELD | CTRL_HELD, shift);
  ct::set_shift(GRPH_HELD);
  key_waiting(&shift);
  EXPECT_EQ(GRPH_HELD, shift);
  ct::set_shift(0);

  // A key typed with modifiers reports them while it waits and when it is read, then no longer.
  ct::push_key('x', GRPH_HELD);
  key_waiting(&shift);
  EXPECT_EQ(GRPH_HELD, shift);
  EXPECT_EQ('x', read_key(&shift));
  EXPECT_EQ(GRPH_HELD, shift);
  key_waiting(&shift);
  EXPECT_EQ(0, shift);
}

TEST_F(KeyboardTest, EmptyKeyboardWithoutHostAnswersEscape) {
  ShiftState shift = 0xFFFF;
  EXPECT_EQ(KEY_ESC, read_key(&shift));
  EXPECT_TRUE(ct::keyboard_underrun());
  EXPECT_EQ(0, shift);
}

TEST_F(KeyboardTest, UpcaseKeyChangesOnlyLowerCaseLetters) {
  struct Case {
    KeyCode in, out;
  };
  const Case cases[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'`', '`'}, {'{', '{'}, {'1', '1'},
                        {0xB1, 0xB1}, {0x8261, 0x8261}, {0x8161, 0x8161}, {KEY_FN + 1, KEY_FN + 1},
                        {0x2061, 0x2061}, {0x01, 0x01}};
  for (const Case& c : cases) EXPECT_EQ(c.out, upcase_key(c.in)) << std::hex << c.in;
}

TEST_F(KeyboardTest, BeepFollowsTheSetting) {
  writable_settings().beep = 1;
  beep();
  EXPECT_EQ(1, ct::bell_count());
  writable_settings().beep = 0;
  beep();
  EXPECT_EQ(1, ct::bell_count());
}

// A host that types one queued key per wait, as a terminal delivers them.
class ScriptedHost : public ConsoleHost {
 public:
  std::vector<term::TermKey> script;
  size_t next = 0;
  int presents = 0, waits = 0, polls = 0, bells = 0;
  std::vector<int> presents_at_wait;

  void present() override { ++presents; }
  int wait_input(int timeout_ms) override {
    if (timeout_ms == 0) {
      ++polls;
      return 0;
    }
    ++waits;
    presents_at_wait.push_back(presents);
    if (next >= script.size()) return -1;
    feed_key(script[next++]);
    return 1;
  }
  void bell() override { ++bells; }
};

term::TermKey text_key(uint32_t ch) {
  term::TermKey k;
  k.kind = term::TermKey::Kind::Char;
  k.ch = ch;
  return k;
}

TEST_F(KeyboardTest, ReadWaitsThroughTheHost) {
  ScriptedHost host;
  host.script = {text_key('k'), text_key(0x6F22)};
  install_console_host(&host);
  EXPECT_EQ(0, key_waiting());
  EXPECT_EQ(1, host.polls) << "key_waiting only takes what is there";
  EXPECT_EQ(0, host.waits);
  EXPECT_EQ('k', read_key());
  EXPECT_EQ(0x8ABF, read_key());
  ASSERT_EQ(2u, host.presents_at_wait.size());
  EXPECT_EQ(1, host.presents_at_wait[0]) << "the screen is shown before the wait";
  // Input gone for good: ESC, not a hang.
  EXPECT_EQ(KEY_ESC, read_key());
  EXPECT_FALSE(ct::keyboard_underrun());
  writable_settings().beep = 1;
  beep();
  EXPECT_EQ(1, host.bells);
}

class LabelTest : public KeyboardTest {};

TEST_F(LabelTest, SetsArePlacedAtTheirColumns) {
  writable_settings().fkbase = ColourSlot{5, ATTR_REVERSE};
  writable_settings().fkmark = ColourSlot{6, ATTR_REVERSE};
  const int16_t bottom = text_screen().last_row;
  draw_fkey_set(0, PANEL_FKEY_LABELS);
  EXPECT_TRUE(ct::rows_are(bottom, {"    Logdsk  eXec   Copy  Delete Rename     Sort   Find   Tree  Editor Unpack"}));
  const uint16_t base = make_attr(settings().fkbase), mark = make_attr(settings().fkmark);
  EXPECT_EQ(mark, ct::cell(4, bottom).attr) << "L of Logdsk";
  EXPECT_EQ(base, ct::cell(5, bottom).attr);
  EXPECT_EQ(mark, ct::cell(13, bottom).attr) << "X of eXec";
  EXPECT_EQ(base, ct::cell(12, bottom).attr);
  EXPECT_EQ(make_attr(7, 0), ct::cell(3, bottom).attr) << "between the labels";
  EXPECT_EQ(make_attr(7, 0), get_attr()) << "drawing ends in white";

  draw_fkey_set(1, PANEL_FKEY_LABELS);
  EXPECT_TRUE(ct::rows_are(bottom, {"     Attr   Info   Move   rmDir  mKdir     sHell Netuse  Where  View   Pack"}));
  EXPECT_EQ(mark, ct::cell(4 + 3 * 7 + 3, bottom).attr) << "D of rmDir";
  draw_fkey_set(2, PANEL_FKEY_LABELS);
  EXPECT_TRUE(ct::rows_are(bottom, {"     MENU   H-SPD  L-SPD  RSON   RSOFF     BLON   BLOFF         HDOFF"}));
  EXPECT_EQ(mark, ct::cell(4, bottom).attr) << "a blank mark at offset 0";
  draw_fkey_set(3, PANEL_FKEY_LABELS);
  EXPECT_TRUE(ct::rows_are(bottom, {""}));
}

TEST_F(LabelTest, LabelNumbersMapToTheirPositionInTheSet) {
  const int16_t expect[] = {4, 11, 18, 25, 32, 42, 49, 56, 63, 70};
  for (int16_t n = 1; n <= 40; ++n) EXPECT_EQ(expect[(n - 1) % 10], fkey_label_column(n)) << n;

  writable_settings().fkbase = ColourSlot{7, 0};
  writable_settings().fkmark = ColourSlot{2, ATTR_REVERSE};
  const int16_t bottom = text_screen().last_row;
  draw_fkey_label(0, true, PANEL_FKEY_LABELS);
  draw_fkey_label(41, true, PANEL_FKEY_LABELS);
  EXPECT_TRUE(ct::rows_are(bottom, {""})) << "no such labels";
  draw_fkey_label(15, true, PANEL_FKEY_LABELS);  // " mKdir" at the place of F5
  EXPECT_EQ(" mKdir", ct::row_text(bottom, 32, 6));
  for (int c = 32; c < 38; ++c) EXPECT_EQ(make_attr(settings().fkmark), ct::cell(c, bottom).attr) << c;
}

TEST_F(LabelTest, LabelsFollowATallerScreen) {
  ct::start_machine({.rows = 30, .pc98_ext30 = true, .row_override = 29});
  draw_fkey_set(0, PANEL_FKEY_LABELS);
  EXPECT_EQ("Logdsk", ct::row_text(29, 4, 6));
}

}  // namespace
}  // namespace qv
