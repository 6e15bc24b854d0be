// The real qvv starting outside programs in a pseudo-terminal: typed commands, associations,
// archivers, the shortcut menu. The terminal's screen is checked before, during and after.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/input.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using term::TermKey;
using term::testing::PtyScreen;

constexpr int WAIT_MS = 10000;

std::string u8s(std::u8string_view s) { return std::string(PtyScreen::as_bytes(s)); }

[[maybe_unused]] std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ExternEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qvexte2eXXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    root_ = tmpl;
    drive_ = root_ + "/drive";
    fs::create_directories(drive_);
    fs::create_directories(root_ + "/home");
    fs::create_directories(root_ + "/cnf");
    fs::create_directories(root_ + "/tmp");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void file(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(drive_ + "/" + rel).parent_path());
    std::ofstream(drive_ + "/" + rel, std::ios::binary) << content;
  }
  std::vector<std::string> env() const {
    return {"QVDRIVES=C=" + drive_, "QVCNF=" + root_ + "/cnf", "HOME=" + root_ + "/home",
            "TMPDIR=" + root_ + "/tmp", "SHELL=/bin/sh"};
  }
  void start(PtyScreen& pty) {
    ASSERT_TRUE(pty.start({QVV_PATH}, env())) << "cannot start " << QVV_PATH;
    ASSERT_TRUE(pty.wait_for_text("C:\\", WAIT_MS, 3)) << pty.dump();
    settle(pty);
  }
  // Waits until the program has answered what was sent last.
  bool settle(PtyScreen& pty) {
    for (int waited = 0; pty.bytes_received() == sent_at_ && waited < 1000; waited += 10) {
      pty.pump(10);
    }
    return pty.wait_quiet(150, WAIT_MS);
  }
  void send(PtyScreen& pty, std::string_view bytes) {
    sent_at_ = pty.bytes_received();
    pty.send(bytes);
  }
  void key(PtyScreen& pty, TermKey k) {
    sent_at_ = pty.bytes_received();
    pty.send_key(k);
  }
  void key(PtyScreen& pty, TermKey::Kind kind) {
    TermKey k;
    k.kind = kind;
    key(pty, k);
  }
  // Keys one at a time, each after the program has answered the one before.
  void slowly(PtyScreen& pty, std::string_view keys) {
    for (char c : keys) {
      send(pty, std::string(1, c));
      settle(pty);
    }
  }
  // Every cell of the screen, for an exact comparison.
  static std::vector<std::string> cells(const PtyScreen& pty) {
    std::vector<std::string> out;
    for (int r = 0; r < pty.rows(); ++r) {
      for (int c = 0; c < pty.cols(); ++c) {
        const auto cell = pty.cell(c, r);
        std::ostringstream s;
        s << cell.text << '|' << cell.fg << '|' << cell.bg << '|' << cell.reverse << cell.bold
          << cell.underline;
        out.push_back(s.str());
      }
    }
    return out;
  }
  static int row_of(const PtyScreen& pty, const std::string& text) {
    for (int r = 0; r < pty.rows(); ++r) {
      if (pty.row_text(r).find(text) != std::string::npos) return r;
    }
    return -1;
  }
  // Puts the bar on the entry: down from the first entry until the bar's row holds it.
  void bar_to(PtyScreen& pty, const std::string& name) {
    send(pty, "\x14");  // CTRL+T
    settle(pty);
    for (int i = 0; i < 40; ++i) {
      const int r = row_of(pty, name);
      ASSERT_GE(r, 0) << name << "\n" << pty.dump();
      const size_t col = pty.row_text(r).find(name);
      // The bar is drawn reversed (the entry's colour as background).
      auto c = pty.cell(static_cast<int>(col), r);
      if (c.reverse || c.bg > 0) return;
      key(pty, TermKey::Kind::Down);
      settle(pty);
    }
    FAIL() << "no bar on " << name << "\n" << pty.dump();
  }
  // After the key wait of a program: the panel back exactly as it was.
  void expect_panel_back(PtyScreen& pty, const std::vector<std::string>& before) {
    ASSERT_TRUE(pty.wait_for_text("C:\\", WAIT_MS, 3)) << pty.dump();
    settle(pty);
    EXPECT_TRUE(pty.alt_screen());
    const auto after = cells(pty);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i) {
      const int col = static_cast<int>(i) % pty.cols(), row = static_cast<int>(i) / pty.cols();
      if (row == 1) continue;  // the disk figures and the clock move on their own
      EXPECT_EQ(before[i], after[i]) << "cell " << col << "," << row << "\n" << pty.dump();
      if (before[i] != after[i]) break;
    }
  }
  void quit(PtyScreen& pty) {
    send(pty, "q");
    ASSERT_TRUE(pty.wait_for_text(u8"終了", WAIT_MS)) << pty.dump();
    send(pty, "y");
    EXPECT_EQ(0, pty.wait_exit(WAIT_MS)) << pty.dump();
    EXPECT_TRUE(pty.terminal_restored());
  }

  std::string root_, drive_;
  size_t sent_at_ = 0;
};

// A typed command: its output on the normal screen, the key prompt under it, then the panel
// exactly as it was.
TEST_F(ExternEndToEnd, ShellCommandHandsTheScreenOverAndBack) {
  file("A.TXT", "a");
  PtyScreen pty(80, 25);
  start(pty);
  const auto before = cells(pty);
  send(pty, "h");
  ASSERT_TRUE(pty.wait_for_text(u8"実行コマンドを入力してください", WAIT_MS)) << pty.dump();
  settle(pty);
  slowly(pty, "echo HELLO-OUTSIDE");
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text(u8"準備ができたら何かキーを押してください", WAIT_MS)) << pty.dump();
  EXPECT_FALSE(pty.alt_screen());
  EXPECT_GE(row_of(pty, "HELLO-OUTSIDE"), 0) << pty.dump();
  EXPECT_LT(row_of(pty, "HELLO-OUTSIDE"), row_of(pty, u8s(u8"準備ができたら"))) << pty.dump();
  send(pty, " ");
  expect_panel_back(pty, before);
  quit(pty);
}

}  // namespace
}  // namespace qv
