#include "platform/dos/disk.h"

#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

TEST(Disk, FiguresAnswersAndNames) {
  testing::TempTree t;
  ASSERT_EQ(DOS_OK, t.drives("C=c;F=f,removable;N=n,remote"));
  DiskFigures f;
  ASSERT_EQ(DOS_OK, dos_disk_free(0, f));
  EXPECT_GT(f.total_bytes(), 0u);
  // Used and free as df shows them: used = total - free blocks, free = blocks available to the
  // user (a file system that keeps blocks back for root shows the difference). Other programs
  // write meanwhile: the figures agree to within 256 MB.
  struct statfs sf {};
  ASSERT_EQ(0, statfs(t.root().c_str(), &sf));
  const double unit = static_cast<double>(sf.f_frsize ? sf.f_frsize : sf.f_bsize);
  const double slack = 256.0 * 1024 * 1024;
  EXPECT_NEAR(static_cast<double>(f.used_bytes()), static_cast<double>(sf.f_blocks - sf.f_bfree) * unit, slack);
  EXPECT_NEAR(static_cast<double>(f.free_bytes()), static_cast<double>(sf.f_bavail) * unit, slack);
  EXPECT_LE(f.used_bytes() + f.free_bytes(), f.total_bytes());
  EXPECT_EQ(DOSERR_INVALID_DRIVE, dos_disk_free(2, f));

  struct Case {
    int drive_number;
    DosStatus status;
    bool remote;
    int16_t removable;
  } cases[] = {
      {0, DOS_OK, false, 1},  {3, DOS_OK, false, 1},  {6, DOS_OK, false, 0},
      {14, DOS_OK, true, 1},  {2, DOSERR_INVALID_DRIVE, false, DOSERR_INVALID_DRIVE},
      {27, DOSERR_INVALID_DRIVE, false, DOSERR_INVALID_DRIVE},
  };
  for (const Case& c : cases) {
    bool remote = true;
    EXPECT_EQ(c.status, dos_ioctl_remote(c.drive_number, remote)) << c.drive_number;
    EXPECT_EQ(c.remote, remote) << c.drive_number;
    EXPECT_EQ(c.removable, dos_ioctl_removable(c.drive_number)) << c.drive_number;
  }

  uint8_t major = 0, minor = 0;
  dos_version(major, minor);
  EXPECT_EQ(6, major);
  EXPECT_EQ(20, minor);

  std::string name;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != 0) {
    ASSERT_TRUE(dos_machine_name(name));
    EXPECT_EQ(15u, name.size());  // padded with spaces, as DOS gives it
    EXPECT_EQ(std::toupper(static_cast<unsigned char>(host[0])), static_cast<unsigned char>(name[0]));
  }
}

}  // namespace
}  // namespace qv::dos
