// The name fields of Rename, Make directory and the copy's new name: a host drive takes a long
// host name whole; a disk image takes 8.3 names and says so when a longer one is typed.

#include <filesystem>
#include <string>

#include "console/keyboard.h"
#include "fileops/file_commands.h"
#include "fileops/fileops_testing.h"
#include "platform/dos/drives.h"
#include "platform/image/image_fs.h"
#include "platform/image/testing/image_fixtures.h"

namespace qv {
namespace {

using fileops_testing::FileOpsFixture;
namespace fs = std::filesystem;

constexpr const char* NOT_83 = "このドライブの名前は 8.3 形式です";

class NameFieldTest : public FileOpsFixture {
 protected:
  // Drive E: is a 1.44 MB floppy image holding OLD.TXT.
  void map_image() {
    const std::string img = root_ + "-E.img";
    image_ = img;
    std::filesystem::remove(img);
    ASSERT_EQ(0, image::testing::sh("mkfs.fat -C -n PCDISK --invariant " + img + " 1440"));
    const std::string old = root_ + "-OLD.TXT";
    image::testing::spit(old, "old");
    ASSERT_EQ(0, image::testing::sh("mcopy -i " + img + " " + old + " ::/OLD.TXT"));
    std::filesystem::remove(old);
    dos::set_image_mounter(&image::mount_image_for_dos);
    dos::DriveConfig d;
    d.letter = 'D';
    d.host_root = d_root_;
    dos::DriveConfig e;
    e.letter = 'E';
    e.host_root = img;
    map_drives({d, e});
  }
  void TearDown() override {
    FileOpsFixture::TearDown();
    dos::set_image_mounter(nullptr);
    if (!image_.empty()) std::filesystem::remove(image_);
  }
  // Clears a prefilled field of up to n bytes.
  static void clear_field(ui_test::ScriptedUser& u, int n) {
    for (int i = 0; i < n; ++i) u.key(0x08);
  }

  std::string image_;
};

// On a host drive each field takes the long name whole, and the host gets it as typed.
TEST_F(NameFieldTest, HostDriveTakesLongNamesWhole) {
  const std::string long_name = "Photos-2024-trip with a much longer tail than any field shows.d";
  make_dir("PHOTOS");
  write("A.TXT", "a");
  write("drive_D/A.TXT", "old");
  show("C:\\");

  put_on("PHOTOS");
  auto& u = new_user();
  clear_field(u, 6);
  u.text("Photos-2024-trip").key(KEY_RET);
  run(cmd_rename);
  EXPECT_TRUE(u.done());
  EXPECT_TRUE(fs::is_directory(host("Photos-2024-trip")));

  auto& m = new_user();
  m.text(long_name).key(KEY_RET);
  run(cmd_mkdir);
  EXPECT_TRUE(m.done());
  EXPECT_TRUE(fs::is_directory(host(long_name)));

  // The copy's new name after R at a clash.
  show("C:\\");
  put_on("A.TXT");
  auto& c = new_user();
  c.text("D:").key(KEY_RET).key('R').key('Y');
  clear_field(c, 5);
  c.text("copy of the report 2024.txt").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(c.done());
  EXPECT_EQ("a", content("drive_D/copy of the report 2024.txt"));
  EXPECT_EQ("old", content("drive_D/A.TXT"));

  // The same in a directory copy.
  write("TREE/F.TXT", "new");
  write("drive_D/TREE/F.TXT", "old");
  show("C:\\");
  put_on("TREE");
  auto& d = new_user();
  d.text("D:").key(KEY_RET).key('R').key('Y');
  clear_field(d, 5);
  d.text("F with a name longer than any DOS name.txt").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(d.done());
  EXPECT_EQ("new", content("drive_D/TREE/F with a name longer than any DOS name.txt"));
  EXPECT_EQ("old", content("drive_D/TREE/F.TXT"));
}

// On a disk image a name longer than 8.3 is refused with a notice and asked again; nothing is
// renamed or made under a name cut to fit.
TEST_F(NameFieldTest, ImageDriveRefusesLongNamesWithANotice) {
  map_image();
  show("E:\\");
  put_on("OLD.TXT");
  auto& u = new_user();
  clear_field(u, 7);
  u.text("LONGFILENAME.TXT").key(KEY_RET).key(KEY_RET);  // the notice, then the field again
  clear_field(u, 16);
  u.text("NEW.TXT").key(KEY_RET);
  run(cmd_rename);
  EXPECT_TRUE(u.done());
  EXPECT_TRUE(saw(NOT_83));
  EXPECT_GE(index_of("NEW.TXT"), 0);
  EXPECT_LT(index_of("LONGFILE.TXT"), 0);

  auto& m = new_user();
  m.text("SUBDIRECTORY").key(KEY_RET).key(KEY_RET).key(KEY_ESC);
  run(cmd_mkdir);
  EXPECT_TRUE(m.done());
  EXPECT_TRUE(saw(NOT_83));
  EXPECT_LT(index_of("SUBDIREC"), 0);
  EXPECT_LT(index_of("SUBDIRECTORY"), 0);
}

}  // namespace
}  // namespace qv
