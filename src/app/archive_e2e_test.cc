// The real qvv in a pseudo-terminal with real archives: ZIP and LZH files made on Japanese
// systems (CP932 names, built byte by byte) unpack to UTF-8 host names, a hostile archive writes
// nothing outside the destination, an archive is a drive that lists, views and copies out, and
// Logdsk opens an archive and a disk image given by their paths on new letters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/archive/testing/archive_bytes.h"
#include "platform/image/testing/image_fixtures.h"
#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"
#include "platform/text/codec.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;
namespace ab = archive::testing;
using image::testing::sh;
using image::testing::slurp;
using image::testing::spit;


std::string cp932(std::u8string_view s) { return *text::utf8_to_cp932(utf8(s)); }

class ArchiveEndToEnd : public ProgramFixture {
 protected:
  ArchiveEndToEnd() : ProgramFixture("qvarce2e") {}
  void SetUp() override {
    host_ = root_ + "/host";
    fs::create_directories(host_);
  }

  PtyOptions options() const {
    PtyOptions o;
    o.cwd = host_;
    return o;
  }
  // qvv in the host directory with `drives` as QVDRIVES, no settings file.
  void start(PtyScreen& pty, const std::string& drives, const std::string& wait_for) {
    ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, environment({"QVDRIVES=" + drives, "HOME=" + root_}),
                               wait_for, E2E_WAIT_MS))
        << pty.dump();
    settle(pty);
  }
  static void settle(PtyScreen& pty) { pty.wait_quiet(150, E2E_WAIT_MS); }
  // Down from the first entry until the details line names the entry.
  static void bar_to(PtyScreen& pty, const std::string& name) {
    pty.send("\x14");  // CTRL+T
    settle(pty);
    for (int i = 0; i < 40; ++i) {
      if (current_name(pty) == name) return;
      key(pty, TermKey::Kind::Down);
      settle(pty);
    }
    FAIL() << "no bar on " << name << "\n" << pty.dump();
  }
  static void unpack(PtyScreen& pty, const std::string& archive, const std::string& dest) {
    ASSERT_NO_FATAL_FAILURE(bar_to(pty, archive));
    pty.send("u");
    ASSERT_TRUE(pty.wait_for_text(utf8(u8"解凍（展開）先のパスを入力してください"), E2E_WAIT_MS)) << pty.dump();
    settle(pty);
    pty.send(dest + "\r");
    ASSERT_TRUE(pty.wait_for_text_gone(u8"解凍（展開）先のパスを入力してください", E2E_WAIT_MS)) << pty.dump();
    settle(pty);
  }
  static void logdsk(PtyScreen& pty, const std::string& path) {
    pty.send("l");
    ASSERT_TRUE(pty.wait_for_text(utf8(u8"変更するドライブ名を入力してください"), E2E_WAIT_MS)) << pty.dump();
    settle(pty);
    pty.send(path + "\r");
  }

  std::string root_ = root().string();
  std::string host_;
};

TEST_F(ArchiveEndToEnd, JapaneseZipAndLzhUnpackToUtf8HostNames) {
  spit(host_ + "/SJ.ZIP",
       ab::zip({{cp932(u8"日本語/表示.txt"), "zip member\n"}, {cp932(u8"ソフト.txt"), "soft\n"}}));
  spit(host_ + "/SJ.LZH", ab::lzh({{cp932(u8"表示\\能力.txt"), "lzh member\n"}}));
  PtyScreen pty(options());
  ASSERT_NO_FATAL_FAILURE(start(pty, "C=" + host_, "SJ.ZIP"));
  ASSERT_NO_FATAL_FAILURE(unpack(pty, "SJ.ZIP", "C:\\OUT\\Z"));
  ASSERT_NO_FATAL_FAILURE(unpack(pty, "SJ.LZH", "C:\\OUT\\L"));
  ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));
  EXPECT_EQ("zip member\n", slurp(host_ + utf8(u8"/OUT/Z/日本語/表示.txt")));
  EXPECT_EQ("soft\n", slurp(host_ + utf8(u8"/OUT/Z/ソフト.txt")));
  EXPECT_EQ("lzh member\n", slurp(host_ + utf8(u8"/OUT/L/表示/能力.txt")));
}

TEST_F(ArchiveEndToEnd, HostileArchiveWritesNothingOutsideTheDestination) {
  const std::string outside = root_ + "/outside";
  fs::create_directories(outside);
  spit(outside + "/victim", "victim");
  spit(host_ + "/EVIL.TAR", ab::tar({{"../../escaped", "x"},
                                     {outside + "/absolute", "abs"},
                                     {"link", outside, '2'},
                                     {"link/through", "through"},
                                     {"link/victim", "overwritten"},
                                     {"OK.TXT", "fine"}}));
  PtyScreen pty(options());
  ASSERT_NO_FATAL_FAILURE(start(pty, "C=" + host_, "EVIL.TAR"));
  ASSERT_NO_FATAL_FAILURE(bar_to(pty, "EVIL.TAR"));
  pty.send("u");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"解凍（展開）先のパスを入力してください"), E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  pty.send("C:\\OUT\r");
  // The members left out are named in a box.
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"展開しなかったファイル 3 個"), E2E_WAIT_MS)) << pty.dump();
  pty.send("\r");
  settle(pty);
  ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));
  EXPECT_EQ("victim", slurp(outside + "/victim"));
  EXPECT_FALSE(fs::exists(outside + "/through"));
  EXPECT_FALSE(fs::exists(outside + "/absolute"));
  EXPECT_FALSE(fs::exists(root_ + "/escaped"));
  EXPECT_FALSE(fs::exists(host_ + "/escaped"));
  EXPECT_EQ("abs", slurp(host_ + "/OUT" + outside + "/absolute"));
  EXPECT_EQ("fine", slurp(host_ + "/OUT/OK.TXT"));
}

TEST_F(ArchiveEndToEnd, AnArchiveDriveListsViewsAndCopiesOut) {
  const std::string zip = root_ + "/docs.zip";
  spit(zip, ab::zip({{"README.TXT", "read me from the archive\r\n"},
                     {cp932(u8"資料/報告.txt"), "report\r\n"}}));
  spit(host_ + "/README.TXT", "the host's own\r\n");
  PtyScreen pty(options());
  ASSERT_NO_FATAL_FAILURE(start(pty, "C=" + host_ + ";D=" + zip, "README.TXT"));
  ASSERT_NO_FATAL_FAILURE(logdsk(pty, "D:"));
  ASSERT_TRUE(pty.wait_for_text("Path D:\\", E2E_WAIT_MS)) << pty.dump();
  // The Japanese directory name is shown as itself (an 8.3 name in Shift-JIS).
  EXPECT_TRUE(pty.wait_for_text(utf8(u8"資料"), E2E_WAIT_MS)) << pty.dump();

  // The viewer reads the member.
  ASSERT_NO_FATAL_FAILURE(bar_to(pty, "README.TXT"));
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text("FILE : README.TXT", E2E_WAIT_MS, 0)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("read me from the archive", E2E_WAIT_MS)) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text("Path D:\\", E2E_WAIT_MS)) << pty.dump();
  settle(pty);

  // Copied out onto the host's file of that name: the same-name box, O overwrites.
  key(pty, TermKey::Kind::F, 3);
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"コピー先のパスを入力してください"), E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  pty.send("C:\\\r");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"同名のファイルがあります"), E2E_WAIT_MS)) << pty.dump();
  pty.send("o");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"よろしいですか"), E2E_WAIT_MS)) << pty.dump();
  pty.send("y");
  ASSERT_TRUE(pty.wait_for_text_gone(u8"同名のファイルがあります", E2E_WAIT_MS)) << pty.dump();
  settle(pty);

  // Delete inside the archive is refused as a write-protected disk; the member stays.
  pty.send("d");
  settle(pty);
  if (pty.screen_text().find(utf8(u8"書き込み禁止")) == std::string::npos) pty.send("y");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"書き込み禁止のディスクに書き込もうとしました"), E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  pty.send("a");
  ASSERT_TRUE(pty.wait_for_text_gone(u8"書き込み禁止のディスクに書き込もうとしました", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"ファイルが削除できませんでした"), E2E_WAIT_MS)) << pty.dump();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text_gone(u8"ファイルが削除できませんでした", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_GE(row_of(pty, "README.TXT", 6), 6) << pty.dump();
  ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));
  EXPECT_EQ("read me from the archive\r\n", slurp(host_ + "/README.TXT"));
}

TEST_F(ArchiveEndToEnd, LogdskOpensAnArchiveAndAnImageOnNewLetters) {
  spit(host_ + "/T.ZIP", ab::zip({{"INZIP.TXT", "in the zip\r\n"}}));
  ASSERT_EQ(0, sh("mkfs.fat -C -n QVIMAGE --invariant " + host_ + "/FD.IMG 1440 >/dev/null"));
  spit(root_ + "/INIMG.TXT", "in the image\r\n");
  ASSERT_EQ(0, sh("mcopy -i " + host_ + "/FD.IMG " + root_ + "/INIMG.TXT ::/"));
  PtyScreen pty(options());
  ASSERT_NO_FATAL_FAILURE(start(pty, "C=" + host_, "T.ZIP"));

  ASSERT_NO_FATAL_FAILURE(logdsk(pty, "C:\\T.ZIP"));
  ASSERT_TRUE(pty.wait_for_text("Path D:\\", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("INZIP.TXT", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  ASSERT_NO_FATAL_FAILURE(logdsk(pty, "C:\\FD.IMG"));
  ASSERT_TRUE(pty.wait_for_text("Path E:\\", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("INIMG.TXT", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  // The letters stay for the run: back to D: by its letter; the zip given again is D: again.
  ASSERT_NO_FATAL_FAILURE(logdsk(pty, "C:\\"));
  ASSERT_TRUE(pty.wait_for_text("Path C:\\", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  ASSERT_NO_FATAL_FAILURE(logdsk(pty, "D:"));
  ASSERT_TRUE(pty.wait_for_text("INZIP.TXT", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  ASSERT_NO_FATAL_FAILURE(logdsk(pty, "C:\\T.ZIP"));
  ASSERT_TRUE(pty.wait_for_text("Path D:\\", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  // A file that is neither says why and the panel stays.
  spit(host_ + "/NOTE.TXT", "just text\n");
  ASSERT_NO_FATAL_FAILURE(logdsk(pty, "C:\\NOTE.TXT"));
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"ドライブとして開けませんでした"), E2E_WAIT_MS)) << pty.dump();
  pty.send("\r");
  settle(pty);
  EXPECT_TRUE(pty.wait_for_text("Path D:\\", E2E_WAIT_MS)) << pty.dump();
  ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));
}

}  // namespace
}  // namespace qv
