// The real qvv in a pseudo-terminal, browsing a prepared tree on a temporary drive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;

class PanelEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    // The stamps below and the program's listing agree in one time zone, whatever the machine's.
    setenv("TZ", "UTC", 1);
    tzset();
    drive_ = drive().string();
    fs::create_directories(drive_ + "/DOCS");
    fs::create_directories(drive_ + "/SRC");
    file("DOCS/BIG.DAT", 5000);
    file("DOCS/MID.DAT", 300);
    file("DOCS/README.DOC", 50);
    file("DOCS/A.TXT", 10);
    file("SRC/MAIN.C", 1);
    file("NOTES.TXT", 2);
  }
  void file(const std::string& rel, size_t size) {
    std::string path = drive_ + "/" + rel;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    std::tm t{};
    t.tm_year = 101;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 6;
    t.tm_isdst = -1;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::mktime(&t);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  void key(PtyScreen& pty, TermKey::Kind kind) {
    TermKey k;
    k.kind = kind;
    sent_at_ = pty.bytes_received();
    pty.send_key(k);
  }
  // The bar is drawn reversed: the entry's colour becomes the background. The right half of a
  // double-width character carries no attributes of its own and goes with its left half.
  static bool in_bar(const term::testing::CellInfo& c) { return c.reverse || c.bg > 0; }
  // The text under the cursor bar in the list area, trailing blanks removed.
  static std::string bar_text(const PtyScreen& pty) {
    for (int r = 6; r < pty.rows() - 2; ++r) {
      for (int c = 0; c < pty.cols(); ++c) {
        if (pty.cell(c, r).text.empty() || !in_bar(pty.cell(c, r))) continue;
        std::string s;
        for (int k = c; k < pty.cols(); ++k) {
          const auto cell = pty.cell(k, r);
          if (!cell.text.empty() && !in_bar(cell)) break;
          s += cell.text;
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
      }
    }
    return "";
  }
  // Waits until the program has answered what was sent last: some output (at most a second; a
  // key may change nothing on the screen), then a pause in it.
  bool settle(PtyScreen& pty) { return wait_answered(pty, sent_at_, 1000, 100, E2E_WAIT_MS); }
  void send(PtyScreen& pty, std::string_view bytes) {
    sent_at_ = pty.bytes_received();
    pty.send(bytes);
  }
  // Keys one at a time, each after the program has answered the one before: the DOS/V edition
  // drops keys typed ahead of a read.
  void slowly(PtyScreen& pty, std::string_view keys) {
    for (char c : keys) {
      send(pty, std::string(1, c));
      settle(pty);
    }
  }

  std::string drive_;
  size_t sent_at_ = 0;
};

TEST_F(PanelEndToEnd, BrowsesMarksSwitchesFormsSortsAndMasks) {
  PtyScreen pty(options("", 80, 25, {"TZ=UTC"}));  // the program starts in the drive's root
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH},
                             "NOTES.TXT", E2E_WAIT_MS));
  ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();

  // Sort by name, ascending: the directories first.
  send(pty, "s");
  ASSERT_TRUE(pty.wait_for_text("ソート条件を入力してください", E2E_WAIT_MS)) << pty.dump();
  slowly(pty, "nuy");
  ASSERT_TRUE(pty.wait_for_text_gone("ソート条件", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_LT(row_of(pty, "DOCS"), row_of(pty, "SRC")) << pty.dump();
  EXPECT_LT(row_of(pty, "SRC"), row_of(pty, "NOTES.TXT")) << pty.dump();
  EXPECT_EQ(0, bar_text(pty).rfind("DOCS", 0)) << pty.dump();

  // In and out with RET, BS and \ .
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text("C:\\DOCS", E2E_WAIT_MS, 3)) << pty.dump();
  settle(pty);
  EXPECT_EQ(0, bar_text(pty).find(" 親 ﾃﾞｨﾚｸﾄﾘ")) << pty.dump();
  key(pty, TermKey::Kind::Backspace);
  ASSERT_TRUE(pty.wait_for_text_gone("C:\\DOCS", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_EQ(0, bar_text(pty).rfind("DOCS", 0)) << "the bar is on the directory left\n" << pty.dump();
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text("C:\\DOCS", E2E_WAIT_MS, 3)) << pty.dump();
  send(pty, "\\");
  ASSERT_TRUE(pty.wait_for_text_gone("C:\\DOCS", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_EQ(0, bar_text(pty).rfind("DOCS", 0)) << pty.dump();
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text("C:\\DOCS", E2E_WAIT_MS, 3)) << pty.dump();

  // Form 1: the full line with seconds.
  send(pty, "1");
  ASSERT_TRUE(pty.wait_for_text("BIG.DAT           5000 01-02-03 04:05:06", E2E_WAIT_MS)) << pty.dump();

  // Sort by size, descending: the dot entries stay first, the biggest file follows.
  send(pty, "s");
  ASSERT_TRUE(pty.wait_for_text("ソート条件を入力してください", E2E_WAIT_MS)) << pty.dump();
  slowly(pty, "sdy");
  ASSERT_TRUE(pty.wait_for_text_gone("ソート条件", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  int big = row_of(pty, "BIG.DAT");
  EXPECT_EQ(8, big) << pty.dump();
  EXPECT_EQ(big + 1, row_of(pty, "MID.DAT")) << pty.dump();
  EXPECT_EQ(big + 2, row_of(pty, "README.DOC")) << pty.dump();
  EXPECT_EQ(big + 3, row_of(pty, "A.TXT")) << pty.dump();

  // Mark BIG.DAT with space (the bar moves down), then HOME twice.
  send(pty, "\x14");  // CTRL+T: the first entry
  settle(pty);
  key(pty, TermKey::Kind::Down);
  settle(pty);
  key(pty, TermKey::Kind::Down);
  settle(pty);
  ASSERT_EQ(0, bar_text(pty).rfind("BIG.DAT", 0)) << pty.dump();
  send(pty, " ");
  ASSERT_TRUE(pty.wait_for_text("   1 (     5000)", E2E_WAIT_MS, 3)) << pty.dump();
  settle(pty);
  EXPECT_EQ(0, bar_text(pty).rfind("MID.DAT", 0)) << pty.dump();
  EXPECT_EQ("*", pty.cell(1, big).text) << pty.dump();
  key(pty, TermKey::Kind::Home);
  ASSERT_TRUE(pty.wait_for_text("   0 (        0)", E2E_WAIT_MS, 3)) << pty.dump();
  key(pty, TermKey::Kind::Home);
  ASSERT_TRUE(pty.wait_for_text("   4 (     5360)", E2E_WAIT_MS, 3)) << pty.dump();
  settle(pty);
  for (int r = big; r < big + 4; ++r) EXPECT_EQ("*", pty.cell(1, r).text) << r << pty.dump();
  EXPECT_EQ(" ", pty.cell(1, big - 1).text) << "a directory is never marked\n" << pty.dump();

  // Forms 2, 3 and 5.
  send(pty, "2");
  ASSERT_TRUE(pty.wait_for_text("BIG.DAT           5000 01-02-03 04:05 ", E2E_WAIT_MS, big)) << pty.dump();
  EXPECT_EQ(std::string::npos, pty.row_text(big).find("04:05:06")) << pty.dump();
  send(pty, "3");
  settle(pty);
  EXPECT_NE(std::string::npos, pty.row_text(big).find("BIG.DAT           5000")) << pty.dump();
  EXPECT_EQ(std::string::npos, pty.row_text(big).find("01-02-03")) << pty.dump();
  send(pty, "5");
  settle(pty);
  EXPECT_NE(std::string::npos, pty.row_text(big).find("BIG.DAT")) << pty.dump();
  EXPECT_EQ(std::string::npos, pty.row_text(big).find("5000")) << pty.dump();

  // The mask: only *.TXT from now on, here and after leaving the directory.
  send(pty, "f");
  ASSERT_TRUE(pty.wait_for_text("ファイル名のマスクパターンを入力してください", E2E_WAIT_MS)) << pty.dump();
  key(pty, TermKey::Kind::End);  // clears the line
  slowly(pty, "*.TXT\r");
  ASSERT_TRUE(pty.wait_for_text_gone("BIG.DAT", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_NE(-1, row_of(pty, "A.TXT")) << pty.dump();
  EXPECT_EQ(-1, row_of(pty, "README.DOC")) << pty.dump();
  key(pty, TermKey::Kind::Backspace);
  ASSERT_TRUE(pty.wait_for_text_gone("C:\\DOCS", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_NE(-1, row_of(pty, "NOTES.TXT")) << pty.dump();
  EXPECT_EQ(-1, row_of(pty, "SRC")) << pty.dump();

  // Logdsk to a drive that does not exist: the message, a key, and the panel stays.
  send(pty, "l");
  ASSERT_TRUE(pty.wait_for_text("変更するドライブ名を入力してください", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("< A: - C: >", E2E_WAIT_MS)) << pty.dump();
  slowly(pty, "Q:\r");
  ASSERT_TRUE(pty.wait_for_text("指定されたドライブはありません", E2E_WAIT_MS)) << pty.dump();
  send(pty, " ");
  ASSERT_TRUE(pty.wait_for_text_gone("指定されたドライブはありません", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_NE(-1, row_of(pty, "NOTES.TXT")) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();

  // Leave: ESC, then Y in the end prompt.
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text("終了", E2E_WAIT_MS)) << pty.dump();
  send(pty, "y");
  EXPECT_EQ(0, pty.wait_exit(E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.terminal_restored());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The PC-98 edition lists the same tree through its own screen.
TEST_F(PanelEndToEnd, Qv98ListsTheTreeAndEntersADirectory) {
  PtyScreen pty(options("", 80, 25, {"TZ=UTC"}));
  ASSERT_TRUE(start_and_wait(pty, {QV98_PATH},
                             "NOTES.TXT", E2E_WAIT_MS));
  ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();
  EXPECT_NE(std::string::npos, pty.row_text(0).find("QV Version 1.23h")) << pty.dump();
  int docs = row_of(pty, "DOCS");
  ASSERT_GE(docs, 6) << pty.dump();
  // Down to DOCS, then RET.
  send(pty, "\x14");
  settle(pty);
  for (int r = 6; r < docs; ++r) {
    key(pty, TermKey::Kind::Down);
    settle(pty);
  }
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text("C:\\DOCS", E2E_WAIT_MS, 3)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("BIG.DAT", E2E_WAIT_MS)) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text("終了", E2E_WAIT_MS)) << pty.dump();
  send(pty, "y");
  EXPECT_EQ(0, pty.wait_exit(E2E_WAIT_MS)) << pty.dump();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

using namespace term::testing;

// A directory whose stored attributes (hidden, system, none at all) and a read-only mode lie on
// entries far past the first page: each shows once its page is drawn, a command run at once
// sees them all, and the always-sort mode sorts by them on the first screen.
class LateAttributesEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    for (int i = 0; i < 200; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.DAT", i);
      make_file(name, "x");
    }
    // The names in the order the directory keeps them, as the program lists them.
    std::vector<std::string> order;
    for (const auto& e : std::filesystem::directory_iterator(drive())) order.push_back(e.path().filename());
    ASSERT_EQ(200u, order.size());
    first_ = order[0];
    shaded_ = order[5];
    plain_ = order[6];
    hidden_ = order[120];
    system_ = order[121];
    readonly_ = order[122];
    bare_ = order[123];
    for (const auto& [name, value] : {std::pair{first_, "0x22"}, {shaded_, "0x2"}, {hidden_, "0x2"},
                                      {system_, "0x4"}, {bare_, "0x0"}}) {
      const std::string path = (drive() / name).string();
      ASSERT_EQ(0, setxattr(path.c_str(), "user.DOSATTRIB", value, std::strlen(value) + 1, 0)) << name;
    }
    ASSERT_EQ(0, chmod((drive() / readonly_).c_str(), 0444));
  }
  // Moves the bar down onto `name` (false when it does not come within a page).
  static bool down_to(PtyScreen& pty, const std::string& name) {
    for (int i = 0; i < 40 && current_name(pty) != name; ++i) {
      if (!settle_key(pty, TermKey::Kind::Down)) return false;
    }
    return current_name(pty) == name;
  }
  // The attribute letters of the details line ("R H S A").
  static std::string letters(const PtyScreen& pty) {
    std::string s;
    for (int c = 46; c < 53; ++c) s += pty.cell(c, 4).text;
    return s;
  }
  // The first rows after a sort by name: the system entry, the hidden ones by name, the
  // read-only one.
  void expect_sorted_by_class(const PtyScreen& pty) const {
    std::vector<std::string> want = {first_, shaded_, hidden_};
    std::sort(want.begin(), want.end());
    want.insert(want.begin(), system_);
    want.push_back(readonly_);
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(6 + static_cast<int>(i), row_of(pty, want[i], 6)) << want[i] << "\n" << pty.dump();
  }
  // The colour of an entry shown in the list (at its first character).
  static int colour_of(const PtyScreen& pty, const std::string& name) {
    const int r = row_of(pty, name, 6);
    if (r < 0) return -1;
    return pty.cell(static_cast<int>(pty.row_text(r).find(name)), r).fg;
  }
  std::string first_, shaded_, plain_, hidden_, system_, readonly_, bare_;
};

TEST_F(LateAttributesEndToEnd, ShowOnTheirPageAndCommandsSeeThemAll) {
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "Files   200", E2E_WAIT_MS, 4));
  settle(pty);
  ASSERT_EQ(-1, row_of(pty, hidden_)) << "the entries lie past the first page\n" << pty.dump();
  // The first page's own stored attributes are on the first screen: in the details line of
  // the entry under the bar, and in the colour of a hidden entry.
  EXPECT_EQ(first_, current_name(pty)) << pty.dump();
  EXPECT_EQ("- H - A", letters(pty)) << pty.dump();
  EXPECT_NE(colour_of(pty, plain_), colour_of(pty, shaded_)) << pty.dump();

  // Page 4 holds them: each with its attribute, the stored ones read before they are drawn.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(settle_key(pty, TermKey::Kind::PgDn));
  ASSERT_NE(-1, row_of(pty, hidden_, 6)) << pty.dump();
  const struct {
    const std::string& name;
    const char* shown;
  } cases[] = {{hidden_, "- H - -"}, {system_, "- - S -"}, {readonly_, "R - - A"}, {bare_, "- - - -"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(down_to(pty, c.name)) << c.name << "\n" << pty.dump();
    EXPECT_EQ(c.shown, letters(pty)) << c.name << "\n" << pty.dump();
  }
  quit_with_esc_y(pty, E2E_WAIT_MS);

  // A sort as the first command, no page drawn but the first: the system entry first, then the
  // hidden one, then the read-only one.
  PtyScreen again(options());
  ASSERT_TRUE(start_and_wait(again, {QVV_PATH}, "Files   200", E2E_WAIT_MS, 4));
  type(again, "s");
  ASSERT_TRUE(again.wait_for_text(utf8(u8"ソート条件を入力してください"), E2E_WAIT_MS)) << again.dump();
  type(again, "nuy");
  ASSERT_TRUE(again.wait_for_text_gone(utf8(u8"ソート条件"), E2E_WAIT_MS)) << again.dump();
  settle(again);
  expect_sorted_by_class(again);
  quit_with_esc_y(again, E2E_WAIT_MS);
}

TEST_F(LateAttributesEndToEnd, AlwaysSortOrdersTheFirstScreenByThem) {
  write_settings("@environ\nsort = 1\n@end\n");
  PtyScreen pty(options());
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "Files   200", E2E_WAIT_MS, 4));
  settle(pty);
  EXPECT_EQ(system_, current_name(pty)) << pty.dump();
  EXPECT_EQ("- - S -", letters(pty)) << pty.dump();
  expect_sorted_by_class(pty);
  quit_with_esc_y(pty, E2E_WAIT_MS);
}

}  // namespace
}  // namespace qv
