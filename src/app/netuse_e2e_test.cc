// Network connections in the real program, in a pseudo-terminal: a host directory connected
// through the Netuse dialog is used as a drive, kept without its password in the user's state
// directory, and there again at the next start; DEL cancels it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;

constexpr int WAIT_MS = 5000;

class NetuseEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"drive", "home", "cnf", "share", "bin"}) fs::create_directories(root_ / d);
    std::ofstream(root_ / "drive" / "LOCAL.TXT") << "l";
    std::ofstream(root_ / "share" / "SHARED.TXT") << "s";
  }
  PtyOptions options() const {
    PtyOptions o;
    o.cwd = (root_ / "drive").string();
    // No mounting program on PATH: nothing can reach a network.
    o.env = {"QVDRIVES=C=" + (root_ / "drive").string(), "HOME=" + (root_ / "home").string(),
             "QVCNF=" + (root_ / "cnf").string(), "PATH=" + (root_ / "bin").string() + ":/usr/bin:/bin",
             "XDG_RUNTIME_DIR=" + (root_ / "home").string()};
    return o;
  }
  // One key, once the program waits for it (the DOS/V keyboard drops keys typed ahead).
  static void type(PtyScreen& pty, std::string_view keys) {
    for (char c : keys) {
      ASSERT_TRUE(pty.wait_quiet(30, WAIT_MS));
      pty.send(std::string(1, c));
    }
  }
  std::string kept() const {
    std::ifstream in(root_ / "home" / ".local" / "state" / "qv" / "connections");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempDir tmp_{"qvnet"};
  fs::path root_ = tmp_.path();
};

TEST_F(NetuseEndToEnd, AConnectedDirectoryOutlivesTheRunWithoutItsPassword) {
  const std::string share = (root_ / "share").string();
  ASSERT_LT(share.size(), 37u);
  {
    PtyScreen pty(options());
    ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "LOCAL.TXT", WAIT_MS));
    type(pty, "n");
    ASSERT_TRUE(pty.wait_for_text("ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名", WAIT_MS)) << pty.dump();
    ASSERT_TRUE(pty.wait_quiet(30, WAIT_MS));
    key(pty, TermKey::Kind::Ins);
    ASSERT_TRUE(pty.wait_for_text("デバイス名:", WAIT_MS)) << pty.dump();
    type(pty, "g:\r");
    type(pty, share + "\r");
    type(pty, "hunter2");
    ASSERT_TRUE(pty.wait_for_text("*******", WAIT_MS)) << pty.dump();
    EXPECT_FALSE(pty.wait_for_text("hunter2", 50)) << pty.dump();
    type(pty, "\r");
    ASSERT_TRUE(pty.wait_for_text("よろしいですか？ (Y/N)", WAIT_MS)) << pty.dump();
    type(pty, "y");
    ASSERT_TRUE(pty.wait_for_text("G:      " + share, WAIT_MS)) << pty.dump();
    type(pty, "g");
    ASSERT_TRUE(pty.wait_for_text("SHARED.TXT", WAIT_MS)) << pty.dump();
    quit_with_esc_y(pty, WAIT_MS, "Y");
  }
  EXPECT_NE(std::string::npos, kept().find(share)) << kept();
  EXPECT_EQ(std::string::npos, kept().find("hunter2"));

  // The next run has G: again; DEL cancels it (from drive C:), and the directory stays.
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "LOCAL.TXT", WAIT_MS));
  type(pty, "n");
  ASSERT_TRUE(pty.wait_for_text("G:      " + share, WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(30, WAIT_MS));
  key(pty, TermKey::Kind::Del);
  ASSERT_TRUE(pty.wait_for_text("デバイス [ G:   ] を削除します", WAIT_MS)) << pty.dump();
  type(pty, "y");
  ASSERT_TRUE(pty.wait_for_text_gone("G:      " + share, WAIT_MS)) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名", WAIT_MS)) << pty.dump();
  quit_with_esc_y(pty, WAIT_MS, "Y");
  EXPECT_EQ(std::string::npos, kept().find(share));
  EXPECT_TRUE(fs::exists(root_ / "share" / "SHARED.TXT"));
}

}  // namespace
}  // namespace qv
