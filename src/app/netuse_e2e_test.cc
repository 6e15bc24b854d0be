// Network connections in the real program, in a pseudo-terminal: a host directory connected
// through the Netuse dialog is used as a drive, kept without its password in the user's state
// directory, and there again at the next start; DEL cancels it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;

class NetuseEndToEnd : public ProgramFixture {
 protected:
  NetuseEndToEnd() : ProgramFixture("qvnet") {}
  void SetUp() override {
    for (const char* d : {"share", "bin"}) fs::create_directories(root() / d);
    make_file("LOCAL.TXT", "l");
    std::ofstream(root() / "share" / "SHARED.TXT") << "s";
  }
  // No mounting program on PATH: nothing can reach a network.
  PtyOptions options() const {
    return ProgramFixture::options("", 80, 25, {"PATH=" + (root() / "bin").string() + ":/usr/bin:/bin"});
  }
  std::string kept() const {
    std::ifstream in(home() / ".local" / "state" / "qv" / "connections");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // QV started with its network list open.
  static void open_list(PtyScreen& pty) {
    ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "LOCAL.TXT", E2E_WAIT_MS));
    type(pty, "n");
    ASSERT_TRUE(pty.wait_for_text("ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名", E2E_WAIT_MS)) << pty.dump();
    ASSERT_TRUE(pty.wait_quiet(30, E2E_WAIT_MS));
  }
  // ... and the connection dialog opened from it (INS).
  static void open_connect_dialog(PtyScreen& pty) {
    open_list(pty);
    key(pty, TermKey::Kind::Ins);
    ASSERT_TRUE(pty.wait_for_text("デバイス名:", E2E_WAIT_MS)) << pty.dump();
  }
};

TEST_F(NetuseEndToEnd, AConnectedDirectoryOutlivesTheRunWithoutItsPassword) {
  const std::string share = (root() / "share").string();
  ASSERT_LT(share.size(), 37u);
  {
    PtyScreen pty(options());
    ASSERT_NO_FATAL_FAILURE(open_connect_dialog(pty));
    type(pty, "g:\r");
    type(pty, share + "\r");
    type(pty, "hunter2");
    ASSERT_TRUE(pty.wait_for_text("*******", E2E_WAIT_MS)) << pty.dump();
    EXPECT_FALSE(pty.wait_for_text("hunter2", 50)) << pty.dump();
    type(pty, "\r");
    ASSERT_TRUE(pty.wait_for_text("よろしいですか？ (Y/N)", E2E_WAIT_MS)) << pty.dump();
    type(pty, "y");
    ASSERT_TRUE(pty.wait_for_text("G:      " + share, E2E_WAIT_MS)) << pty.dump();
    type(pty, "g");
    ASSERT_TRUE(pty.wait_for_text("SHARED.TXT", E2E_WAIT_MS)) << pty.dump();
    quit_with_esc_y(pty, E2E_WAIT_MS, "Y");
  }
  EXPECT_NE(std::string::npos, kept().find(share)) << kept();
  EXPECT_EQ(std::string::npos, kept().find("hunter2"));

  // The next run has G: again; DEL cancels it (from drive C:), and the directory stays.
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "LOCAL.TXT", E2E_WAIT_MS));
  type(pty, "n");
  ASSERT_TRUE(pty.wait_for_text("G:      " + share, E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(30, E2E_WAIT_MS));
  key(pty, TermKey::Kind::Del);
  ASSERT_TRUE(pty.wait_for_text("デバイス [ G:   ] を削除します", E2E_WAIT_MS)) << pty.dump();
  type(pty, "y");
  ASSERT_TRUE(pty.wait_for_text_gone("G:      " + share, E2E_WAIT_MS)) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名", E2E_WAIT_MS)) << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS, "Y");
  EXPECT_EQ(std::string::npos, kept().find(share));
  EXPECT_TRUE(fs::exists(root() / "share" / "SHARED.TXT"));
}

// A message over the network list, which cannot draw itself again, holds a change of the
// window's size back with the list: the list is not drawn over with the panel, and the change is
// followed once the list has closed.
TEST_F(NetuseEndToEnd, AMessageOverTheListHoldsAResizeBackWithIt) {
  const std::string header = "ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名";
  PtyScreen pty(options());
  ASSERT_NO_FATAL_FAILURE(open_connect_dialog(pty));
  type(pty, "g:\r");
  type(pty, (root() / "missing").string() + "\r");
  type(pty, "\r");
  ASSERT_TRUE(pty.wait_for_text("よろしいですか？ (Y/N)", E2E_WAIT_MS)) << pty.dump();
  type(pty, "y");
  ASSERT_TRUE(pty.wait_for_text("ネットワークエラーです", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
  pty.resize(84, 26);
  pty.wait_quiet(300, E2E_WAIT_MS);
  EXPECT_TRUE(pty.wait_for_text("RET:実行  ESC:中止", E2E_WAIT_MS)) << "the list was drawn over\n" << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("ネットワークエラーです", E2E_WAIT_MS)) << pty.dump();
  type(pty, " ");
  ASSERT_TRUE(pty.wait_for_text_gone("ネットワークエラーです", E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(300, E2E_WAIT_MS);
  EXPECT_TRUE(pty.wait_for_text(header, E2E_WAIT_MS)) << "the list is gone\n" << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone(header, E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 25)) << "the change followed after the list\n" << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS, "Y");
}

// The network list open when the window changes its size comes back centred on the new size with
// the bar on the entry it was on, in a window that grows and in one that shrinks; ESC then leaves
// the panel of the new size with nothing of the list on it.
TEST_F(NetuseEndToEnd, TheListFollowsTheWindowWithItsBar) {
  const std::string header = "ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名";
  const std::string keys = "RET:実行  ESC:中止";
  PtyScreen pty(options());
  ASSERT_NO_FATAL_FAILURE(open_list(pty));
  for (int k = 0; k < 4; ++k) key(pty, TermKey::Kind::Down);
  ASSERT_TRUE(pty.wait_quiet(50, E2E_WAIT_MS));
  // The bar: its cells stand out from the list's other cells on the row.
  auto barred = [&](int col, int row) {
    const CellInfo bar = pty.cell(col, row), beside = pty.cell(col - 2, row);
    return bar.reverse != beside.reverse || bar.bg != beside.bg;
  };
  ASSERT_TRUE(barred(20, 9 + 3 + 4)) << pty.dump();
  struct Case {
    int cols, rows;
  };
  for (const Case& size : {Case{90, 30}, Case{84, 26}, Case{80, 11}}) {
    SCOPED_TRACE(std::to_string(size.cols) + " x " + std::to_string(size.rows));
    pty.resize(size.cols, size.rows);
    const int c = size.cols / 2, bottom = size.rows - 2, top = bottom - 14 < 1 ? 1 : bottom - 14;
    const int rows = bottom - top - 4;
    EXPECT_TRUE(pty.wait_for_text(keys, E2E_WAIT_MS, bottom - 1)) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text(header, E2E_WAIT_MS, top + 2)) << pty.dump();
    pty.wait_quiet(100, E2E_WAIT_MS);
    // The bar on the fifth entry, on the last row shown when fewer rows than that are.
    const int bar = top + 3 + (rows > 4 ? 4 : rows - 1);
    for (int row = top + 3; row < top + 3 + rows; ++row)
      EXPECT_EQ(row == bar, barred(c - 20, row)) << "row " << row << "\n" << pty.dump();
  }
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone(header, E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(100, E2E_WAIT_MS);
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 10)) << pty.dump();
  EXPECT_EQ(std::string::npos, pty.screen_text().find("RET:")) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("LOCAL.TXT", E2E_WAIT_MS)) << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS, "Y");
}

// The connection dialog open when the window changes its size comes back centred on the new size
// at the step it is at, with the fields typed so far; the password only ever as stars. Answered,
// it connects with what was typed and leaves the list of the new size.
TEST_F(NetuseEndToEnd, TheConnectDialogFollowsTheWindowWithItsFields) {
  const std::string share = (root() / "share").string();
  ASSERT_LT(share.size(), 37u);
  PtyScreen pty(options());
  ASSERT_NO_FATAL_FAILURE(open_connect_dialog(pty));
  type(pty, "g:\r");
  type(pty, share + "\r");
  type(pty, "hunter2");
  ASSERT_TRUE(pty.wait_for_text("*******", E2E_WAIT_MS)) << pty.dump();
  // The dialog centred for the size: labels, the fields typed and the stars in their places.
  auto check_dialog = [&](int cols, int rows, bool asking) {
    SCOPED_TRACE(std::to_string(cols) + " x " + std::to_string(rows));
    const int c = cols / 2, m = (rows - 1) / 2;
    EXPECT_TRUE(pty.wait_for_text("デバイス名:", E2E_WAIT_MS, m - 1)) << pty.dump();
    pty.wait_quiet(100, E2E_WAIT_MS);
    EXPECT_EQ("デ", pty.cell(c - 25, m - 1).text) << pty.dump();
    EXPECT_EQ("g", pty.cell(c - 12, m - 1).text) << pty.dump();
    EXPECT_EQ("リ", pty.cell(c - 25, m).text) << pty.dump();
    EXPECT_EQ(share.substr(0, 1), pty.cell(c - 12, m).text) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text(share, E2E_WAIT_MS, m)) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text("パスワード:", E2E_WAIT_MS, m + 1)) << pty.dump();
    for (int k = 0; k < 7; ++k) EXPECT_EQ("*", pty.cell(c - 12 + k, m + 1).text) << pty.dump();
    EXPECT_EQ(" ", pty.cell(c - 12 + 7, m + 1).text) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text(asking ? "よろしいですか？ (Y/N)" : "リソースの接続パラメータを入力してください",
                                  E2E_WAIT_MS, m + 2))
        << pty.dump();
    EXPECT_EQ(std::string::npos, pty.screen_text().find("hunter2")) << pty.dump();
    EXPECT_EQ(std::string::npos, pty.screen_text().find("too small")) << pty.dump();
  };
  pty.resize(90, 30);
  check_dialog(90, 30, false);
  type(pty, "\r");
  ASSERT_TRUE(pty.wait_for_text("よろしいですか？ (Y/N)", E2E_WAIT_MS)) << pty.dump();
  pty.resize(84, 26);
  check_dialog(84, 26, true);
  // N goes back to the password, typed on where it was; Y connects with the fields kept.
  type(pty, "n");
  ASSERT_TRUE(pty.wait_for_text_gone("よろしいですか？ (Y/N)", E2E_WAIT_MS)) << pty.dump();
  pty.resize(80, 25);
  check_dialog(80, 25, false);
  type(pty, "\r");
  ASSERT_TRUE(pty.wait_for_text("よろしいですか？ (Y/N)", E2E_WAIT_MS)) << pty.dump();
  type(pty, "y");
  ASSERT_TRUE(pty.wait_for_text("G:      " + share, E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text_gone("デバイス名:", E2E_WAIT_MS)) << pty.dump();
  EXPECT_EQ(std::string::npos, pty.screen_text().find("hunter2")) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text_gone("ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("Logdsk", E2E_WAIT_MS, 24)) << pty.dump();
  quit_with_esc_y(pty, E2E_WAIT_MS, "Y");
}

}  // namespace
}  // namespace qv
