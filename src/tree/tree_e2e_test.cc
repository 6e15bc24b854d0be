// The real qvv in a pseudo-terminal: a directory picked with the Tree command, with SHIFT+L and
// with the SHIFT form of the Copy destination, and a file found with the search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

class TreeEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    drive_ = drive();
    // The tree: C:\, DATA, PROJ, PROJ\DOC, PROJ\SRC (lines 0 to 4).
    fs::create_directories(drive_ / "PROJ" / "SRC");
    fs::create_directories(drive_ / "PROJ" / "DOC");
    fs::create_directories(drive_ / "DATA");
    std::ofstream(drive_ / "NOTE.TXT") << "note";
    std::ofstream(drive_ / "PROJ" / "DOC" / "MANUAL.TXT") << "manual";
    std::ofstream(drive_ / "PROJ" / "SRC" / "MAIN.C") << "int main;";
  }
  // Starts qvv (or the program given) and waits for the root's listing.
  void start(PtyScreen& pty, const char* program = QVV_PATH) {
    ASSERT_TRUE(start_and_wait(pty, {program}, "NOTE.TXT", E2E_WAIT_MS));
    pty.wait_quiet(150, E2E_WAIT_MS);
  }
  // In tree mode (its lines drawn), moves the bar `downs` lines and picks.
  static void pick_line(PtyScreen& pty, int downs) {
    ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 6)) << pty.dump();
    ASSERT_TRUE(pty.wait_for_text("SRC", E2E_WAIT_MS, 10)) << pty.dump();
    for (int i = 0; i < downs; ++i) settle(pty, "\x1b[B");
    pty.send("\r");
  }
  static void end(PtyScreen& pty) {
    pty.send("qy");
    EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 0) << pty.dump();
    EXPECT_TRUE(pty.terminal_restored()) << pty.dump();
  }

  fs::path drive_;
};

TEST_F(TreeEndToEnd, TreeCommandChangesToThePickedDirectory) {
  for (const char* program : {QVV_PATH, QV98_PATH}) {
    SCOPED_TRACE(program);
    PtyScreen pty(options());
    start(pty, program);
    settle(pty, "t");
    // Each level indents by one two-column piece; the DOS/V pieces as the terminal shows them
    // (the PC-98 ones are the console's drawing of row 0x86).
    const bool dosv = std::string_view(program) == QVV_PATH;
    ASSERT_TRUE(pty.wait_for_text(dosv ? u8"  ├─DATA" : u8"DATA", E2E_WAIT_MS, 7)) << pty.dump();
    ASSERT_TRUE(pty.wait_for_text(dosv ? u8"  └─PROJ" : u8"PROJ", E2E_WAIT_MS, 8)) << pty.dump();
    ASSERT_TRUE(pty.wait_for_text(dosv ? u8"    ├─DOC" : u8"    ", E2E_WAIT_MS, 9)) << pty.dump();
    ASSERT_TRUE(pty.wait_for_text("DOC", E2E_WAIT_MS, 9)) << pty.dump();
    pick_line(pty, 3);  // PROJ\DOC
    ASSERT_TRUE(pty.wait_for_text("C:\\PROJ\\DOC", E2E_WAIT_MS, 3)) << pty.dump();
    EXPECT_TRUE(pty.wait_for_text("MANUAL.TXT", E2E_WAIT_MS)) << pty.dump();
    end(pty);
  }
}

TEST_F(TreeEndToEnd, ShiftLPicksTheDriveAndDirectoryFromTheTree) {
  PtyScreen pty(options());
  start(pty);
  settle(pty, "L");  // a capital is the letter with SHIFT
  ASSERT_TRUE(pty.wait_for_text(u8"ドライブ名を入力してください", E2E_WAIT_MS)) << pty.dump();
  settle(pty, "\r");
  pick_line(pty, 4);  // PROJ\SRC
  ASSERT_TRUE(pty.wait_for_text("C:\\PROJ\\SRC", E2E_WAIT_MS, 3)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("MAIN.C", E2E_WAIT_MS)) << pty.dump();
  end(pty);
}

TEST_F(TreeEndToEnd, ShiftedCopyDestinationIsPickedFromTheTree) {
  PtyScreen pty(options());
  start(pty);
  for (int i = 0; i < 8 && current_name(pty) != "NOTE.TXT"; ++i) settle(pty, "\x1b[B");
  ASSERT_EQ(current_name(pty), "NOTE.TXT") << pty.dump();
  settle(pty, "C");
  ASSERT_TRUE(pty.wait_for_text(u8"ドライブ名を入力してください", E2E_WAIT_MS)) << pty.dump();
  settle(pty, "\r");
  pick_line(pty, 1);  // DATA
  for (int waited = 0; !fs::exists(drive_ / "DATA" / "NOTE.TXT") && waited < E2E_WAIT_MS; waited += 20)
    pty.pump(20);
  ASSERT_TRUE(fs::exists(drive_ / "DATA" / "NOTE.TXT")) << pty.dump();
  std::ifstream in(drive_ / "DATA" / "NOTE.TXT");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "note");
  pty.wait_quiet(200, E2E_WAIT_MS);
  end(pty);
}

TEST_F(TreeEndToEnd, SearchFindsTheFileAndTheSavedDirectoryBringsItBack) {
  PtyScreen pty(options());
  start(pty);
  settle(pty, "w");
  ASSERT_TRUE(pty.wait_for_text(u8"検索するファイル名を入力してください", E2E_WAIT_MS)) << pty.dump();
  settle(pty, "MANUAL.TXT\r");
  ASSERT_TRUE(pty.wait_for_text(u8"検索ファイルパターン [ MANUAL.TXT   ]", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("C:\\PROJ\\DOC\\", E2E_WAIT_MS)) << pty.dump();
  settle(pty, "\r");
  ASSERT_TRUE(pty.wait_for_text("C:\\PROJ\\DOC", E2E_WAIT_MS, 3)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("MANUAL.TXT", E2E_WAIT_MS)) << pty.dump();

  settle(pty, "\x1b[2~");  // INS
  ASSERT_TRUE(pty.wait_for_text(u8"ディレクトリを保存しました", E2E_WAIT_MS)) << pty.dump();
  settle(pty, "\\");  // to the root
  ASSERT_TRUE(pty.wait_for_text("NOTE.TXT", E2E_WAIT_MS)) << pty.dump();
  settle(pty, "\x1b[3~");  // DEL
  ASSERT_TRUE(pty.wait_for_text("C:\\PROJ\\DOC", E2E_WAIT_MS, 3)) << pty.dump();
  end(pty);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// With the kitty keyboard protocol ALT is reported held alone: the file box of the directory
// under the bar is there while it is held and gone when it is let go.
TEST_F(TreeEndToEnd, FileBoxWhileAltIsHeld) {
  using term::TermKey;
  PtyOptions o = options();
  o.kitty = true;
  PtyScreen pty(o);
  start(pty);
  auto press = [&](TermKey k) {
    pty.send_key(k);
    k.event = term::EVENT_RELEASE;
    pty.send_key(k);
    pty.wait_quiet(50, E2E_WAIT_MS);
  };
  TermKey t;
  t.kind = TermKey::Kind::Char;
  t.ch = 't';
  press(t);
  ASSERT_TRUE(pty.wait_for_text("SRC", E2E_WAIT_MS, 10)) << pty.dump();
  TermKey down;
  down.kind = TermKey::Kind::Down;
  for (int i = 0; i < 3; ++i) press(down);  // PROJ\DOC
  pty.send_key(modifier_event(57443, term::MOD_ALT, term::MOD_ALT, true));  // left Alt
  ASSERT_TRUE(pty.wait_for_text("MANUAL.TXT", E2E_WAIT_MS, 7)) << pty.dump();
  pty.send_key(modifier_event(57443, term::MOD_ALT, 0, false));
  ASSERT_TRUE(pty.wait_for_text_gone("MANUAL.TXT", E2E_WAIT_MS)) << pty.dump();
  TermKey esc;
  esc.kind = TermKey::Kind::Esc;
  press(esc);
  ASSERT_TRUE(pty.wait_for_text("NOTE.TXT", E2E_WAIT_MS)) << pty.dump();
  pty.send("qy");
  EXPECT_EQ(pty.wait_exit(E2E_WAIT_MS), 0) << pty.dump();
}

}  // namespace
}  // namespace qv
