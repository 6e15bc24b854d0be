// The real qvv in a pseudo-terminal with a PC-98 hard-disk image as drive D: marked files copied
// from a host directory into the image and back, checked with mtools and on the host, and a file
// inside the image in the viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/image/testing/image_fixtures.h"
#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace image::testing;
using namespace term::testing;

class ImageEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    host_ = root_ + "/host";
    fs::create_directories(host_);
    spit(host_ + "/HELLO.TXT", "hello from the host\r\n");
    std::string data;
    for (int i = 0; i < 70000; ++i) data += static_cast<char>((i * 31 + 7) & 0xFF);
    spit(host_ + "/DATA.BIN", data);
    data_ = data;
    hdi_ = root_ + "/hd.hdi";
    make_hdi(root_, hdi_, "");
  }

  // Both files of the shown directory marked, F3, `dest` typed: false (with the screen) when a
  // step does not show.
  static ::testing::AssertionResult copy_both_files(PtyScreen& pty, const std::string& dest) {
    key(pty, TermKey::Kind::Home);
    if (!pty.wait_for_text("Marked    2", E2E_WAIT_MS))
      return ::testing::AssertionFailure() << "not marked\n" << pty.dump();
    key(pty, TermKey::Kind::F, 3);
    if (!pty.wait_for_text(utf8(u8"コピー先のパスを入力してください"), E2E_WAIT_MS))
      return ::testing::AssertionFailure() << "no destination prompt\n" << pty.dump();
    pty.send(dest + "\r");
    return ::testing::AssertionSuccess();
  }

  std::string root_ = root().string();
  std::string host_, hdi_, data_;
};

TEST_F(ImageEndToEnd, MarkedFilesCopiedIntoAnHdiImageAndBack) {
  PtyOptions o;
  o.cwd = host_;
  o.env = environment({"QVDRIVES=C=" + host_ + ";D=" + hdi_, "HOME=" + root_});
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "DATA.BIN", E2E_WAIT_MS));

  // Into the image: every file marked, F3, the image drive as destination.
  ASSERT_TRUE(copy_both_files(pty, "D:\\"));
  ASSERT_TRUE(pty.wait_for_text_gone(u8"コピー先のパスを入力してください", E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(300, E2E_WAIT_MS);

  // Over to D: (the panel shows the image's label and files), then back into a new host
  // directory.
  pty.send("l");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"変更するドライブ名を入力してください"), E2E_WAIT_MS)) << pty.dump();
  pty.send("D:\r");
  ASSERT_TRUE(pty.wait_for_text("PC98HDD", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(pty.wait_for_text("Path D:\\", E2E_WAIT_MS)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("70000", E2E_WAIT_MS)) << pty.dump();
  ASSERT_TRUE(copy_both_files(pty, "C:\\BACK"));
  ASSERT_TRUE(pty.wait_for_text_gone(u8"コピー先のパスを入力してください", E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(300, E2E_WAIT_MS);

  // A file inside the image in the viewer: the first entry is the label, the next HELLO.TXT.
  pty.send("\x14");  // CTRL+T: the first entry
  pty.wait_quiet(150, E2E_WAIT_MS);
  key(pty, TermKey::Kind::Down);
  pty.wait_quiet(150, E2E_WAIT_MS);
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text("FILE : HELLO.TXT", E2E_WAIT_MS, 0)) << pty.dump();
  EXPECT_TRUE(pty.wait_for_text("hello from the host", E2E_WAIT_MS)) << pty.dump();
  key(pty, TermKey::Kind::Esc);
  ASSERT_TRUE(pty.wait_for_text("Path D:\\", E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(150, E2E_WAIT_MS);

  ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));

  // What the image holds, as mtools and fsck.fat see it; what came back to the host.
  const std::string img = hdi_ + "@@" + std::to_string(HDI_VOLUME_OFFSET);
  EXPECT_EQ(0, sh("mtype -i " + img + " ::/DATA.BIN > " + root_ + "/out.bin"));
  EXPECT_TRUE(slurp(root_ + "/out.bin") == data_);
  EXPECT_EQ(0, sh("mtype -i " + img + " ::/HELLO.TXT > " + root_ + "/out.txt"));
  EXPECT_EQ("hello from the host\r\n", slurp(root_ + "/out.txt"));
  EXPECT_EQ(0, sh("dd if=" + hdi_ + " of=" + root_ + "/part.img bs=1024 skip=" +
                  std::to_string(HDI_VOLUME_OFFSET / 1024) + " status=none && fsck.fat -n " + root_ +
                  "/part.img"));
  EXPECT_TRUE(slurp(host_ + "/BACK/DATA.BIN") == data_);
  EXPECT_EQ("hello from the host\r\n", slurp(host_ + "/BACK/HELLO.TXT"));
}

// A copy that does not fit into a floppy image ends with the disk-full message; the image keeps
// no part of the file and stays consistent.
TEST_F(ImageEndToEnd, CopyIntoAFullFloppyImageEndsWithDiskFull) {
  const std::string fd = root_ + "/fd.img";
  ASSERT_EQ(0, sh("mkfs.fat -C -n FULL --invariant " + fd + " 1440"));
  const std::string big_dir = root_ + "/big";
  fs::create_directories(big_dir);
  spit(big_dir + "/BIG.BIN", std::string(1600 * 1024, 'b'));
  PtyOptions o;
  o.cwd = big_dir;
  o.env = environment({"QVDRIVES=A=" + fd + ";C=" + big_dir, "HOME=" + root_});
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "BIG.BIN", E2E_WAIT_MS));
  key(pty, TermKey::Kind::F, 3);
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"コピー先のパスを入力してください"), E2E_WAIT_MS)) << pty.dump();
  pty.send("A:\\\r");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"コピー先ディスクの容量が不足しています"), E2E_WAIT_MS)) << pty.dump();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text_gone(u8"コピー先ディスクの容量が不足しています", E2E_WAIT_MS)) << pty.dump();
  ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));
  EXPECT_EQ(0, sh("fsck.fat -n " + fd));
  EXPECT_EQ(0, sh("mdir -b -i " + fd + " ::/ > " + root_ + "/list.txt"));
  EXPECT_EQ("", slurp(root_ + "/list.txt"));
}

// An image drive that cannot be used says why on the first screen (standard error is hidden
// behind it): here a boot sector that claims a FAT far beyond the image.
TEST_F(ImageEndToEnd, AnUnusableImageSaysWhyOnThePanel) {
  const std::string fd = root_ + "/bad.img";
  ASSERT_EQ(0, sh("mkfs.fat -C -n BAD --invariant " + fd + " 1440"));
  std::string img = slurp(fd);
  put16(img, 0x13, 0);
  put16(img, 0x16, 0);
  put32(img, 0x20, 0xFFFFFFFF);
  put32(img, 0x24, 0x08000000);
  spit(fd, img);
  PtyOptions o;
  o.cwd = host_;
  o.env = environment({"QVDRIVES=A=" + fd + ";C=" + host_, "HOME=" + root_});
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "A: the FAT or the root directory lies beyond the end of the image",
                             E2E_WAIT_MS))
      << pty.dump();
  ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));
}

// A floppy image holds only 8.3 names: a host file or directory with a long name arrives under its
// alias, and a lower-case host name that is the image's existing file meets the same-name question
// instead of a failed copy.
TEST_F(ImageEndToEnd, CopyIntoAnImageUsesTheDosNamesTheImageCanHold) {
  const std::string fd = root_ + "/fd.img";
  const std::string src = root_ + "/src";
  fs::create_directories(src);
  spit(src + "/Long file name.txt", "long\r\n");
  spit(src + "/old.txt", "new\r\n");
  fs::create_directories(src + "/Long directory");
  spit(src + "/Long directory/inner.txt", "inner\r\n");
  spit(root_ + "/OLD.TXT", "old\r\n");
  ASSERT_EQ(0, sh("mkfs.fat -C -n NAMES --invariant " + fd + " 1440"));
  ASSERT_EQ(0, sh("mcopy -i " + fd + " " + root_ + "/OLD.TXT ::/OLD.TXT"));
  PtyOptions o;
  o.cwd = src;
  o.env = environment({"QVDRIVES=A=" + fd + ";C=" + src, "HOME=" + root_});
  PtyScreen pty(o);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "LONGFI~1.TXT", E2E_WAIT_MS));
  ASSERT_TRUE(copy_both_files(pty, "A:\\"));
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"同名のファイルがあります"), E2E_WAIT_MS)) << pty.dump();
  pty.send("o");
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"よろしいですか"), E2E_WAIT_MS)) << pty.dump();
  pty.send("y");
  ASSERT_TRUE(pty.wait_for_text_gone(u8"同名のファイルがあります", E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(300, E2E_WAIT_MS);
  EXPECT_EQ(std::string::npos, pty.screen_text().find(utf8(u8"エラー"))) << pty.dump();

  // The directory under the cursor, with its long name, by the directory copy.
  key(pty, TermKey::Kind::Home);
  ASSERT_TRUE(pty.wait_for_text("Marked    0", E2E_WAIT_MS)) << pty.dump();
  pty.send("\x14");  // CTRL+T: the first entry, the directory
  pty.wait_quiet(150, E2E_WAIT_MS);
  key(pty, TermKey::Kind::F, 3);
  ASSERT_TRUE(pty.wait_for_text(utf8(u8"以下のディレクトリをコピーします"), E2E_WAIT_MS)) << pty.dump();
  pty.send("A:\\\r");
  ASSERT_TRUE(pty.wait_for_text_gone(u8"以下のディレクトリをコピーします", E2E_WAIT_MS)) << pty.dump();
  pty.wait_quiet(300, E2E_WAIT_MS);
  EXPECT_EQ(std::string::npos, pty.screen_text().find(utf8(u8"中止"))) << pty.dump();
  ASSERT_NO_FATAL_FAILURE(quit_with_esc_y(pty, E2E_WAIT_MS));

  EXPECT_EQ(0, sh("fsck.fat -n " + fd));
  EXPECT_EQ(0, sh("mtype -i " + fd + " ::/LONGFI~1.TXT > " + root_ + "/long.out"));
  EXPECT_EQ("long\r\n", slurp(root_ + "/long.out"));
  EXPECT_EQ(0, sh("mtype -i " + fd + " ::/OLD.TXT > " + root_ + "/old.out"));
  EXPECT_EQ("new\r\n", slurp(root_ + "/old.out"));
  EXPECT_EQ(0, sh("mdir -b -i " + fd + " ::/ > " + root_ + "/list.txt"));
  // The replaced OLD.TXT keeps its slot (replaced in one step, never missing); the others follow.
  EXPECT_EQ("::/OLD.TXT\n::/LONGFI~1.TXT\n::/LONGDI~1/\n", slurp(root_ + "/list.txt"));
  EXPECT_EQ(0, sh("mtype -i " + fd + " ::/LONGDI~1/INNER.TXT > " + root_ + "/inner.out"));
  EXPECT_EQ("inner\r\n", slurp(root_ + "/inner.out"));
}

}  // namespace
}  // namespace qv
