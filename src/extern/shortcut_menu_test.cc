#include "extern/shortcut_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/harness.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "panel/file_table.h"
#include "panel/panel_testing.h"
#include "platform/term/input.h"
#include "settings/settings.h"
#include "ui/scripted_user.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using panel_testing::PanelFixture;

void set_text(char* field, const char* text) {
  std::memset(field, 0, SHORTCUT_TEXT_SIZE);
  std::strncpy(field, text, SHORTCUT_TEXT_SIZE - 1);
}

bool shows(const ui_test::Sight& s, const std::string& text) {
  for (const auto& r : s.rows) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

class ShortcutMenuTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    Settings& s = writable_settings();
    for (int p = 0; p < SHORTCUT_PAGES; ++p) {
      for (int i = 0; i < SHORTCUT_LETTERS; ++i) {
        std::string cmd = "MD " + std::string(1, static_cast<char>('A' + i)) + "PAGE" +
                          std::to_string(p) + "$R$K";
        set_text(s.shortcut[i].command[p], cmd.c_str());
      }
    }
    set_text(s.shortcut[1].comment[0], "comment of B");
    shortcut_page() = 0;
    make_file("A.TXT");
  }
  void TearDown() override {
    set_held_modifiers({});
    PanelFixture::TearDown();
  }
  void start(int rows = 25) {
    start_screen(80, rows);
    read_directory();
    refresh();
  }
  // A terminal that reports modifiers held on their own.
  void live(ShiftState held) {
    term::HeldModifiers h;
    h.source = term::HeldSource::Kitty;
    set_held_modifiers(h);
    console_testing::set_shift(held);
  }
  bool made(const std::string& dir) const { return fs::is_directory(host(dir)); }
  // The screen below the panel header, which the menu must leave as it found it.
  static std::vector<std::string> list_rows(const ui_test::Sight& s) {
    return std::vector<std::string>(s.rows.begin() + 6, s.rows.end());
  }
};

// Held ALT: the menu shows page 0 (comments where there are any), ALT+letter runs the command,
// the screen comes back.
TEST_F(ShortcutMenuTest, HeldAltAndALetterRunsItsCommand) {
  start();
  const ui_test::Sight before = ui_test::capture();
  live(GRPH_HELD);
  ui_test::ScriptedUser user;
  user.key(shortcut_key(0), GRPH_HELD);
  EXPECT_EQ(shortcut_key(0), shortcut_menu());
  ASSERT_GE(user.sights().size(), 1u);
  const ui_test::Sight& menu = user.sight(0);
  EXPECT_TRUE(shows(menu, " Page:  0 "));
  EXPECT_TRUE(shows(menu, "A:MD APAGE0$R$K"));
  EXPECT_TRUE(shows(menu, "B:comment of B"));
  EXPECT_TRUE(shows(menu, "N:MD NPAGE0$R$K"));
  EXPECT_TRUE(shows(menu, "Z:MD ZPAGE0$R$K"));
  EXPECT_TRUE(made("APAGE0"));
  EXPECT_EQ(list_rows(before), list_rows(ui_test::capture()));
  // DOS/V: the scan code of A; PC-98: the GRPH character of A.
  EXPECT_EQ(console_edition() == Edition::Pc98 ? 0x9E : 0x1E, shortcut_key(0));
}

// SHIFT turns the pages; releasing ALT closes the menu without running anything; `scmkeep`
// decides where it opens next time.
TEST_F(ShortcutMenuTest, ShiftTurnsPagesAndReleaseCloses) {
  start();
  const ui_test::Sight before = ui_test::capture();
  live(GRPH_HELD);
  {
    ui_test::ScriptedUser user;
    user.step([] { console_testing::set_shift(GRPH_HELD | SHIFT_HELD); })
        .step([] { console_testing::set_shift(GRPH_HELD); })
        .step([] { console_testing::set_shift(GRPH_HELD | SHIFT_HELD); })
        .step([] { console_testing::set_shift(GRPH_HELD); })
        .step([] { console_testing::set_shift(0); });
    EXPECT_EQ(0, shortcut_menu());
    EXPECT_TRUE(user.done());
    ASSERT_EQ(5u, user.sights().size());
    EXPECT_TRUE(shows(user.sight(0), " Page:  0 "));
    EXPECT_TRUE(shows(user.sight(1), " Page:  1 "));
    EXPECT_TRUE(shows(user.sight(1), "A:MD APAGE1$R$K"));
    EXPECT_TRUE(shows(user.sight(2), " Page:  1 "));  // still held: no second turn
    EXPECT_TRUE(shows(user.sight(3), " Page:  2 "));
  }
  EXPECT_EQ(list_rows(before), list_rows(ui_test::capture()));
  EXPECT_EQ(before.rows, ui_test::capture().rows);
  EXPECT_EQ(2, shortcut_page());
  for (int keep : {1, 0}) {
    shortcut_menu_state().scmkeep = static_cast<int16_t>(keep);
    console_testing::set_shift(GRPH_HELD);
    ui_test::ScriptedUser user;
    user.key(shortcut_key(2), GRPH_HELD);
    shortcut_menu();
    EXPECT_TRUE(made(keep ? "CPAGE2" : "CPAGE0")) << keep;
  }
}

// On an 11-row screen each page is shown in two halves.
TEST_F(ShortcutMenuTest, SmallScreenShowsHalfPages) {
  start(11);
  if (text_screen().last_row != 10) GTEST_SKIP() << "no 11-row screen on this edition";
  live(GRPH_HELD);
  ui_test::ScriptedUser user;
  user.step([] { console_testing::set_shift(GRPH_HELD | SHIFT_HELD); })
      .step([] { console_testing::set_shift(GRPH_HELD); })
      .step([] { console_testing::set_shift(GRPH_HELD | SHIFT_HELD); })
      .step([] { console_testing::set_shift(0); });
  shortcut_menu();
  ASSERT_EQ(4u, user.sights().size());
  // m = 8 rows: A..H with N..U, then I..M with V..Z, then page 1.
  EXPECT_TRUE(shows(user.sight(0), "H:MD HPAGE0"));
  EXPECT_FALSE(shows(user.sight(0), "I:MD IPAGE0"));
  EXPECT_TRUE(shows(user.sight(0), "U:MD UPAGE0"));
  EXPECT_TRUE(shows(user.sight(1), "I:MD IPAGE0"));
  EXPECT_TRUE(shows(user.sight(1), "Z:MD ZPAGE0"));
  EXPECT_FALSE(shows(user.sight(1), "A:MD APAGE0"));
  EXPECT_TRUE(shows(user.sight(2), "I:MD IPAGE0"));  // released: no turn
  EXPECT_TRUE(shows(user.sight(3), "A:MD APAGE1"));
}

// Where the terminal reports modifiers only with keys: Alt+letter runs at once; Alt+0 opens the
// menu to stay until a letter or ESC.
TEST_F(ShortcutMenuTest, WithoutHeldModifiers) {
  start();
  const ui_test::Sight before = ui_test::capture();
  console_testing::push_key(shortcut_key(3), GRPH_HELD);
  {
    ui_test::ScriptedUser user;
    EXPECT_EQ(shortcut_key(3), shortcut_menu());
    EXPECT_TRUE(user.sights().empty());
  }
  EXPECT_TRUE(made("DPAGE0"));

  // Alt with a key that is no letter (DOS/V Alt+0; on the PC-98 a GRPH character of no letter).
  const KeyCode alt_other = console_edition() == Edition::Pc98 ? 0xE0 : 0x81;
  console_testing::push_key(alt_other, GRPH_HELD);
  {
    ui_test::ScriptedUser user;
    user.key(' ').key('x');
    shortcut_menu();
    EXPECT_TRUE(user.done());
    ASSERT_EQ(2u, user.sights().size());
    EXPECT_TRUE(shows(user.sight(0), " Page:  0 "));
    EXPECT_TRUE(shows(user.sight(1), " Page:  1 "));
  }
  EXPECT_TRUE(made("XPAGE1"));

  console_testing::push_key(alt_other, GRPH_HELD);
  {
    ui_test::ScriptedUser user;
    user.key(KEY_UP).key(0x1B);
    EXPECT_EQ(0x1B, shortcut_menu());
    EXPECT_TRUE(user.done());
    EXPECT_TRUE(shows(user.sight(1), " Page:  0 "));
  }
  EXPECT_EQ(list_rows(before), list_rows(ui_test::capture()));
}

}  // namespace
}  // namespace qv
