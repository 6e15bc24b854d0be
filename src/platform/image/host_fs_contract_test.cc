// The HostFs contract, written once and run against both implementations: the host on a
// temporary directory, and the FAT volume of a FAT12, a FAT16 and a FAT32 image. The DOS services
// above rely on every case here behaving the same on either, codes included; where the two may
// differ (long names, links, permission bits beyond the read-only one) the case says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/host_fs.h"
#include "platform/image/image_fs.h"
#include "platform/image/testing/image_fixtures.h"

namespace qv::image {
namespace {

using dos::HostFs;

struct Backend {
  const char* name;
  // mkfs.fat's FAT size and the image size in KiB; 0 for the host directory.
  int fat_bits;
  int kib;
};

// Test names carry the backend's name, not the record's bytes.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

const Backend BACKENDS[] = {
    {"Host", 0, 0},
    {"Fat12", 12, 1440},
    {"Fat16", 16, 16 * 1024},
    {"Fat32", 32, 40 * 1024},
};

class HostFsContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_contract_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    dir_ = tmpl;
    const Backend& b = GetParam();
    if (b.fat_bits == 0) {
      fs_ = dos::make_posix_fs();
      root_ = dir_ + "/root";
      ASSERT_EQ(0, ::mkdir(root_.c_str(), 0755));
      return;
    }
    const std::string img = dir_ + "/disk.img";
    ASSERT_EQ(0, testing::sh("mkfs.fat -C -F " + std::to_string(b.fat_bits) + " -n CONTRACT " +
                             img + " " + std::to_string(b.kib)));
    ImageDriveInfo info;
    std::string why;
    ASSERT_EQ(0, open_image_fs(img, 0, fs_, info, why)) << why;
    ASSERT_FALSE(info.read_only) << info.problem;
    root_ = "";
  }
  void TearDown() override {
    fs_.reset();
    testing::sh("rm -rf " + dir_);
  }

  bool image() const { return GetParam().fat_bits != 0; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Makes a file holding `data`; the descriptor is closed again.
  void make_file(const std::string& rel, const std::string& data) {
    int fd = fs_->open(path(rel), O_CREAT | O_EXCL | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(static_cast<ssize_t>(data.size()), fs_->write(fd, data.data(), data.size()));
    ASSERT_EQ(0, fs_->close(fd));
  }
  std::string read_file(const std::string& rel) {
    int fd = fs_->open_regular(path(rel), O_RDONLY, 0);
    if (fd < 0) return "<" + std::string(std::strerror(-fd)) + ">";
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = fs_->read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    fs_->close(fd);
    return out;
  }
  std::vector<std::string> names(const std::string& rel) {
    std::vector<dos::HostDirEntry> entries;
    struct stat dir_st;
    int rc = fs_->list_dir(rel.empty() ? (root_.empty() ? "/" : root_) : path(rel), entries, &dir_st, true);
    EXPECT_EQ(0, rc) << rel;
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string dir_, root_;
  std::shared_ptr<HostFs> fs_;
};

TEST_P(HostFsContract, FilesAreCreatedWrittenReadAndCut) {
  int fd = fs_->open(path("A.TXT"), O_CREAT | O_EXCL | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(11, fs_->write(fd, "hello world", 11));
  EXPECT_EQ(0, fs_->seek(fd, 0, SEEK_SET));
  char buf[32] = {};
  EXPECT_EQ(5, fs_->read(fd, buf, 5));
  EXPECT_EQ("hello", std::string(buf, 5));
  EXPECT_EQ(11, fs_->seek(fd, 0, SEEK_END));
  EXPECT_EQ(0, fs_->read(fd, buf, sizeof buf)) << "a read at the end gives nothing";
  // Positioned calls leave the offset where it was.
  EXPECT_EQ(3, fs_->pwrite(fd, "WOR", 3, 6));
  EXPECT_EQ(5, fs_->pread(fd, buf, 5, 6));
  EXPECT_EQ("WORld", std::string(buf, 5));
  EXPECT_EQ(11, fs_->seek(fd, 0, SEEK_CUR));
  // A write past the end leaves a hole that reads as zeros.
  EXPECT_EQ(1, fs_->pwrite(fd, "!", 1, 5000));
  EXPECT_EQ(1, fs_->pread(fd, buf, 1, 4000));
  EXPECT_EQ('\0', buf[0]);
  struct stat st;
  ASSERT_EQ(0, fs_->fstat(fd, &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(5001, st.st_size);
  EXPECT_EQ(0, fs_->truncate(fd, 4));
  ASSERT_EQ(0, fs_->fstat(fd, &st));
  EXPECT_EQ(4, st.st_size);
  EXPECT_EQ(0, fs_->sync(fd));
  EXPECT_EQ(0, fs_->close(fd));
  EXPECT_EQ("hell", read_file("A.TXT"));

  EXPECT_EQ(-EEXIST, fs_->open(path("A.TXT"), O_CREAT | O_EXCL | O_WRONLY, 0644));
  fd = fs_->open(path("A.TXT"), O_WRONLY | O_TRUNC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, fs_->close(fd));
  EXPECT_EQ("", read_file("A.TXT")) << "O_TRUNC empties the file";
}

TEST_P(HostFsContract, ErrorsCarryTheHostCodes) {
  make_file("F.TXT", "x");
  ASSERT_EQ(0, fs_->make_dir(path("D"), 0755));
  struct stat st;
  struct Case {
    const char* what;
    int got;
    int want;
  } cases[] = {
      {"open of a missing file", fs_->open(path("NONE.TXT"), O_RDONLY, 0), -ENOENT},
      {"open in a missing directory", fs_->open(path("NODIR/A.TXT"), O_CREAT | O_WRONLY, 0644), -ENOENT},
      {"stat of a missing file", fs_->stat(path("NONE.TXT"), &st, false), -ENOENT},
      {"a file used as a directory", fs_->stat(path("F.TXT/X"), &st, false), -ENOTDIR},
      {"the checked open of a directory", fs_->open_regular(path("D"), O_RDONLY, 0), -EISDIR},
      {"make_dir over a file", fs_->make_dir(path("F.TXT"), 0755), -EEXIST},
      {"make_dir over a directory", fs_->make_dir(path("D"), 0755), -EEXIST},
      {"remove_dir of a missing directory", fs_->remove_dir(path("NODIR")), -ENOENT},
      {"remove_dir of a file", fs_->remove_dir(path("F.TXT")), -ENOTDIR},
      {"unlink of a missing file", fs_->unlink(path("NONE.TXT")), -ENOENT},
      {"rename of a missing file", fs_->rename(path("NONE.TXT"), path("B.TXT")), -ENOENT},
      {"rename onto an existing file", fs_->rename(path("F.TXT"), path("D")), -EEXIST},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
  // Linux says EISDIR for unlink of a directory; a FAT volume may say EISDIR or EPERM, as DOS
  // refuses it with "access denied" either way.
  const int rc = fs_->unlink(path("D"));
  EXPECT_TRUE(rc == -EISDIR || rc == -EPERM) << rc;
  EXPECT_EQ("x", read_file("F.TXT")) << "nothing above changed the file";
}

TEST_P(HostFsContract, DirectoriesHoldTheirEntries) {
  ASSERT_EQ(0, fs_->make_dir(path("SUB"), 0755));
  make_file("SUB/ONE.TXT", "1");
  make_file("SUB/TWO.DAT", "22");
  ASSERT_EQ(0, fs_->make_dir(path("SUB/INNER"), 0755));
  EXPECT_EQ((std::vector<std::string>{"INNER", "ONE.TXT", "TWO.DAT"}), names("SUB"));

  std::vector<dos::HostDirEntry> entries;
  ASSERT_EQ(0, fs_->list_dir(path("SUB"), entries, nullptr, true));
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(e.stat_ok);
    if (e.name == "TWO.DAT") {
      EXPECT_TRUE(S_ISREG(e.mode));
      EXPECT_EQ(2u, e.size);
    }
    if (e.name == "INNER") {
      EXPECT_TRUE(S_ISDIR(e.mode));
    }
  }
  std::vector<dos::HostDirName> plain;
  ASSERT_EQ(0, fs_->list_names(path("SUB"), plain, nullptr));
  EXPECT_EQ(3u, plain.size());

  EXPECT_EQ(-ENOTEMPTY, fs_->remove_dir(path("SUB")));
  EXPECT_EQ(0, fs_->remove_dir(path("SUB/INNER")));
  EXPECT_EQ(0, fs_->unlink(path("SUB/ONE.TXT")));
  EXPECT_EQ(0, fs_->unlink(path("SUB/TWO.DAT")));
  EXPECT_EQ(0, fs_->remove_dir(path("SUB")));
  EXPECT_EQ(std::vector<std::string>{}, names(""));
}

TEST_P(HostFsContract, RenameNeverReplacesButRenameOverDoes) {
  make_file("OLD.TXT", "old");
  make_file("NEW.TXT", "new");
  ASSERT_EQ(0, fs_->make_dir(path("DIR"), 0755));
  EXPECT_EQ(-EEXIST, fs_->rename(path("NEW.TXT"), path("OLD.TXT")));
  EXPECT_EQ("old", read_file("OLD.TXT"));
  EXPECT_EQ(0, fs_->rename_over(path("NEW.TXT"), path("OLD.TXT")));
  EXPECT_EQ("new", read_file("OLD.TXT"));
  struct stat st;
  EXPECT_EQ(-ENOENT, fs_->stat(path("NEW.TXT"), &st, false));
  // Into another directory, under another name, and a directory itself.
  EXPECT_EQ(0, fs_->rename(path("OLD.TXT"), path("DIR/MOVED.TXT")));
  EXPECT_EQ("new", read_file("DIR/MOVED.TXT"));
  EXPECT_EQ(0, fs_->rename(path("DIR"), path("DIR2")));
  EXPECT_EQ("new", read_file("DIR2/MOVED.TXT"));
  EXPECT_EQ((std::vector<std::string>{"DIR2"}), names(""));
}

TEST_P(HostFsContract, AttributesTimesAndTheReadOnlyBit) {
  make_file("R.TXT", "r");
  // Hidden, system and archive travel as user.DOSATTRIB on both (read-only is the write
  // permission, below). The host directory may lie on a file system without user attributes;
  // that is the one permitted answer besides success.
  const char* value = "0x22";
  int rc = fs_->set_xattr(path("R.TXT"), "user.DOSATTRIB", value, std::strlen(value));
  if (rc == 0) {
    char buf[64] = {};
    ssize_t n = fs_->get_xattr(path("R.TXT"), "user.DOSATTRIB", buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(0x22, std::strtol(std::string(buf, static_cast<size_t>(n)).c_str(), nullptr, 16));
  } else {
    EXPECT_FALSE(image()) << "an image always holds the attribute byte";
    EXPECT_TRUE(rc == -ENOTSUP || rc == -EOPNOTSUPP) << rc;
  }

  make_file("W.TXT", "w");
  ASSERT_EQ(0, fs_->chmod(path("W.TXT"), 0444));
  struct stat st;
  ASSERT_EQ(0, fs_->stat(path("W.TXT"), &st, false));
  EXPECT_EQ(0, st.st_mode & 0222) << "read-only shows as no write permission";
  ASSERT_EQ(0, fs_->chmod(path("W.TXT"), 0644));
  ASSERT_EQ(0, fs_->stat(path("W.TXT"), &st, false));
  EXPECT_NE(0, st.st_mode & 0200);

  // An even number of seconds: a FAT entry keeps the time to two seconds.
  const int64_t when = 1700000000;
  int fd = fs_->open(path("W.TXT"), O_WRONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, fs_->set_times(fd, when));
  EXPECT_EQ(0, fs_->close(fd));
  ASSERT_EQ(0, fs_->stat(path("W.TXT"), &st, false));
  EXPECT_EQ(when, st.st_mtime);
}

TEST_P(HostFsContract, FreeSpaceFollowsWhatIsWritten) {
  struct statfs before, after;
  ASSERT_EQ(0, fs_->stat_fs(root_.empty() ? "/" : root_, &before));
  EXPECT_GT(before.f_bsize, 0);
  EXPECT_GT(before.f_blocks, 0u);
  EXPECT_LE(before.f_bfree, before.f_blocks);
  if (!image()) return;  // the host's free space moves with everything else on the machine
  make_file("BIG.DAT", std::string(64 * 1024, 'b'));
  ASSERT_EQ(0, fs_->stat_fs("/", &after));
  EXPECT_EQ(64u * 1024, (before.f_bfree - after.f_bfree) * static_cast<uint64_t>(after.f_bsize));
  ASSERT_EQ(0, fs_->unlink(path("BIG.DAT")));
  ASSERT_EQ(0, fs_->stat_fs("/", &after));
  EXPECT_EQ(before.f_bfree, after.f_bfree) << "a deleted file gives its clusters back";
}

TEST_P(HostFsContract, NamesTheVolumeCannotHoldAreRefused) {
  // The host takes any name of up to 255 bytes; a FAT volume written without long-name slots
  // takes 8.3 names only.
  const std::string long_name = "a long file name.txt";
  int fd = fs_->open(path(long_name), O_CREAT | O_EXCL | O_WRONLY, 0644);
  if (image()) {
    EXPECT_EQ(-EINVAL, fd);
    EXPECT_EQ(std::vector<std::string>{}, names(""));
  } else {
    ASSERT_GE(fd, 0);
    fs_->close(fd);
  }
  // Past the host's 255 bytes a name is too long; on the image it is no 8.3 name either.
  EXPECT_EQ(image() ? -EINVAL : -ENAMETOOLONG,
            fs_->open(path(std::string(300, 'N')), O_CREAT | O_WRONLY, 0644));
}

INSTANTIATE_TEST_SUITE_P(Backends, HostFsContract, ::testing::ValuesIn(BACKENDS),
                         [](const ::testing::TestParamInfo<Backend>& i) { return i.param.name; });

}  // namespace
}  // namespace qv::image
