// The sample module and the Linux power module in the real programs, in a pseudo-terminal: the
// module named in a compiled settings file loads from the settings' directory, claims its key
// on both editions, and on qv98 the COPY key opens the module menu and STOP the power menu.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using term::TermKey;
using term::testing::PtyOptions;
using term::testing::PtyScreen;

constexpr int WAIT_MS = 5000;

class ModulesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qvmodXXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    root_ = tmpl;
    fs::create_directories(root_ / "drive" / "SUB");
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "cnf");
    fs::create_directories(root_ / "supply" / "BAT0");
    std::ofstream(root_ / "drive" / "SUB" / "INNER.TXT") << "inner";
    std::ofstream(root_ / "supply" / "BAT0" / "type") << "Battery\n";
    std::ofstream(root_ / "supply" / "BAT0" / "capacity") << "60\n";
    for (const char* m : {"HELLO.QVX", "APMBIOS.QVX"})
      fs::copy_file(fs::path(QV_TEST_MODULE_DIR) / m, root_ / "cnf" / m);
    const fs::path src = root_ / "qv.src";
    std::ofstream(src) << "@cmds\nqvx = HELLO.QVX\n@end\n";
    const std::string cmd = std::string(QVCC_PATH) + " " + src.string() + " " + (root_ / "cnf").string() + " >/dev/null";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  PtyOptions options() const {
    PtyOptions o;
    o.cwd = (root_ / "drive" / "SUB").string();
    o.env = {"QVDRIVES=C=" + (root_ / "drive").string(), "HOME=" + (root_ / "home").string(),
             "QVCNF=" + (root_ / "cnf").string(), "QVX_POWER_SUPPLY_DIR=" + (root_ / "supply").string()};
    return o;
  }
  static void end(PtyScreen& pty) {
    TermKey esc;
    esc.kind = TermKey::Kind::Esc;
    pty.send_key(esc);
    ASSERT_TRUE(pty.wait_for_text("QV を終了しますか", WAIT_MS)) << pty.dump();
    ASSERT_TRUE(pty.wait_quiet(50, WAIT_MS));
    pty.send("Y");
    EXPECT_EQ(0, pty.wait_exit(WAIT_MS));
  }
  fs::path root_;
};

TEST_F(ModulesEndToEnd, TheSampleModuleAnswersItsKeyOnBothEditions) {
  for (const char* program : {QVV_PATH, QV98_PATH}) {
    SCOPED_TRACE(program);
    PtyScreen pty(options());
    ASSERT_TRUE(pty.start({program}));
    ASSERT_TRUE(pty.wait_for_text("INNER.TXT", WAIT_MS)) << pty.dump();
    pty.send("?");
    ASSERT_TRUE(pty.wait_for_text("ファイル     1 個  5 バイト", WAIT_MS)) << pty.dump();
    ASSERT_TRUE(pty.wait_quiet(50, WAIT_MS));
    pty.send(" ");
    ASSERT_TRUE(pty.wait_for_text_gone("ファイルの集計", WAIT_MS)) << pty.dump();
    end(pty);
  }
}

TEST_F(ModulesEndToEnd, CopyOpensTheModuleMenuAndStopThePowerMenu) {
  PtyScreen pty(options());
  ASSERT_TRUE(pty.start({QV98_PATH}));
  ASSERT_TRUE(pty.wait_for_text("INNER.TXT", WAIT_MS)) << pty.dump();
  pty.send("\x1d");  // CTRL+]: COPY
  ASSERT_TRUE(pty.wait_for_text("拡張モジュール呼び出し", WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("0: サンプル: 表示中のファイルの集計", WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, WAIT_MS));
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text("ファイル     1 個  5 バイト", WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, WAIT_MS));
  pty.send(" ");
  ASSERT_TRUE(pty.wait_for_text_gone("拡張モジュール呼び出し", WAIT_MS)) << pty.dump();
  pty.send("\x1c");  // CTRL+\: STOP
  ASSERT_TRUE(pty.wait_for_text("APM BIOS電源制御メニュー", WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, WAIT_MS));
  pty.send("C");
  ASSERT_TRUE(pty.wait_for_text_gone("APM BIOS電源制御メニュー", WAIT_MS)) << pty.dump();
  end(pty);
}

}  // namespace
}  // namespace qv
