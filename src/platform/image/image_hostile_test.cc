// Images from outside: boot sectors that claim more than the image holds, directory entries
// that lead back into the tree, looping FAT chains, damaged partitions, lazily written and
// write-protected images. Each must open (or be refused) at once, and every change made to it
// must leave a volume that fsck.fat and mtools accept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "platform/dos/host_fs.h"
#include "platform/image/container.h"
#include "platform/image/fat.h"
#include "platform/image/image_fs.h"
#include "platform/image/testing/image_fixtures.h"

namespace qv::image {
namespace {

using namespace testing;

// The 2HD floppy's layout (1024-byte sectors, 1 reserved, 2 FATs of 2, 192 root entries).
constexpr size_t SS = 1024, FAT1 = SS, FAT2 = 3 * SS, ROOT = 5 * SS, DATA = 11 * SS;

uint32_t fat12_get(const std::string& img, size_t fat, uint32_t n) {
  const size_t at = fat + n + n / 2;
  const uint32_t w = static_cast<uint8_t>(img[at]) | static_cast<uint8_t>(img[at + 1]) << 8;
  return (n & 1) ? w >> 4 : w & 0xFFF;
}
void fat12_set(std::string& img, uint32_t n, uint32_t v) {
  for (size_t fat : {FAT1, FAT2}) {
    const size_t at = fat + n + n / 2;
    uint32_t w = static_cast<uint8_t>(img[at]) | static_cast<uint8_t>(img[at + 1]) << 8;
    w = (n & 1) ? (w & 0x000F) | (v << 4) : (w & 0xF000) | v;
    img[at] = static_cast<char>(w);
    img[at + 1] = static_cast<char>(w >> 8);
  }
}
std::string entry(const char name11[12], uint8_t attr, uint16_t cluster) {
  std::string e(32, '\0');
  std::memcpy(&e[0], name11, 11);
  e[11] = static_cast<char>(attr);
  put16(e, 26, cluster);
  return e;
}

class HostileImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_hostile_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    write_sample_files(dir_);
  }
  void TearDown() override { sh("chattr -i " + dir_ + "/*.img 2>/dev/null; rm -rf " + dir_); }

  // A 2HD floppy with HELLO.TXT, DATA.BIN (5 clusters) and SUB\DEEP\INNER.TXT.
  std::string floppy() {
    const std::string f = dir_ + "/fd.img";
    EXPECT_EQ(0, sh("mkfs.fat -C -S 1024 -s 1 -f 2 -r 192 -F 12 -M 0xFE -g 2/8 -n PC98FD --invariant " +
                    f + " 1232"));
    EXPECT_EQ(0, sh("cd " + dir_ + " && mcopy -i " + f + " HELLO.TXT DATA.BIN ::/ && mmd -i " + f +
                    " ::/SUB ::/SUB/DEEP && mcopy -i " + f + " HELLO.TXT ::/SUB/DEEP/INNER.TXT"));
    return f;
  }

  std::shared_ptr<dos::HostFs> mount(const std::string& image, int partition, ImageDriveInfo& info) {
    std::shared_ptr<dos::HostFs> fs;
    std::string why;
    EXPECT_EQ(0, open_image_fs(image, partition, fs, info, why)) << why;
    return fs;
  }

  // The volume that fills the whole (unpartitioned) image, to find where its entries lie.
  void open_volume(const std::string& image, std::unique_ptr<FatVolume>& v) {
    std::unique_ptr<ImageFile> file;
    ASSERT_EQ(0, ImageFile::open(image, file));
    Container c;
    std::string why;
    ASSERT_EQ(0, open_container(std::shared_ptr<ImageFile>(std::move(file)), c, why));
    ASSERT_EQ(0, FatVolume::open(c.disk, 0, c.disk->size(), v, why));
  }

  // Mounts the image writable, deletes `path` and checks that exactly `clusters` clusters were
  // freed and that fsck.fat accepts the volume afterwards.
  void expect_delete_frees(const std::string& image, const char* path, unsigned clusters) {
    ImageDriveInfo info;
    auto fs = mount(image, 0, info);
    ASSERT_TRUE(fs);
    ASSERT_FALSE(info.read_only) << info.problem;
    struct statfs before {}, after {};
    ASSERT_EQ(0, fs->stat_fs("/", &before));
    EXPECT_EQ(0, fs->unlink(path));
    ASSERT_EQ(0, fs->stat_fs("/", &after));
    EXPECT_EQ(before.f_bfree + clusters, after.f_bfree);
    fs.reset();
    EXPECT_EQ(0, fsck(image));
  }

  // Every directory reached from "/" by a walk that enters what the listing gives (the way the
  // tree, search, copy and delete commands walk), in the order met.
  std::vector<std::string> walk(dos::HostFs& fs) {
    std::vector<std::string> seen;
    std::function<void(const std::string&)> go = [&](const std::string& path) {
      std::vector<dos::HostDirEntry> list;
      if (fs.list_dir(path, list, nullptr, true) < 0) return;
      for (const auto& e : list) {
        if (!S_ISDIR(e.mode)) continue;
        const std::string child = (path == "/" ? "/" : path + "/") + e.name;
        seen.push_back(child);
        if (seen.size() > 100) return;  // a walk without end
        go(child);
      }
    };
    go("/");
    return seen;
  }

  int fsck(const std::string& image) { return sh("fsck.fat -n " + image); }

  std::string dir_;
};

// A boot sector's figures are checked against the image's real size before anything is
// allocated or counted: a FAT of 2^27 sectors is refused at once (it ended the program with
// bad_alloc), and a volume claimed far larger than the image is counted only where it exists.
TEST_F(HostileImageTest, BootSectorFiguresAreCheckedAgainstTheImage) {
  const std::string good = slurp(floppy());
  struct Case {
    const char* what;
    std::function<void(std::string&)> patch;
    bool opens;
    const char* problem_or_why;
  } cases[] = {
      {"a FAT32 claim of 2^27 FAT sectors",
       [](std::string& b) { put16(b, 0x13, 0); put16(b, 0x16, 0); put32(b, 0x20, 0xFFFFFFFF); put32(b, 0x24, 0x08000000); },
       false, "the FAT or the root directory lies beyond the end of the image"},
      {"a FAT32 claim of 2^24 FAT sectors",
       [](std::string& b) { put16(b, 0x13, 0); put16(b, 0x16, 0); put32(b, 0x20, 0xFFFFFFFF); put32(b, 0x24, 0x01000000); },
       false, "the FAT or the root directory lies beyond the end of the image"},
      {"a 16-bit FAT size beyond the volume", [](std::string& b) { put16(b, 0x16, 0xFFFF); }, false,
       "no FAT file system (the boot sector's parameters are not valid)"},
      {"a 16-bit FAT size beyond the image, in a volume claimed larger",
       [](std::string& b) { put16(b, 0x16, 0xFFFF); put16(b, 0x13, 0); put32(b, 0x20, 0x00FFFFFF); }, false,
       "the FAT or the root directory lies beyond the end of the image"},
      {"a root directory beyond the image",
       [](std::string& b) { put16(b, 0x11, 0xFFF0); put16(b, 0x13, 0); put32(b, 0x20, 0x00FFFFFF); }, false,
       "the FAT or the root directory lies beyond the end of the image"},
      {"4G sectors on a floppy", [](std::string& b) { put16(b, 0x13, 0); put32(b, 0x20, 0xFFFFFFFF); }, true,
       "the file system is larger than its partition"},
      {"4G sectors on a floppy that does not name its kind of FAT",
       [](std::string& b) { put16(b, 0x13, 0); put32(b, 0x20, 0xFFFFFFFF); b.replace(0x36, 8, "        "); }, true,
       "the file system is larger than its partition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = good;
    c.patch(img);
    const std::string f = dir_ + "/hostile.img";
    spit(f, img);
    std::shared_ptr<dos::HostFs> fs;
    ImageDriveInfo info;
    std::string why;
    const int r = open_image_fs(f, 0, fs, info, why);
    if (!c.opens) {
      EXPECT_EQ(-EINVAL, r);
      EXPECT_EQ(c.problem_or_why, why);
      continue;
    }
    ASSERT_EQ(0, r) << why;
    EXPECT_TRUE(info.read_only);
    EXPECT_EQ(c.problem_or_why, info.problem);
    struct statfs st {};
    ASSERT_EQ(0, fs->stat_fs("/", &st));
    EXPECT_LE(st.f_blocks * st.f_bsize, img.size());  // only the clusters the image holds
    EXPECT_LE(walk(*fs).size(), 2u);
    // The FAT is read as the FAT it is (the kind follows the clusters the image holds, not the
    // claim): a file of several clusters reads back whole.
    const int fd = fs->open("/DATA.BIN", O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    std::string back(6000, '\0');
    const ssize_t n = fs->read(fd, back.data(), back.size());
    fs->close(fd);
    ASSERT_EQ(5000, n);
    back.resize(5000);
    EXPECT_EQ(slurp(dir_ + "/DATA.BIN"), back);
  }
}

// A stored name that no path can carry (a '/' inside, a control byte) cannot be reached by any
// command: it is left out of the listings (a copy of the directory stopped at it with an access
// error), and the volume says why and takes no changes (removing its directory would lose it).
TEST_F(HostileImageTest, NamesNoPathCanCarryAreLeftOut) {
  const std::string f = floppy();
  const std::string img = slurp(f);
  for (const char* bad : {"X/Y     TXT", "A\x01" "B     TXT"}) {
    SCOPED_TRACE(bad);
    std::string hostile = img;
    hostile.replace(ROOT + 4 * 32, 32, entry(bad, 0x20, 0));
    spit(f, hostile);
    ImageDriveInfo info;
    auto fs = mount(f, 0, info);
    ASSERT_TRUE(fs);
    std::vector<dos::HostDirEntry> list;
    ASSERT_EQ(0, fs->list_dir("/", list, nullptr, true));
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    EXPECT_EQ((std::vector<std::string>{"HELLO.TXT", "DATA.BIN", "SUB"}), names);
    EXPECT_EQ(-EROFS, fs->unlink("/HELLO.TXT"));
  }
}

// Directory entries that lead back to the root, to a directory above, to their own directory
// or into another directory (what fsck.fat reports): left out of every listing, so a walk ends
// and stays in the tree it was given; the volume says why and takes no changes.
TEST_F(HostileImageTest, DirectoryEntriesLeadingBackIntoTheTreeAreLeftOut) {
  const std::string f = floppy();
  std::string img = slurp(f);
  // SUB, DEEP and the root's other entries, as mkfs.fat and mtools lay them out.
  std::unique_ptr<FatVolume> probe;
  ASSERT_NO_FATAL_FAILURE(open_volume(f, probe));
  FatEntry sub, deep;
  ASSERT_EQ(0, probe->resolve("SUB", sub));
  ASSERT_EQ(0, probe->resolve("SUB\\DEEP", deep));
  probe.reset();
  auto slot = [&](uint16_t cluster, int index) { return DATA + (cluster - 2) * SS + index * 32; };
  struct Case {
    const char* what;
    std::string bad;
  } cases[] = {
      {"the root", entry("ROOT       ", 0x10, 0)},
      {"the directory above", entry("UP         ", 0x10, static_cast<uint16_t>(sub.cluster))},
      {"its own directory", entry("SELF       ", 0x10, static_cast<uint16_t>(deep.cluster))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = img;
    // In DEEP after ".", ".." and INNER.TXT.
    bad.replace(slot(static_cast<uint16_t>(deep.cluster), 3), 32, c.bad);
    spit(f, bad);
    ImageDriveInfo info;
    auto fs = mount(f, 0, info);
    ASSERT_TRUE(fs);
    EXPECT_EQ((std::vector<std::string>{"/SUB", "/SUB/DEEP"}), walk(*fs));
    // Nothing is reached through it (a rename through the entry to the root read past the
    // end of a directory: found by the image fuzzer).
    const std::string through = "/SUB/DEEP/" + c.bad.substr(0, c.bad.find(' '));
    EXPECT_EQ(-ENOENT, fs->rename(through + "/HELLO.TXT", through + "/X.TXT"));
    // Deleting the directory that holds it removes nothing outside it.
    EXPECT_EQ(-EROFS, fs->unlink("/SUB/DEEP/INNER.TXT"));
    EXPECT_EQ(-EROFS, fs->unlink("/HELLO.TXT"));
    struct stat st {};
    EXPECT_EQ(0, fs->stat("/HELLO.TXT", &st, false));
  }
  // A directory found under two names: the second is left out.
  std::string twice = img;
  twice.replace(ROOT + 4 * 32, 32, entry("ALIAS      ", 0x10, static_cast<uint16_t>(deep.cluster)));
  spit(f, twice);
  ImageDriveInfo info;
  auto fs = mount(f, 0, info);
  ASSERT_TRUE(fs);
  // The root's listing finds DEEP as ALIAS first: SUB\DEEP is the second name.
  EXPECT_EQ((std::vector<std::string>{"/SUB", "/ALIAS"}), walk(*fs));
  EXPECT_EQ(-EROFS, fs->unlink("/ALIAS/INNER.TXT"));
}

// A file whose chain loops is deleted with each of its clusters freed and counted once.
TEST_F(HostileImageTest, ALoopingChainIsFreedAndCountedOnce) {
  const std::string f = floppy();
  std::string img = slurp(f);
  // DATA.BIN: the root's third entry (after the label and HELLO.TXT); its fifth cluster is
  // linked back to its first.
  ASSERT_EQ("DATA    BIN", img.substr(ROOT + 64, 11));
  const uint16_t first = static_cast<uint8_t>(img[ROOT + 64 + 26]) | static_cast<uint8_t>(img[ROOT + 64 + 27]) << 8;
  uint32_t c = first;
  for (int i = 0; i < 4; ++i) c = fat12_get(img, FAT1, c);
  ASSERT_GE(fat12_get(img, FAT1, c), 0xFF8u);
  fat12_set(img, c, first);
  spit(f, img);
  ASSERT_NO_FATAL_FAILURE(expect_delete_frees(f, "/DATA.BIN", 5));
}

// The same on FAT32, where the free count is kept in FSInfo: fsck.fat checks it.
TEST_F(HostileImageTest, ALoopingChainOnFat32KeepsFsInfoRight) {
  const std::string f = dir_ + "/fat32.img";
  ASSERT_EQ(0, sh("mkfs.fat -C -F 32 -s 1 -n FAT32V --invariant " + f + " 40000"));
  ASSERT_EQ(0, sh("cd " + dir_ + " && mcopy -i " + f + " DATA.BIN ::/"));
  std::unique_ptr<FatVolume> v;
  FatEntry data;
  ASSERT_NO_FATAL_FAILURE(open_volume(f, v));
  ASSERT_EQ(0, v->resolve("DATA.BIN", data));
  v.reset();
  // The FATs start after 32 reserved sectors; DATA.BIN's last cluster (of 10) points at its first.
  std::string img = slurp(f);
  const uint32_t fat_sectors = static_cast<uint8_t>(img[0x24]) | static_cast<uint8_t>(img[0x25]) << 8;
  for (int copy = 0; copy < 2; ++copy)
    put32(img, (32 + copy * fat_sectors) * 512 + (data.cluster + 9) * 4, data.cluster);
  spit(f, img);
  ASSERT_NO_FATAL_FAILURE(expect_delete_frees(f, "/DATA.BIN", 10));
}

// A PC-98 disk with two partitions whose first boot sector is damaged: partition 1 is refused
// by its number, partition 2 stays number 2, and without a number the usable one opens.
TEST_F(HostileImageTest, ADamagedPc98PartitionKeepsItsNumber) {
  const uint32_t S = 17, H = 8, C = 100;
  std::string body(static_cast<size_t>(512) * S * H * C, '\0');
  std::memcpy(&body[0], "\xcb\0\0\0IPL1", 8);
  for (int i = 0; i < 2; ++i) {
    std::string e(32, '\0');
    e[0] = static_cast<char>(0xA0);
    e[1] = static_cast<char>(0xA1);
    put16(e, 10, i == 0 ? 1 : 50);
    put16(e, 14, i == 0 ? 49 : 99);
    std::memcpy(&e[16], i == 0 ? "FIRST           " : "SECOND          ", 16);
    body.replace(512 + 32 * i, 32, e);
  }
  const std::string disk = dir_ + "/pc98.disk";
  spit(disk, body);
  const uint64_t cyl = 512ull * S * H;
  for (int i = 0; i < 2; ++i) {
    const uint64_t at = (i == 0 ? 1 : 50) * cyl;
    ASSERT_EQ(0, sh("mkfs.fat -a -R 1 -S 1024 --offset=" + std::to_string(at / 1024) + " -F 12 -s 1 -r 512 "
                    "-g 8/17 -h 136 -M 0xF8 -n " + (i == 0 ? "FIRSTP" : "SECONDP") + " --invariant " + disk +
                    " " + std::to_string(49 * cyl / 1024)));
  }
  const std::string good = anex_header(0, 512, S, H, C) + slurp(disk);
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"no sectors", 0x13, std::string(2, '\0')},
      {"no sectors per cluster", 0x0D, std::string(1, '\0')},
      {"no FATs", 0x10, std::string(1, '\0')},
      {"255 FATs", 0x10, std::string(1, '\xFF')},
  };
  const std::string f = dir_ + "/two.hdi";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = good;
    if (c.at == 0x13) put32(img, 4096 + cyl + 0x20, 0);  // TotSec32 too
    img.replace(4096 + cyl + c.at, c.bytes.size(), c.bytes);
    spit(f, img);
    std::shared_ptr<dos::HostFs> fs;
    ImageDriveInfo info;
    std::string why;
    EXPECT_EQ(-EINVAL, open_image_fs(f, 1, fs, info, why));
    EXPECT_EQ("partition 1 cannot be used: the partition's boot sector is damaged", why);
    for (int number : {2, 0}) {
      ASSERT_EQ(0, open_image_fs(f, number, fs, info, why)) << why;
      EXPECT_EQ("SECONDP", info.label);
      fs.reset();
    }
  }
}

// A Virtual98 HDD written lazily (the file ends before the disk its header describes): it
// opens writable, the missing tail reads as zeros, and a write there extends the file.
TEST_F(HostileImageTest, ALazilyWrittenVirtual98DiskOpensWritable) {
  const std::string body = pc98_disk(dir_, "HELLO.TXT");
  std::string hd(0xDC, '\0');
  std::memcpy(&hd[0], "VHD1.00", 8);
  put16(hd, 0x8C, static_cast<uint32_t>(body.size() >> 20));
  put16(hd, 0x8E, 512);
  hd[0x90] = 17;
  hd[0x91] = 8;
  put16(hd, 0x92, 100);
  put32(hd, 0x94, static_cast<uint32_t>(body.size() / 512));
  // The file holds the partition's first 256 KiB only.
  const size_t kept = PC98_PARTITION_OFFSET + 256 * 1024;
  const std::string f = dir_ + "/lazy.hdd";
  spit(f, hd + body.substr(0, kept));
  std::string big;
  for (int i = 0; i < 1200 * 1024; ++i) big += static_cast<char>((i * 13 + 5) & 0xFF);
  {
    ImageDriveInfo info;
    auto fs = mount(f, 0, info);
    ASSERT_TRUE(fs);
    EXPECT_FALSE(info.read_only) << info.problem;
    const int fd = fs->open("/BIG.BIN", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(big.size()), fs->write(fd, big.data(), big.size()));
    EXPECT_EQ(0, fs->close(fd));
  }
  EXPECT_GT(slurp(f).size(), hd.size() + kept);
  EXPECT_LE(slurp(f).size(), hd.size() + body.size());
  ImageDriveInfo info;
  auto fs = mount(f, 0, info);
  ASSERT_TRUE(fs);
  std::string back(big.size(), '\0');
  const int fd = fs->open("/BIG.BIN", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(static_cast<ssize_t>(big.size()), fs->read(fd, back.data(), back.size()));
  fs->close(fd);
  EXPECT_TRUE(back == big);
  fs.reset();
  // The whole disk as the header describes it (the rest zeros) is a sound volume.
  std::string whole = slurp(f).substr(hd.size());
  whole.resize(body.size(), '\0');
  spit(dir_ + "/part.img", whole.substr(PC98_PARTITION_OFFSET));
  EXPECT_EQ(0, fsck(dir_ + "/part.img"));
}

// A write-protected image shows the attributes as stored and refuses writes as a
// write-protected disk (not as read-only files); an immutable image file says why.
TEST_F(HostileImageTest, AWriteProtectedImageShowsTheStoredAttributes) {
  const std::string f = floppy();
  ASSERT_EQ(0, sh("mattrib -i " + f + " +r ::/HELLO.TXT"));
  const std::string hdr = anex_header(0x90, 1024, 8, 2, 77);
  // D88 with its write-protect flag: built from the raw image, every sector in order.
  const std::string raw = slurp(f);
  std::string d88(0x2B0, '\0');
  d88[0x1A] = 0x10;
  d88[0x1B] = 0x20;
  for (int t = 0; t < 154; ++t) {
    put32(d88, 0x20 + 4 * t, static_cast<uint32_t>(d88.size()));
    for (int r = 1; r <= 8; ++r) {
      std::string id(16, '\0');
      id[0] = static_cast<char>(t / 2);
      id[1] = static_cast<char>(t % 2);
      id[2] = static_cast<char>(r);
      id[3] = 3;
      put16(id, 4, 8);
      put16(id, 14, 1024);
      d88 += id + raw.substr(static_cast<size_t>(t * 8 + r - 1) * 1024, 1024);
    }
  }
  put32(d88, 0x1C, static_cast<uint32_t>(d88.size()));
  const std::string wp = dir_ + "/wp.d88";
  spit(wp, d88);
  ImageDriveInfo info;
  auto fs = mount(wp, 0, info);
  ASSERT_TRUE(fs);
  EXPECT_TRUE(info.read_only);
  EXPECT_EQ("the image is write-protected", info.problem);
  struct stat st {};
  ASSERT_EQ(0, fs->stat("/DATA.BIN", &st, false));
  EXPECT_EQ(0644u, st.st_mode & 0777);
  ASSERT_EQ(0, fs->stat("/HELLO.TXT", &st, false));
  EXPECT_EQ(0444u, st.st_mode & 0777);
  EXPECT_EQ(-EROFS, fs->unlink("/DATA.BIN"));
  EXPECT_EQ(-EROFS, fs->open("/DATA.BIN", O_WRONLY, 0));
  fs.reset();

  if (sh("chattr +i " + f) != 0) GTEST_SKIP() << "the file system takes no immutable flag";
  ImageDriveInfo immutable;
  fs = mount(f, 0, immutable);
  ASSERT_TRUE(fs);
  EXPECT_TRUE(immutable.read_only);
  EXPECT_EQ("the image file is immutable or append-only", immutable.problem);
  std::string label, note, why;
  fs.reset();
  ASSERT_EQ(0, mount_image_for_dos(f, 0, fs, label, note, why));
  EXPECT_EQ("read-only: the image file is immutable or append-only", note);
  fs.reset();
  sh("chattr -i " + f);
}

// A FAT32 label change reaches the backup boot sector as well; a rename writes the name as
// given, without the old name's lower-case flags.
TEST_F(HostileImageTest, LabelAndRenameLeaveNothingStale) {
  const std::string f = dir_ + "/fat32.img";
  ASSERT_EQ(0, sh("mkfs.fat -C -F 32 -s 1 -n OLDNAME --invariant " + f + " 40000"));
  spit(dir_ + "/lower.txt", "x");
  ASSERT_EQ(0, sh("cd " + dir_ + " && mcopy -i " + f + " lower.txt ::/"));
  ImageDriveInfo info;
  auto fs = mount(f, 0, info);
  ASSERT_TRUE(fs);
  ASSERT_EQ(0, fs->set_volume_label("/", "NEWNAME"));
  ASSERT_EQ(0, fs->rename("/LOWER.TXT", "/UPPER.TXT"));
  fs.reset();
  const std::string img = slurp(f);
  EXPECT_EQ(img.substr(0, 512), img.substr(6 * 512, 512));  // the backup is the boot sector
  EXPECT_EQ(0, sh("fsck.fat -n " + f + " > " + dir_ + "/fsck.txt"));
  EXPECT_EQ(std::string::npos, slurp(dir_ + "/fsck.txt").find("differences"));
  ASSERT_EQ(0, sh("mdir -b -i " + f + " ::/ > " + dir_ + "/dir.txt"));
  EXPECT_NE(std::string::npos, slurp(dir_ + "/dir.txt").find("UPPER.TXT"));
  EXPECT_EQ(std::string::npos, slurp(dir_ + "/dir.txt").find("upper.txt"));
}

}  // namespace
}  // namespace qv::image
