// The real qvv and qv98 in a pseudo-terminal: marked files copied to a typed destination, the same-name box
// answered with U, R, O and N, a tree deleted, a file renamed, directories made and an attribute
// changed, each result checked on the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;


const Program PROGRAMS[] = {{"qvv", QVV_PATH}, {"qv98", QV98_PATH}};

class FileOpsEndToEnd : public ProgramParamFixture {
 protected:
  FileOpsEndToEnd() : ProgramParamFixture("qvfileops") {}
  void SetUp() override {
    drive_ = drive();
    dest_ = root() / "dest";
    fs::create_directories(drive_ / "TREE" / "SUB" / "DEEP");
    fs::create_directories(dest_);
    for (const char* name : {"A1.TXT", "B2.TXT", "C3.TXT"}) write(drive_ / name, name);
    write(drive_ / "TREE" / "T.TXT", "t");
    write(drive_ / "TREE" / "SUB" / "DEEP" / "D.TXT", "d");
  }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  PtyOptions options() const {
    return ProgramParamFixture::options("", 80, 25, {"QVDRIVES=C=" + drive_.string() + ";D=" + dest_.string()});
  }

  // Waits for a prompt, then sends the keys once the program reads them.
  static void answer(PtyScreen& pty, std::u8string_view prompt, std::string_view keys) {
    ASSERT_TRUE(pty.wait_for_text(prompt, E2E_WAIT_MS)) << pty.dump();
    settle(pty);
    pty.send(keys);
  }
  static bool eventually(PtyScreen& pty, const std::function<bool()>& done) {
    for (int waited = 0; waited < E2E_WAIT_MS; waited += 20) {
      if (done()) return true;
      pty.pump(20);
    }
    return done();
  }
  static void backspaces(PtyScreen& pty, int n) {
    for (int i = 0; i < n; ++i) key(pty, TermKey::Kind::Backspace);
  }

  fs::path drive_, dest_;
};

TEST_P(FileOpsEndToEnd, CopySameNameDeleteRenameMkdirAndAttr) {
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {GetParam().path}, "C3.TXT", E2E_WAIT_MS));

  // Mark A1 and B2, copy them to a directory that does not exist yet.
  ASSERT_TRUE(put_on(pty, "A1.TXT")) << pty.dump();
  pty.send(" ");
  ASSERT_TRUE(put_on(pty, "B2.TXT")) << pty.dump();
  pty.send(" ");
  settle(pty);
  key(pty, TermKey::Kind::F, 3);
  answer(pty, u8"コピー先のパスを入力してください", "D:\\OUT\r");
  ASSERT_TRUE(eventually(pty, [&] { return read(dest_ / "OUT" / "B2.TXT") == "B2.TXT"; })) << pty.dump();
  EXPECT_EQ("A1.TXT", read(dest_ / "OUT" / "A1.TXT"));
  EXPECT_FALSE(fs::exists(dest_ / "OUT" / "C3.TXT"));

  // U: the sources are not newer, nothing is copied; the answer covers both files.
  write(dest_ / "OUT" / "A1.TXT", "keep");
  settle(pty);
  key(pty, TermKey::Kind::F, 3);
  answer(pty, u8"コピー先のパスを入力してください", "D:\\OUT\r");
  answer(pty, u8"同名のファイルがあります", "u");
  answer(pty, u8"よろしいですか", "y");
  settle(pty);
  EXPECT_EQ("keep", read(dest_ / "OUT" / "A1.TXT"));

  // R: a new name for the first file; the box comes back for the second: N.
  key(pty, TermKey::Kind::F, 3);
  answer(pty, u8"コピー先のパスを入力してください", "D:\\OUT\r");
  answer(pty, u8"同名のファイルがあります", "r");
  answer(pty, u8"よろしいですか", "y");
  ASSERT_TRUE(pty.wait_for_text(u8"新しい名前を入力してください", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  backspaces(pty, 12);
  pty.send("R1.TXT\r");
  answer(pty, u8"同名のファイルがあります", "n");
  answer(pty, u8"よろしいですか", "y");
  ASSERT_TRUE(eventually(pty, [&] { return fs::exists(dest_ / "OUT" / "R1.TXT"); })) << pty.dump();
  settle(pty);
  EXPECT_EQ("keep", read(dest_ / "OUT" / "A1.TXT"));

  // O: both overwritten.
  key(pty, TermKey::Kind::F, 3);
  answer(pty, u8"コピー先のパスを入力してください", "D:\\OUT\r");
  answer(pty, u8"同名のファイルがあります", "o");
  answer(pty, u8"よろしいですか", "y");
  ASSERT_TRUE(eventually(pty, [&] { return read(dest_ / "OUT" / "A1.TXT") == "A1.TXT"; })) << pty.dump();

  // Delete the tree: A1 and B2 are still marked (a copy elsewhere keeps the marks), so SHIFT+F4
  // chooses the directory.
  ASSERT_TRUE(put_on(pty, "TREE")) << pty.dump();
  key(pty, TermKey::Kind::F, 4, term::MOD_SHIFT);
  answer(pty, u8"ディレクトリ [ TREE", "y");
  ASSERT_TRUE(eventually(pty, [&] { return !fs::exists(drive_ / "TREE"); })) << pty.dump();
  EXPECT_TRUE(fs::exists(drive_ / "A1.TXT"));

  // Rename C3.TXT.
  ASSERT_TRUE(put_on(pty, "C3.TXT")) << pty.dump();
  key(pty, TermKey::Kind::F, 5);
  ASSERT_TRUE(pty.wait_for_text(u8"の名称を変更します", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  backspaces(pty, 12);
  pty.send("RENAMED.TXT\r");
  ASSERT_TRUE(eventually(pty, [&] { return fs::exists(drive_ / "RENAMED.TXT"); })) << pty.dump();
  EXPECT_FALSE(fs::exists(drive_ / "C3.TXT"));

  // Make directories: several levels with SHIFT+F5, one level with K.
  settle(pty);
  key(pty, TermKey::Kind::F, 5, term::MOD_SHIFT);
  answer(pty, u8"作成するディレクトリ名を入力してください", "X1\\X2\\X3\r");
  ASSERT_TRUE(eventually(pty, [&] { return fs::is_directory(drive_ / "X1" / "X2" / "X3"); })) << pty.dump();
  settle(pty);
  pty.send("k");
  answer(pty, u8"作成するディレクトリ名を入力してください", "ONE\r");
  ASSERT_TRUE(eventually(pty, [&] { return fs::is_directory(drive_ / "ONE"); })) << pty.dump();

  // Attr: Read Only on for A1.TXT.
  ASSERT_TRUE(put_on(pty, "A1.TXT")) << pty.dump();
  pty.send("a");
  ASSERT_TRUE(pty.wait_for_text(u8"旧", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  pty.send(" \r");
  ASSERT_TRUE(eventually(pty, [&] {
    struct stat st;
    return stat((drive_ / "A1.TXT").c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
  })) << pty.dump();

  settle(pty);
  quit_with_esc_y(pty, E2E_WAIT_MS);
}

INSTANTIATE_TEST_SUITE_P(Programs, FileOpsEndToEnd, ::testing::ValuesIn(PROGRAMS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
