#include "fileops/copy_engine.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "fileops/fileops_testing.h"
#include "ui/popup.h"
#include "platform/dos/files.h"
#include "platform/dos/host_fs.h"

namespace qv {
namespace {

using dos::HostOp;
using fileops_testing::FileOpsFixture;

class CopyEngineTest : public FileOpsFixture {
 protected:
  // Uses lstat, so a link reports its own time. The file must exist, because the lstat result is
  // not checked.
  struct timespec mtime(const std::string& rel) const {
    struct stat st;
    lstat(path(rel).c_str(), &st);
    return st.st_mtim;
  }
  // The mask keeps the set-user-ID, set-group-ID and sticky bits, so a copy that wrongly kept
  // 04755 would not compare equal to 0755.
  mode_t mode(const std::string& rel) const {
    struct stat st;
    lstat(path(rel).c_str(), &st);
    return st.st_mode & 07777;
  }
  void set_mtime(const std::string& rel, time_t sec, long nsec) {
    struct timespec ts[2] = {{sec, nsec}, {sec, nsec}};
    utimensat(AT_FDCWD, path(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW);
  }
};

TEST_F(CopyEngineTest, CopyKeepsContentExactTimePermissionsAndAttributes) {
  write("RUN.SH", "#!/bin/sh\necho hi\n");
  chmod(host("RUN.SH").c_str(), 04755);
  set_mtime("RUN.SH", 1700000001, 123456789);
  ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("RUN.SH", dos::DOS_ATTR_HIDDEN | dos::DOS_ATTR_SYSTEM));
  // Set again so that the copy starts from 04755 whatever dos_set_attributes did to the permission
  // bits.
  chmod(host("RUN.SH").c_str(), 04755);

  EXPECT_EQ(COPY_OK, copy_file("RUN.SH", "D:\\RUN.SH"));
  EXPECT_EQ(content("RUN.SH"), content("drive_D/RUN.SH"));
  // An odd second and a nanosecond part: neither would survive a DOS time stamp, which counts in
  // steps of two seconds.
  EXPECT_EQ(1700000001, mtime("drive_D/RUN.SH").tv_sec);
  EXPECT_EQ(123456789, mtime("drive_D/RUN.SH").tv_nsec);
  // Executable stays executable; set-user-ID is not carried over.
  EXPECT_EQ(0755u, mode("drive_D/RUN.SH"));
  uint8_t attr = 0;
  ASSERT_EQ(dos::DOS_OK, dos::dos_get_attributes("D:\\RUN.SH", attr));
  // 0x27 covers read-only, hidden, system and archive, the four bits copy_to_target carries over.
  EXPECT_EQ(dos::DOS_ATTR_HIDDEN | dos::DOS_ATTR_SYSTEM, attr & 0x27);
  // Nothing else is left in the destination (no file written beside it).
  EXPECT_EQ(std::vector<std::string>{"RUN.SH"}, host_names("drive_D"));
}

TEST_F(CopyEngineTest, ReadOnlySourceGivesReadOnlyCopy) {
  write("RO.TXT", "x");
  ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("RO.TXT", dos::DOS_ATTR_READONLY));
  // The flag is set on the finished temporary file before its rename, so it must not hinder either
  // the writing or the rename.
  EXPECT_EQ(COPY_OK, copy_file("RO.TXT", "D:\\RO.TXT"));
  uint8_t attr = 0;
  ASSERT_EQ(dos::DOS_OK, dos::dos_get_attributes("D:\\RO.TXT", attr));
  EXPECT_TRUE(attr & dos::DOS_ATTR_READONLY);
}

TEST_F(CopyEngineTest, EmptyFileAndOneBufferAndLargerFilesShowTheirPercentage) {
  // With 0 bytes the loop in copy_bytes never runs, and the 100% comes from copy_to_target alone.
  // The last size is 190,481 bytes: three full buffers and a rest of 17, or a single short block
  // when the host copies in the kernel.
  for (uint64_t size : {uint64_t{0}, uint64_t{COPY_BUFFER_MAX}, uint64_t{COPY_BUFFER_MAX * 3 + 17}}) {
    SCOPED_TRACE(size);
    make_file("SRC.BIN", size);
    {
      std::fstream f(host("SRC.BIN"), std::ios::in | std::ios::out | std::ios::binary);
      // Letters change with the offset ('a' at 0, 'r' at 4099), so lost or misplaced blocks show
      // up in the comparison. Opening for both reading and writing keeps the file's length.
      for (uint64_t i = 0; i < size; i += 4099) {
        f.seekp(static_cast<std::streamoff>(i));
        f.put(static_cast<char>('a' + i % 26));
      }
    }
    show_message();
    EXPECT_EQ(COPY_OK, copy_file("SRC.BIN", "D:\\SRC.BIN"));
    EXPECT_EQ(content("SRC.BIN"), content("drive_D/SRC.BIN"));
    EXPECT_EQ("100% 転送", console_testing::row_text(text_screen().last_row - 1, 70, 9));
    std::filesystem::remove(path("drive_D/SRC.BIN"));
  }
}

TEST_F(CopyEngineTest, NoBufferMemoryIsReportedAndNothingWritten) {
  write("A.TXT", "abc");
  // One count fails a whole allocation, every size from largest to smallest, and is then used up;
  // the second copy therefore succeeds. The buffer is obtained before any file is created, which
  // keeps drive_D empty.
  fail_next_copy_buffers(1);
  EXPECT_EQ(COPY_NO_MEMORY, copy_file("A.TXT", "D:\\A.TXT"));
  EXPECT_TRUE(host_names("drive_D").empty());
  EXPECT_EQ(COPY_OK, copy_file("A.TXT", "D:\\A.TXT"));
}

TEST_F(CopyEngineTest, ReadOnlyDestinationIsAnAccessErrorAndStaysAsItWas) {
  write("A.TXT", "new");
  write("drive_D/A.TXT", "old");
  ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("D:\\A.TXT", dos::DOS_ATTR_READONLY));
  EXPECT_EQ(COPY_ACCESS_ERROR, copy_file("A.TXT", "D:\\A.TXT"));
  EXPECT_EQ("old", content("drive_D/A.TXT"));
  EXPECT_EQ(std::vector<std::string>{"A.TXT"}, host_names("drive_D"));
}

// Read and write faults during the copy: the existing destination keeps its old content, no
// partial or temporary file is left, and the source is intact.
TEST_F(CopyEngineTest, InjectedFaultsLeaveNoPartialFileAndKeepTheOldOne) {
  // 126,981 bytes: two full buffers and a rest of 5.
  std::string big(COPY_BUFFER_MAX * 2 + 5, 'z');
  struct Case {
    const char* what;
    HostOp op;
    int err;
    int16_t expected;
    bool existing;
  } cases[] = {
      {"read error, new file", HostOp::Read, EIO, COPY_ACCESS_ERROR, false},
      {"write error, replacing", HostOp::Write, EIO, COPY_ACCESS_ERROR, true},
      {"disk full on the way", HostOp::Write, ENOSPC, COPY_DISK_FULL, true},
      {"in-kernel copy fails", HostOp::CopyRange, EIO, COPY_ACCESS_ERROR, false},
      {"open of the source fails", HostOp::Open, EACCES, COPY_ACCESS_ERROR, true},
      {"close reports a late write error", HostOp::Close, EIO, COPY_ACCESS_ERROR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("BIG.BIN", big);
    std::filesystem::remove_all(path("drive_D"));
    // Each case starts from an empty drive_D, so the listing below shows only what that case left.
    std::filesystem::create_directories(path("drive_D"));
    if (c.existing) write("drive_D/BIG.BIN", "old");
    // The open fault is tied to the source's name, as the copy also opens a temporary file beside
    // the destination.
    dos::inject_host_error(c.op, c.err, 1, c.op == HostOp::Open ? "BIG.BIN" : "");
    EXPECT_EQ(c.expected, copy_file("BIG.BIN", "D:\\BIG.BIN"));
    // Cleared at once, so a fault that was not used up cannot reach the next case.
    dos::clear_injected_errors();
    EXPECT_EQ(big, content("BIG.BIN"));
    if (c.existing) {
      EXPECT_EQ("old", content("drive_D/BIG.BIN"));
      // The exact list also rules out a leftover ~QV temporary file, which the CopyFiles
      // destructor has to remove.
      EXPECT_EQ(std::vector<std::string>{"BIG.BIN"}, host_names("drive_D"));
    } else {
      EXPECT_TRUE(host_names("drive_D").empty());
    }
  }
}

TEST_F(CopyEngineTest, SymbolicLinkIsCopiedAsTheLink) {
  write("TARGET.TXT", "t");
  ASSERT_EQ(0, symlink("TARGET.TXT", host("LINK.TXT").c_str()));
  EXPECT_EQ(COPY_OK, copy_file("LINK.TXT", "D:\\LINK.TXT"));
  // readlink adds no terminating zero; the zeroed buffer and the size less one provide it.
  char buf[64] = {};
  ASSERT_GT(readlink(path("drive_D/LINK.TXT").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ("TARGET.TXT", buf);
}

TEST_F(CopyEngineTest, FifoIsNeverOpened) {
  ASSERT_EQ(0, mkfifo(host("PIPE").c_str(), 0644));
  // Opening a FIFO for reading can block until a writer appears, so copy_to_target decides by the
  // entry's kind before any open.
  EXPECT_EQ(COPY_SPECIAL_FILE, copy_file("PIPE", "D:\\PIPE"));
  EXPECT_FALSE(exists("drive_D/PIPE"));
}

TEST_F(CopyEngineTest, RemoveFileClearsReadOnlyHiddenAndSystem) {
  write("X.SYS", "x");
  ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("X.SYS", 0x07));
  EXPECT_EQ(0, remove_file("X.SYS"));
  EXPECT_FALSE(exists("X.SYS"));
  // The file is gone now, so the second delete after clearing the attributes fails as well.
  EXPECT_EQ(-1, remove_file("X.SYS"));
}

TEST_F(CopyEngineTest, MakePathCreatesEveryLevel) {
  make_dir("A");
  // A is already there and must not stop the walk; B and C are created. The repeated call below
  // returns early because the directory exists.
  EXPECT_EQ(0, make_path("C:\\A\\B\\C\\"));
  EXPECT_TRUE(std::filesystem::is_directory(host("A/B/C")));
  EXPECT_EQ(0, make_path("C:\\A\\B\\C\\"));
  EXPECT_EQ(0, make_path("D:"));
  EXPECT_EQ(0, make_path("SUB1\\SUB2"));
  EXPECT_TRUE(std::filesystem::is_directory(host("SUB1/SUB2")));
  // A file in the way is no directory.
  write("FILE", "f");
  // Even if the mkdir on FILE is tolerated as "access denied", the final directory test still
  // gives -1.
  EXPECT_EQ(-1, make_path("C:\\FILE\\SUB"));
  // A write-protected medium.
  dos::inject_host_error(HostOp::MakeDir, EROFS, 10);
  EXPECT_EQ(-1, make_path("D:\\NEW\\DEEP"));
}

// The space check counts the file being replaced (as 3 KB free + 10 KB replaced >= 12 KB): a
// source of exactly free + replaced bytes fits only where the old file is, so the old one must go
// first; that is asked, saying that it cannot be kept if the copy fails, and without a yes nothing
// changes. One byte more is refused at once. A file that fits beside the old one never costs it.
TEST_F(CopyEngineTest, SpaceCheckCountsTheReplacedFileAndAsksBeforeTheOldOneGoes) {
  std::string mnt = path("drive_D");
  if (geteuid() != 0 || mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "needs root to mount a tmpfs";
  struct Unmount {
    std::string p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string old_data(40 * 1024, 'o');
  write("drive_D/OLD.BIN", old_data);
  // Fill the disk until about 12 KB are free; what is left exactly is measured.
  struct statvfs sv;
  ASSERT_EQ(0, statvfs(mnt.c_str(), &sv));
  uint64_t free_now = uint64_t(sv.f_bavail) * sv.f_frsize;
  write("drive_D/FILL.BIN", std::string(free_now - 12 * 1024, 'f'));
  ASSERT_EQ(0, statvfs(mnt.c_str(), &sv));
  const uint64_t free_bytes = uint64_t(sv.f_bavail) * sv.f_frsize;
  ASSERT_GT(free_bytes, 0u);
  const uint64_t fits_in_place = free_bytes + old_data.size();

  enum Old { Kept, Replaced, Gone };
  struct Case {
    const char* what;
    uint64_t size;
    KeyCode answer;  // 0: nothing is asked
    bool write_error;
    int16_t expected;
    Old old;
  } cases[] = {
      {"one byte more than free + replaced", fits_in_place + 1, 0, false, COPY_DISK_FULL, Kept},
      {"fits in place, the user says no", fits_in_place, 'N', false, COPY_KEPT, Kept},
      {"fits in place, ESC", fits_in_place, KEY_ESC, false, COPY_KEPT, Kept},
      {"fits in place, yes", fits_in_place, 'Y', false, COPY_OK, Replaced},
      {"fits in place, yes, then a write error", fits_in_place, 'Y', true, COPY_ACCESS_ERROR, Gone},
      {"fits beside, a write error", free_bytes / 2, 0, true, COPY_ACCESS_ERROR, Kept},
      {"fits beside", free_bytes / 2, 0, false, COPY_OK, Replaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("drive_D/OLD.BIN", old_data);
    const std::string data(c.size, 'n');
    write("NEW.BIN", data);
    auto& u = new_user();
    if (c.answer != 0) u.key(c.answer);
    if (c.write_error) dos::inject_host_error(HostOp::Write, EIO, 1);
    EXPECT_EQ(c.expected, copy_file("NEW.BIN", "D:\\OLD.BIN"));
    dos::clear_injected_errors();
    EXPECT_TRUE(u.done());
    EXPECT_FALSE(u.ran_dry()) << "asked although the file fits beside the old one";
    EXPECT_EQ(c.answer != 0, saw("失敗すると古いファイルは残りません"));
    switch (c.old) {
      case Kept:
        EXPECT_EQ(old_data, content("drive_D/OLD.BIN"));
        break;
      case Replaced:
        EXPECT_EQ(data, content("drive_D/OLD.BIN"));
        break;
      case Gone:
        EXPECT_FALSE(exists("drive_D/OLD.BIN"));
        break;
    }
    // Nothing else is ever left there: no temporary, no fragment under a new name.
    std::vector<std::string> want = {"FILL.BIN"};
    if (c.old != Gone) want.push_back("OLD.BIN");
    EXPECT_EQ(want, host_names("drive_D"));
  }
}

// Names that differ only in letter case are one name in the DOS name space: such a copy meets
// the same-name box, which shows both files' sizes and dates on the message line while it is
// open (and gives the line back when it closes); replacing keeps the name that is there.
TEST_F(CopyEngineTest, NamesDifferingInCaseClashAndTheBoxShowsBothFiles) {
  struct Case {
    const char* what;
    const char* source;    // host name in C:\ .
    const char* dos_name;  // its DOS name there
    const char* there;     // host name in D:\ .
    char answer;
    bool replaced;
  } cases[] = {
      {"short name, overwrite", "A.TXT", "A.TXT", "a.txt", 'O', true},
      {"long name, overwrite", "zz long name.txt", "ZZLONG~1.TXT", "ZZ LONG NAME.TXT", 'O', true},
      {"short name, skip", "A.TXT", "A.TXT", "a.txt", 'N', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("drive_D"));
    std::filesystem::create_directories(path("drive_D"));
    std::filesystem::remove(path(c.source));
    make(c.source, "new data", 2020);
    make(std::string("drive_D/") + c.there, "old", 2035);
    show("C:\\");
    show_message("before");
    reset_fileops_state();
    auto& u = new_user();
    u.key(c.answer).key('Y');
    EXPECT_EQ(c.replaced ? 0 : 1, copy_into_dir(c.dos_name, "D:\\"));
    EXPECT_TRUE(u.done());
    EXPECT_TRUE(saw("同名のファイルがあります"));
    EXPECT_TRUE(saw("コピー元 8 2020-01-01 12:00  コピー先 3 2035-01-01 12:00"));
    EXPECT_FALSE(on_screen("コピー元"));
    EXPECT_TRUE(on_screen("before"));
    EXPECT_EQ(std::vector<std::string>{c.there}, host_names("drive_D"));
    EXPECT_EQ(c.replaced ? "new data" : "old", content(std::string("drive_D/") + c.there));
  }
}

// A write-protected destination is the critical error DOS gives for one (the user may retry),
// also for the new file that a copy makes by its directory's descriptor.
int critical_asked = 0;
int retry_once(int /*drive*/, uint8_t flags, int /*code*/) {
  ++critical_asked;
  EXPECT_TRUE(flags & dos::CRIT_FLAG_WRITE);
  return critical_asked == 1 ? 0 : 1;
}

TEST_F(CopyEngineTest, WriteProtectedDestinationIsACriticalErrorThatMayBeRetried) {
  write("A.TXT", "abc");
  const auto before = dos::set_critical_error_handler(retry_once);
  for (int failures : {1, 2}) {
    SCOPED_TRACE(failures);
    critical_asked = 0;
    std::filesystem::remove(path("drive_D/A.TXT"));
    // Once the source is open, the medium refuses the new file.
    bool injected = false;
    dos::host_fs().before_open([&](const std::string& p) {
      if (injected || p.find("A.TXT") == std::string::npos) return;
      injected = true;
      dos::inject_host_error(HostOp::Open, EROFS, failures);
    });
    EXPECT_EQ(failures == 1 ? COPY_OK : COPY_ACCESS_ERROR, copy_file("A.TXT", "D:\\A.TXT"));
    dos::clear_injected_errors();
    EXPECT_EQ(failures, critical_asked);
    EXPECT_EQ(failures == 1, exists("drive_D/A.TXT"));
  }
  dos::set_critical_error_handler(before);
}

}  // namespace
}  // namespace qv
