// The terminal's keys reach the line editor as the codes of its key table, on both editions.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/testing.h"
#include "platform/term/input.h"
#include "ui/line_input.h"
#include "ui/test_support.h"

namespace qv {
namespace {

namespace ct = console_testing;
using K = term::TermKey::Kind;

term::TermKey tk(K kind, uint8_t mods = 0, int fn = 0) {
  term::TermKey k;
  k.kind = kind;
  k.mods = mods;
  k.fn = fn;
  return k;
}
term::TermKey text(uint32_t ch, uint8_t mods = 0) {
  term::TermKey k = tk(K::Char, mods);
  k.ch = ch;
  return k;
}

struct Case {
  const char* name;
  term::TermKey key;
  RawKey code;
};

TEST(RawKeyTest, TerminalKeysGiveTheEditorsCodes) {
  std::vector<Case> cases = {
      {"F1", tk(K::F, 0, 1), 0x1F41},
      {"F10", tk(K::F, 0, 10), 0x1F4A},
      {"Shift+F1", tk(K::F, term::MOD_SHIFT, 1), 0x1F4B},
      {"Shift+F10", tk(K::F, term::MOD_SHIFT, 10), 0x1F54},
      {"Ins", tk(K::Ins), 0x1F32},
      {"Del", tk(K::Del), 0x1F33},
      {"Up", tk(K::Up), 0x1F34},
      {"Left", tk(K::Left), 0x1F35},
      {"Right", tk(K::Right), 0x1F36},
      {"Down", tk(K::Down), 0x1F37},
      {"a", text('a'), 'a'},
      {"Ctrl+E", text('e', term::MOD_CTRL), 0x05},
      {"Backspace", tk(K::Backspace), 0x08},
      {"Enter", tk(K::Enter), 0x0D},
      {"Esc", tk(K::Esc), 0x1B},
      {"half-width katakana", text(0xFF71), 0xB1},
      {"kanji", text(0x65E5), 0x93FA},
  };
  if (console_edition() == Edition::Pc98) {
    cases.push_back({"PgDn is ROLL UP", tk(K::PgDn), 0x1F30});
    cases.push_back({"PgUp is ROLL DOWN", tk(K::PgUp), 0x1F31});
    cases.push_back({"Home is HOME/CLR: clear line", tk(K::Home), 0x1F38});
    cases.push_back({"End is HELP: recall", tk(K::End), 0x1F39});
    cases.push_back({"Shift+Home is SHIFT+HOME/CLR", tk(K::Home, term::MOD_SHIFT), 0x1F3A});
  } else {
    cases.push_back({"PgUp", tk(K::PgUp), 0x1F30});
    cases.push_back({"PgDn", tk(K::PgDn), 0x1F31});
    cases.push_back({"End: clear line", tk(K::End), 0x1F38});
    cases.push_back({"Ctrl+End: recall", tk(K::End, term::MOD_CTRL), 0x1F39});
    cases.push_back({"Home", tk(K::Home), 0x1F3A});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_test::start();
    feed_key(c.key);
    EXPECT_EQ(c.code, read_raw_key());
    EXPECT_FALSE(ct::keyboard_underrun());
    EXPECT_EQ(0u, ct::keys_pending());
  }
}

TEST(RawKeyTest, KeysWithoutACodeAreDropped) {
  ui_test::start();
  feed_key(tk(K::F, term::MOD_CTRL, 3));   // CTRL+F3: no code of the editor
  // DOS/V has a scan code of its own for CTRL+Up, the editor no code (the PC-98 keyboard sends
  // the plain arrow).
  if (console_edition() == Edition::DosV) feed_key(tk(K::Up, term::MOD_CTRL));
  feed_key(text('x'));
  EXPECT_EQ('x', read_raw_key());
}

// A lead byte with no character after it (the PC-98 GRPH keys type such bytes) must not swallow
// the key that follows: RET, ESC and the editing keys still act, and a following character counts.
TEST(RawKeyTest, LeadByteAloneGivesWayToTheNextKey) {
  struct LeadCase {
    const char* name;
    std::function<void()> after_lead;
    RawKey code;
  };
  const LeadCase cases[] = {
      {"RET", [] { ct::push_keys("\r"); }, 0x0D},
      {"ESC", [] { ct::push_keys("\x1B"); }, 0x1B},
      {"a control code", [] { ct::push_keys("\x13"); }, 0x13},
      {"an editing key", [] { ct::push_key(KEY_LEFT); }, RAW_LEFT},
      {"a byte that can end a character still does", [] { ct::push_keys("\x40"); }, 0x8440},
  };
  for (const LeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui_test::start();
    ct::push_keys("\x84");  // GRPH+B on the PC-98
    c.after_lead();
    EXPECT_EQ(c.code, read_raw_key());
    EXPECT_FALSE(ct::keyboard_underrun());
    EXPECT_EQ(0u, ct::keys_pending());
  }
}

}  // namespace
}  // namespace qv
