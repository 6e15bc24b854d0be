// The sample module and the Linux power module in the real programs, in a pseudo-terminal: the
// module named in a compiled settings file loads from the settings' directory, claims its key
// on both editions, and on qv98 the COPY key opens the module menu and STOP the power menu.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;

class ModulesEndToEnd : public ProgramFixture {
 protected:
  ModulesEndToEnd() : ProgramFixture("qvmod") {}
  void SetUp() override {
    fs::create_directories(root() / "supply" / "BAT0");
    make_file("SUB/INNER.TXT", "inner");
    std::ofstream(root() / "supply" / "BAT0" / "type") << "Battery\n";
    std::ofstream(root() / "supply" / "BAT0" / "capacity") << "60\n";
    for (const char* m : {"HELLO.QVX", "APMBIOS.QVX"})
      fs::copy_file(fs::path(QV_TEST_MODULE_DIR) / m, cnf() / m);
    write_settings("@cmds\nqvx = HELLO.QVX\n@end\n");
  }
  PtyOptions options() const {
    return ProgramFixture::options("SUB", 80, 25, {"QVX_POWER_SUPPLY_DIR=" + (root() / "supply").string()});
  }
};

TEST_F(ModulesEndToEnd, TheSampleModuleAnswersItsKeyOnBothEditions) {
  for (const char* program : {QVV_PATH, QV98_PATH}) {
    SCOPED_TRACE(program);
    PtyScreen pty(options());
    ASSERT_TRUE(start_and_wait(pty, {program}, "INNER.TXT", E2E_WAIT_MS));
    pty.send("?");
    ASSERT_TRUE(pty.wait_for_text("ファイル     1 個  5 バイト", E2E_WAIT_MS)) << pty.dump();
    ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
    pty.send(" ");
    ASSERT_TRUE(pty.wait_for_text_gone("ファイルの集計", E2E_WAIT_MS)) << pty.dump();
    quit_with_esc_y(pty, E2E_WAIT_MS, "Y");
  }
}

TEST_F(ModulesEndToEnd, CopyOpensTheModuleMenuAndStopThePowerMenu) {
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {QV98_PATH}, "INNER.TXT", E2E_WAIT_MS));
  pty.send("\x1d");  // CTRL+]: COPY
  ASSERT_TRUE(pty.wait_for_text("拡張モジュール呼び出し", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("0: サンプル: 表示中のファイルの集計", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text("ファイル     1 個  5 バイト", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
  pty.send(" ");
  // The module's box covers part of the menu's title: both are gone only when the menu closed.
  ASSERT_TRUE(pty.wait_for_text_gone("ファイルの集計", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text_gone("呼び出し", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
  pty.send("\x1c");  // CTRL+\: STOP
  ASSERT_TRUE(pty.wait_for_text("APM BIOS電源制御メニュー", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
  pty.send("C");
  ASSERT_TRUE(pty.wait_for_text_gone("APM BIOS電源制御メニュー", E2E_WAIT_MS)) << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS, "Y");
}

// With the kitty keyboard protocol the held modifiers are live: CTRL shows the power labels, and
// SHIFT with GRPH (Alt) shows the battery of the power_supply directory until GRPH is let go.
TEST_F(ModulesEndToEnd, HeldModifiersShowThePowerLabelsAndTheBattery) {
  PtyOptions o = options();
  o.kitty = true;
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {QV98_PATH}, "INNER.TXT", E2E_WAIT_MS));
  auto modifier = [&](uint32_t code, uint8_t mod, uint8_t held_after, bool press) {
    pty.send_key(modifier_event(code, mod, held_after, press));
  };
  modifier(57442, term::MOD_CTRL, term::MOD_CTRL, true);
  EXPECT_TRUE(pty.wait_for_text(" MENU ", E2E_WAIT_MS, 24)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text(" HDOFF", E2E_WAIT_MS, 24)) << pty.dump();
  modifier(57442, term::MOD_CTRL, 0, false);
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 24)) << pty.dump();

  modifier(57441, term::MOD_SHIFT, term::MOD_SHIFT, true);
  modifier(57443, term::MOD_ALT, term::MOD_SHIFT | term::MOD_ALT, true);
  ASSERT_TRUE(pty.wait_for_text("1stﾊﾞｯﾃﾘ:", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("未接続", E2E_WAIT_MS)) << pty.dump();  // no second battery
  EXPECT_TRUE(pty.wait_for_text("バッテリ駆動中", E2E_WAIT_MS)) << pty.dump();
  modifier(57443, term::MOD_ALT, term::MOD_SHIFT, false);
  EXPECT_TRUE(pty.wait_for_text_gone("1stﾊﾞｯﾃﾘ:", E2E_WAIT_MS)) << pty.dump();
  modifier(57441, term::MOD_SHIFT, 0, false);
  quit_with_esc_y(pty, E2E_WAIT_MS, "Y");
  EXPECT_TRUE(pty.terminal_restored());
}

}  // namespace
}  // namespace qv
