// An image as a drive letter: the DOS services work on it as on a host directory, and what they
// write leaves a volume that fsck.fat accepts and mtools reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/volume_label.h"
#include "platform/image/disk.h"
#include "platform/image/image_fs.h"
#include "platform/image/testing/image_fixtures.h"

namespace qv::image {
namespace {

using namespace testing;

class ImageDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_imgdrv_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    img_ = dir_ + "/fd.img";
    std::ofstream(dir_ + "/HELLO.TXT") << "hello\r\n";
    ASSERT_EQ(0, sh("mkfs.fat -C -n PCDISK --invariant " + img_ + " 1440"));
    ASSERT_EQ(0, sh("cd " + dir_ + " && mcopy -i " + img_ + " HELLO.TXT ::/ && mmd -i " + img_ + " ::/SUB"));
    dos::set_image_mounter(&mount_image_for_dos);
    ASSERT_NO_FATAL_FAILURE(install_image_drive());
    EXPECT_TRUE(dos::dos_image_drive_problems().empty());
  }
  void TearDown() override {
    dos::dos_install_drives(dos::default_drive_map());  // lets go of the image
    finish_image_syncs();
    dos::clear_injected_errors();
    sh("rm -rf " + dir_);
  }

  // A: the image (the test's own unless another is named), C: the temporary directory.
  void install_image_drive(const std::string& image = {}) {
    std::vector<dos::DriveConfig> map(2);
    map[0].letter = 'A';
    map[0].host_root = image.empty() ? img_ : image;
    map[1].letter = 'C';
    map[1].host_root = dir_;
    ASSERT_EQ(0, dos::dos_install_drives(map));
  }
  void write_file(const char* path) {
    dos::DosHandle h;
    size_t n = 0;
    ASSERT_EQ(0, dos::dos_create(path, 0, h));
    ASSERT_EQ(0, dos::dos_write(h, "data", 4, n));
    ASSERT_EQ(0, dos::dos_close(h));
  }

  // Search attribute 0x16 adds hidden (0x02), system (0x04) and directory (0x10) entries to the
  // plain files. The names come back unsorted, so the tests also check directory order.
  std::vector<std::string> names(const std::string& pattern) {
    std::vector<std::string> out;
    dos::FindData fd;
    for (auto s = dos::dos_find_first(pattern, 0x16, fd); s == 0; s = dos::dos_find_next(fd))
      out.push_back(fd.name);
    return out;
  }

  std::string dir_, img_;
};

// The change Attr makes is the same on the image, which gives no host descriptors and is changed
// by its paths, as on the host directory, where the entry is held.
TEST_F(ImageDriveTest, AttrChangeWorksOnTheImageAsOnTheHost) {
  for (const char* name : {"A:\\HELLO.TXT", "C:\\HELLO.TXT"}) {
    SCOPED_TRACE(name);
    dos::EntryChange c;
    c.set_attr = true;
    c.attr = dos::DOS_ATTR_READONLY | dos::DOS_ATTR_HIDDEN;
    c.set_stamp = true;
    c.date = ((2021 - 1980) << 9) | (7 << 5) | 4;
    c.time = (12 << 11) | (34 << 5) | 28;
    ASSERT_EQ(dos::DOS_OK, dos::dos_change_entry(name, c));
    uint8_t attr = 0;
    ASSERT_EQ(0, dos::dos_get_attributes(name, attr));
    EXPECT_EQ(dos::DOS_ATTR_READONLY | dos::DOS_ATTR_HIDDEN, attr & 0x27);
    dos::FindData fd;
    ASSERT_EQ(0, dos::dos_find_first(name, 0x27, fd));
    EXPECT_EQ(c.date, fd.date);
    EXPECT_EQ(c.time, fd.time);
  }
}

TEST_F(ImageDriveTest, DosServicesWorkOnTheImageAsOnADisk) {
  EXPECT_EQ((std::vector<std::string>{"HELLO.TXT", "SUB"}), names("A:\\*.*"));

  dos::DosHandle h;
  ASSERT_EQ(0, dos::dos_open("A:\\HELLO.TXT", 0, h));
  char buf[32];
  size_t n = 0;
  ASSERT_EQ(0, dos::dos_read(h, buf, sizeof buf, n));
  EXPECT_EQ("hello\r\n", std::string(buf, n));
  ASSERT_EQ(0, dos::dos_close(h));

  // Create, write, date; make a directory, rename into it, attributes, delete.
  ASSERT_EQ(0, dos::dos_create("A:\\SUB\\NEW.DAT", 0, h));
  std::string data(3000, 'q');
  ASSERT_EQ(0, dos::dos_write(h, data.data(), data.size(), n));
  EXPECT_EQ(3000u, n);
  // Packed as DOS does it: the year from 1980, month and day, then hours, minutes and two-second
  // units. This is 29 February 2020, 23:59:58, so it covers a leap day and the last time of day
  // that can be stored.
  ASSERT_EQ(0, dos::dos_set_file_time(h, ((2020 - 1980) << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29));
  ASSERT_EQ(0, dos::dos_close(h));
  ASSERT_EQ(0, dos::dos_mkdir("A:\\SUB\\DEEP"));
  ASSERT_EQ(0, dos::dos_rename("A:\\HELLO.TXT", "A:\\SUB\\DEEP\\HI.TXT"));
  // 0x23 is archive (0x20), hidden (0x02) and read-only (0x01).
  ASSERT_EQ(0, dos::dos_set_attributes("A:\\SUB\\NEW.DAT", 0x23));
  uint8_t attr = 0;
  ASSERT_EQ(0, dos::dos_get_attributes("A:\\SUB\\NEW.DAT", attr));
  EXPECT_EQ(0x23, attr & 0x27);
  {
    // The listing of the directory gives the same byte as the look at the one entry.
    dos::FindData all;
    // Starts at 0, so an entry missing from the listing fails the comparison. The search uses 0x37
    // because NEW.DAT is hidden at this point.
    uint8_t listed = 0;
    for (auto s = dos::dos_find_first("A:\\SUB\\*.*", 0x37, all); s == 0; s = dos::dos_find_next(all))
      if (std::string(all.name) == "NEW.DAT") listed = all.attr;
    EXPECT_EQ(attr, listed);
  }
  EXPECT_NE(0, dos::dos_delete("A:\\SUB\\NEW.DAT"));  // read-only
  // Drops read-only and hidden together, leaving archive alone.
  ASSERT_EQ(0, dos::dos_set_attributes("A:\\SUB\\NEW.DAT", 0x20));
  EXPECT_EQ((std::vector<std::string>{".", "..", "NEW.DAT", "DEEP"}), names("A:\\SUB\\*.*"));
  EXPECT_TRUE(names("A:\\*.TXT").empty());

  dos::FindData fd;
  ASSERT_EQ(0, dos::dos_find_first("A:\\SUB\\NEW.DAT", 0x16, fd));
  EXPECT_EQ(3000u, fd.size);
  EXPECT_EQ(((2020 - 1980) << 9) | (2 << 5) | 29, fd.date);
  EXPECT_EQ((23 << 11) | (59 << 5) | 29, fd.time);

  dos::DiskFigures df;
  ASSERT_EQ(0, dos::dos_disk_free(1, df));
  uint64_t unit = uint64_t(df.bytes_per_sector) * df.sectors_per_cluster;
  EXPECT_EQ(512u, unit);
  // 2,880 sectors less 1 boot sector, two FATs of 9 and 14 sectors of root directory leave 2,847
  // clusters of one sector each.
  EXPECT_EQ(2847u, df.total_clusters);
  // NEW.DAT needs 6 clusters for its 3,000 bytes and the other three need one each, so 2,838 stay
  // free.
  EXPECT_EQ(2847u - 1 - 1 - 1 - 6, df.free_clusters);  // SUB, DEEP, HI.TXT, NEW.DAT

  // A long host name cannot be stored in an 8.3 directory: refused, nothing written.
  EXPECT_NE(0, dos::dos_create("A:\\longer name.text", 0, h));

  // The image has to be let go first, so that the outside tools read what was flushed and not a
  // half-written volume.
  dos::dos_install_drives(dos::default_drive_map());
  // With -n fsck.fat only checks; an error on the volume shows in its exit status.
  EXPECT_EQ(0, sh("fsck.fat -n " + img_));
  EXPECT_EQ(0, sh("mtype -i " + img_ + " ::/SUB/DEEP/HI.TXT > " + dir_ + "/hi.txt"));
  EXPECT_EQ("hello\r\n", slurp(dir_ + "/hi.txt"));
  EXPECT_EQ(0, sh("mdir -i " + img_ + " ::/SUB > " + dir_ + "/dir.txt"));
  EXPECT_NE(std::string::npos, slurp(dir_ + "/dir.txt").find("3000"));
}

TEST_F(ImageDriveTest, ProblemsAreReportedAndTheDriveIsNotReady) {
  std::string junk = dir_ + "/junk.fdi";
  std::ofstream(junk) << std::string(3000, 'x');
  ASSERT_NO_FATAL_FAILURE(install_image_drive(junk));
  ASSERT_EQ(1u, dos::dos_image_drive_problems().size());
  EXPECT_EQ("A: " + junk + ": not a disk image of a known format", dos::dos_image_drive_problems()[0]);
  dos::FindData fd;
  EXPECT_NE(0, dos::dos_find_first("A:\\*.*", 0x16, fd));
  EXPECT_EQ(0, dos::dos_find_first("C:\\*.*", 0x16, fd));
}

TEST_F(ImageDriveTest, RenamedLabelIsWrittenIntoTheImage) {
  // Drives count from 0 here, whereas dos_disk_free above takes 1 for A:.
  dos::set_drive_label(0, "QVLABEL");
  dos::dos_install_drives(dos::default_drive_map());
  EXPECT_EQ(0, sh("fsck.fat -n " + img_));
  EXPECT_EQ(0, sh("mlabel -s -i " + img_ + " :: > " + dir_ + "/label.txt"));
  EXPECT_NE(std::string::npos, slurp(dir_ + "/label.txt").find("QVLABEL"));
}

// An image the host will not let us write (here: on a read-only mount, which even the
// administrator cannot write) gives a drive that refuses every write as write-protected.
TEST_F(ImageDriveTest, ReadOnlyImageFileGivesAWriteProtectedDrive) {
  std::string ro = dir_ + "/ro";
  ASSERT_EQ(0, sh("mkdir -p " + ro + " && mount -t tmpfs -o size=4m tmpfs " + ro));
  ASSERT_EQ(0, sh("cp " + img_ + " " + ro + "/fd.img && mount -o remount,ro " + ro));
  ASSERT_NO_FATAL_FAILURE(install_image_drive(ro + "/fd.img"));
  EXPECT_EQ((std::vector<std::string>{"HELLO.TXT", "SUB"}), names("A:\\*.*"));
  dos::DosHandle h;
  EXPECT_EQ(dos::DOSERR_WRITE_PROTECT, dos::dos_create("A:\\NEW.TXT", 0, h));
  EXPECT_EQ(dos::DOSERR_WRITE_PROTECT, dos::dos_mkdir("A:\\NEWDIR"));
  dos::dos_install_drives(dos::default_drive_map());
  sh("umount " + ro);
}

// The host's syncs, and the threads they were made on.
struct SyncCalls {
  std::mutex mu;
  std::vector<std::thread::id> threads;
  SyncCalls() {
    dos::host_fs().before_call(dos::HostOp::Sync, [this](const std::string&) {
      std::lock_guard<std::mutex> hold(mu);
      threads.push_back(std::this_thread::get_id());
    });
  }
  ~SyncCalls() { dos::host_fs().before_call(dos::HostOp::Sync, nullptr); }
  std::vector<std::thread::id> seen() {
    std::lock_guard<std::mutex> hold(mu);
    return threads;
  }
};

// A closed image is complete in its file when the close returns; the host's sync of it is made
// by another thread and still holds the image's lock, yet the image opened again at once in this
// program waits for it instead of finding itself "in use". An image only read is not synced; an
// explicit sync is made on the caller's thread before it returns.
TEST_F(ImageDriveTest, ClosedImageIsSyncedByAHelperThreadAndOpenedAgainAfterIt) {
  SyncCalls calls;
  write_file("A:\\NEW.TXT");
  dos::inject_host_delay(dos::HostOp::Sync, 300);
  dos::dos_install_drives(dos::default_drive_map());
  EXPECT_EQ(0, sh("fsck.fat -n " + img_));
  EXPECT_EQ(0, sh("mtype -i " + img_ + " ::/NEW.TXT > " + dir_ + "/new.txt"));
  EXPECT_EQ("data", slurp(dir_ + "/new.txt"));
  install_image_drive();
  EXPECT_TRUE(dos::dos_image_drive_problems().empty());
  EXPECT_EQ((std::vector<std::string>{"HELLO.TXT", "SUB", "NEW.TXT"}), names("A:\\*.*"));
  auto seen = calls.seen();
  ASSERT_EQ(1u, seen.size());
  EXPECT_NE(std::this_thread::get_id(), seen[0]);

  // Read only: nothing to sync, no thread.
  dos::dos_install_drives(dos::default_drive_map());
  EXPECT_TRUE(finish_image_syncs().empty());
  EXPECT_EQ(1u, calls.seen().size());

  // An explicit sync is the caller's own.
  install_image_drive();
  const int fd = dos::host_fs().open("/.qv-image/A/HELLO.TXT", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, dos::host_fs().sync(fd));
  dos::host_fs().close(fd);
  seen = calls.seen();
  ASSERT_GT(seen.size(), 1u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(std::this_thread::get_id(), seen[i]);
}

// A sync that fails after the close is told once: by the drive when the image is opened again in
// this program, else at the end (finish_image_syncs, which the program's end prints).
TEST_F(ImageDriveTest, FailedSyncOfAClosedImageIsToldOnce) {
  for (bool opened_again : {true, false}) {
    SCOPED_TRACE(opened_again ? "opened again" : "at the end");
    install_image_drive();
    write_file(opened_again ? "A:\\AGAIN.TXT" : "A:\\END.TXT");
    dos::inject_host_error(dos::HostOp::Sync, EIO);
    dos::dos_install_drives(dos::default_drive_map());
    if (opened_again) {
      install_image_drive();
      ASSERT_EQ(1u, dos::dos_image_drive_notices().size());
      EXPECT_EQ("A: the last changes may not be on the disk (Input/output error)", dos::dos_image_drive_notices()[0]);
      EXPECT_TRUE(finish_image_syncs().empty());
      dos::dos_install_drives(dos::default_drive_map());
    } else {
      EXPECT_EQ((std::vector<std::string>{img_ + ": Input/output error"}), finish_image_syncs());
    }
    EXPECT_TRUE(finish_image_syncs().empty());
  }
}

}  // namespace
}  // namespace qv::image
