// Disk images built with the Debian tools (mkfs.fat, mtools, sfdisk) and a few lines of our own
// for the FDI, HDI, NHD and D88 headers and the PC-98 partition table; every change is checked
// with fsck.fat and read back with mtools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/image/container.h"
#include "platform/image/fat.h"
#include "platform/image/testing/image_fixtures.h"

namespace qv::image {
namespace {

using namespace testing;

// A D88 image of a raw 2HD floppy, with each track's sectors stored in reverse order (sectors
// may come in any order).
std::string d88_of(const std::string& raw) {
  // The result is a 0x2B0-byte header followed by 154 tracks. Each track takes 8 * (16 + 1024) =
  // 8320 bytes, so track 1 starts at 688 + 8320 = 9008. The raw input must hold 77 * 2 * 8 * 1024
  // bytes in cylinder, head, sector order.
  const int C = 77, H = 2, S = 8, SS = 1024;
  std::string out(0x2B0, '\0');
  std::memcpy(&out[0], "QVTEST", 6);
  out[0x1B] = 0x20;
  for (int t = 0; t < C * H; ++t) {
    // The table entry is taken from the current length before the track's sectors are appended, so
    // it points at the track's first sector header. Table entries past track 153 stay zero.
    put32(out, 0x20 + 4 * t, static_cast<uint32_t>(out.size()));
    // Sector 8 is stored first and sector 1 last, so a reader that trusted file order instead of
    // the number in each sector header would return the wrong bytes.
    for (int r = S; r >= 1; --r) {
      std::string id(16, '\0');
      id[0] = static_cast<char>(t / 2);
      id[1] = static_cast<char>(t % 2);
      id[2] = static_cast<char>(r);
      // The size code 3 means 128 << 3 = 1024 bytes and has to agree with the data length put at
      // offset 14.
      id[3] = 3;
      put16(id, 4, S);
      put16(id, 14, SS);
      out += id;
      // Sector numbers start at 1 and raw offsets at 0, hence r - 1: track 1, sector 1 is read
      // from (1 * 8 + 0) * 1024 = 8192.
      out += raw.substr(static_cast<size_t>((t * S + r - 1)) * SS, SS);
    }
  }
  // The total size goes in last because it is known only once all tracks have been appended.
  put32(out, 0x1C, static_cast<uint32_t>(out.size()));
  return out;
}

// What build() made and what the checks need to know about it: open_volume() and fsck() use the
// image and partition, and the mtools read-back uses the offset.
struct Built {
  std::string image;         // the image file
  std::string kind;          // what open_container must call it
  // Counts from 1, so the helpers index the partition list with partition - 1.
  int partition = 1;
  uint64_t mtools_offset;    // where mtools finds the volume in the file (~0: not linear)
};

// Gives each test its own scratch directory with the sample files, builds images there, and opens
// or checks them through the container layer. A test that has changed a volume flushes it and
// resets the pointer before calling fsck(), because an image that is still open cannot be opened a
// second time.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a string literal.
    char tmpl[] = "/tmp/qv_image_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    data_ = write_sample_files(dir_);
  }
  void TearDown() override { sh("rm -rf " + dir_); }

  // Every format gets the same content: HELLO.TXT, DATA.BIN and an empty directory SUB, added in
  // that order. The tests rely on this order when they compare root listings.
  Built build(const std::string& format) {
    std::string fd98 = dir_ + "/fd98.img";
    auto make_2hd = [&] {
      // The size is given in KiB and matches the geometry: 77 cylinders * 2 heads * 8 sectors *
      // 1024 bytes = 1232 KiB. The D88 and FDI images wrap this same floppy, so their headers have
      // to repeat these numbers.
      EXPECT_EQ(0, sh("mkfs.fat -C -S 1024 -s 1 -f 2 -r 192 -F 12 -M 0xFE -g 2/8 -n PC98FD "
                      "--invariant " + fd98 + " 1232"));
      EXPECT_EQ(0, sh("cd " + dir_ + " && mcopy -i " + fd98 + " HELLO.TXT DATA.BIN ::/ && mmd -i " +
                      fd98 + " ::/SUB"));
    };
    if (format == "2hd") {
      make_2hd();
      return {fd98, "raw floppy", 1, 0};
    }
    if (format == "1440") {
      std::string f = dir_ + "/fd144.img";
      EXPECT_EQ(0, sh("mkfs.fat -C -n PCFLOPPY --invariant " + f + " 1440"));
      EXPECT_EQ(0, sh("cd " + dir_ + " && mcopy -i " + f + " HELLO.TXT DATA.BIN ::/ && mmd -i " + f +
                      " ::/SUB"));
      return {f, "raw floppy", 1, 0};
    }
    if (format == "fdi") {
      make_2hd();
      std::string f = dir_ + "/fd98.fdi";
      spit(f, anex_header(0x90, 1024, 8, 2, 77) + slurp(fd98));
      return {f, "FDI", 1, 4096};
    }
    if (format == "d88") {
      make_2hd();
      std::string f = dir_ + "/fd98.d88";
      spit(f, d88_of(slurp(fd98)));
      // Sector headers lie between the data blocks and the sectors are reversed, so no single
      // offset lets mtools see the volume. The ~0 value makes the test skip the mtools read-back.
      return {f, "D88", 1, ~0ull};
    }
    if (format == "hdi") {
      std::string f = dir_ + "/hd.hdi";
      make_hdi(dir_, f, "HELLO.TXT DATA.BIN");
      EXPECT_EQ(0, sh("mmd -i " + f + "@@" + std::to_string(HDI_VOLUME_OFFSET) + " ::/SUB"));
      return {f, "HDI", 1, HDI_VOLUME_OFFSET};
    }
    if (format == "nhd") {
      std::string body = pc98_disk(dir_, "HELLO.TXT DATA.BIN");
      std::string hd(512, '\0');
      // The signature is 14 characters long; copying 15 includes its terminating zero.
      std::memcpy(&hd[0], "T98HDDIMAGE.R0", 15);
      put32(hd, 0x110, 512);
      // The geometry 100 * 8 * 17 sectors of 512 bytes describes 6,963,200 bytes of disk after the
      // 512-byte header.
      put32(hd, 0x114, 100);
      put16(hd, 0x118, 8);
      put16(hd, 0x11A, 17);
      put16(hd, 0x11C, 512);
      std::string f = dir_ + "/hd.nhd";
      spit(f, hd + body);
      EXPECT_EQ(0, sh("mmd -i " + f + "@@" + std::to_string(512 + PC98_PARTITION_OFFSET) + " ::/SUB"));
      return {f, "NHD", 1, 512 + PC98_PARTITION_OFFSET};
    }
    if (format == "mbr16" || format == "mbr32") {
      std::string f = dir_ + "/mbr.img";
      EXPECT_EQ(0, sh("truncate -s 45M " + f));
      // The first partition covers sectors 2048 to 18431, which is 8 MiB and equals the 8192 KiB
      // given to mkfs.fat. The second starts right behind it and takes the rest of the disk.
      EXPECT_EQ(0, sh("printf 'label: dos\\nstart=2048, size=16384, type=6\\nstart=18432, type=c\\n'"
                      " | sfdisk -q " + f));
      EXPECT_EQ(0, sh("mkfs.fat -F 16 -s 1 --offset=2048 -h 2048 -n FAT16P --invariant " + f + " 8192"));
      // FAT32 needs at least 65525 clusters. With one 512-byte sector per cluster, 34816 KiB is
      // 69632 sectors, which leaves enough after the FATs; a much smaller volume would no longer
      // count as FAT32.
      EXPECT_EQ(0, sh("mkfs.fat -F 32 -s 1 --offset=18432 -h 18432 -n FAT32P --invariant " + f +
                      " 34816"));
      // Both partitions are formatted in either case, but only the chosen one receives the files.
      // Opening the wrong partition would therefore show up as an empty root.
      uint64_t off = format == "mbr16" ? 2048ull * 512 : 18432ull * 512;
      EXPECT_EQ(0, sh("cd " + dir_ + " && mcopy -i " + f + "@@" + std::to_string(off) +
                      " HELLO.TXT DATA.BIN ::/ && mmd -i " + f + "@@" + std::to_string(off) +
                      " ::/SUB"));
      return {f, "raw disk", format == "mbr16" ? 1 : 2, off};
    }
    ADD_FAILURE() << format;
    return {};
  }

  // Opens image -> container -> partition -> volume.
  void open_volume(const Built& b, std::unique_ptr<FatVolume>& vol, Container* keep = nullptr) {
    // The ASSERT macros need a void function, so the volume comes back through a reference. They
    // leave only this helper on failure, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE before using the pointer.
    std::unique_ptr<ImageFile> f;
    ASSERT_EQ(0, ImageFile::open(b.image, f));
    Container c;
    std::string why;
    ASSERT_EQ(0, open_container(std::shared_ptr<ImageFile>(std::move(f)), c, why)) << why;
    ASSERT_EQ(b.kind, c.kind);
    std::vector<Partition> parts;
    ASSERT_EQ(0, find_partitions(c, parts, why)) << why;
    ASSERT_GE(static_cast<int>(parts.size()), b.partition);
    const Partition& p = parts[b.partition - 1];
    ASSERT_EQ(0, FatVolume::open(c.disk, p.offset, p.size, vol, why)) << why;
    // A volume with a detected problem still opens with status 0, so a successful open alone does
    // not show that it can be written.
    ASSERT_FALSE(vol->read_only()) << vol->problem();
    part_ = p;
    if (keep) *keep = c;
  }

  // The volume's bytes through the container into a file, checked by fsck.fat -n.
  int fsck(const Built& b) {
    // Opens the image afresh instead of sharing a volume's state, so it sees what was really
    // stored. EXPECT is used because the function returns a value.
    std::unique_ptr<ImageFile> f;
    EXPECT_EQ(0, ImageFile::open(b.image, f));
    Container c;
    std::string why;
    EXPECT_EQ(0, open_container(std::shared_ptr<ImageFile>(std::move(f)), c, why));
    std::vector<Partition> parts;
    EXPECT_EQ(0, find_partitions(c, parts, why));
    const Partition& p = parts[b.partition - 1];
    // Reading through the container removes headers and sector order, so fsck.fat gets a plain
    // volume for every format, D88 included. The copy stays in vol.img until the next call, and a
    // test may examine it again.
    std::string bytes(p.size, '\0');
    EXPECT_EQ(0, c.disk->read(p.offset, bytes.data(), bytes.size()));
    spit(dir_ + "/vol.img", bytes);
    return sh("fsck.fat -n " + dir_ + "/vol.img");
  }

  // data_ holds the 5000 bytes of DATA.BIN, for comparison with what the volume returns.
  std::string dir_, data_;
  Partition part_;
};

class EveryFormat : public ImageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EveryFormat, ListsReadsWritesAndStaysConsistent) {
  Built b = build(GetParam());
  std::unique_ptr<FatVolume> v;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, v));

  std::vector<FatEntry> root;
  ASSERT_EQ(0, v->list(v->root(), root));
  std::vector<std::string> names;
  for (const FatEntry& e : root) names.push_back(e.display_name());
  // The images are made with a volume label, which is not expected in the listing.
  EXPECT_EQ((std::vector<std::string>{"HELLO.TXT", "DATA.BIN", "SUB"}), names);
  EXPECT_EQ(7u, root[0].size);
  EXPECT_EQ(5000u, root[1].size);
  EXPECT_TRUE(root[2].is_dir());
  EXPECT_NE(0, root[0].date);  // mcopy gives the host file's date

  FatEntry data;
  ASSERT_EQ(0, v->resolve("\\DATA.BIN", data));
  std::string got(5000, '\0');
  size_t n = 0;
  ASSERT_EQ(0, v->read(data, 0, got.data(), got.size(), n));
  EXPECT_EQ(5000u, n);
  EXPECT_TRUE(data_ == got);

  // Writes: a file over several clusters in two pieces, a directory, a rename across
  // directories, a delete, a Shift-JIS name (and one whose first byte is 0xE5).
  FatEntry sub, made, sjis, e5;
  ASSERT_EQ(0, v->resolve("SUB", sub));
  std::string big(20000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // The low five bits of the time count two-second steps, so 28 means 56 seconds. The date holds
  // the day in its low five bits, the month in the next four and the years since 1980 above them.
  ASSERT_EQ(0, v->create(sub, "new.txt", FAT_ARCHIVE, (12 << 11) | (34 << 5) | 28,
                         ((2024 - 1980) << 9) | (5 << 5) | 17, made));
  // 7000 is no multiple of a usual cluster size: with 1024-byte clusters it is 6 full ones and 856
  // bytes. The second write therefore has to fill up a partly used cluster before it takes new
  // ones.
  ASSERT_EQ(0, v->write(made, 0, big.data(), 7000));
  ASSERT_EQ(0, v->write(made, 7000, big.data() + 7000, big.size() - 7000));
  FatEntry dd;
  ASSERT_EQ(0, v->make_dir(sub, "DEEP", 0, (44 << 9) | (1 << 5) | 1, dd));
  FatEntry moved;
  // Works on the entry listed earlier, so that entry must still point at the right slot after
  // other files were created. The file leaves the root, which the later -ENOENT for HELLO.TXT
  // confirms.
  ASSERT_EQ(0, v->rename(root[0], dd, "HI.TXT", moved));
  ASSERT_EQ(0, v->remove(data));
  ASSERT_EQ(0, v->create(v->root(), "\x93\xFA\x96\x7B.TXT", 0, 0, 0x5821, sjis));
  ASSERT_EQ(0, v->write(sjis, 0, "nihon", 5));
  ASSERT_EQ(0, v->create(v->root(), "\xE5\x40.TXT", 0, 0, 0x5821, e5));
  // Attributes are stored as given (a directory keeps its bit).
  FatEntry hidden;
  ASSERT_EQ(0, v->resolve("\\SUB\\DEEP", hidden));
  ASSERT_EQ(0, v->set_attr(made, FAT_READ_ONLY | FAT_HIDDEN | FAT_ARCHIVE));
  // A first byte of 0xE5 marks a deleted slot in a FAT directory, so a name that really begins
  // with it is stored with 0x05 instead. display_name() has to turn it back, as checked after
  // reopening.
  EXPECT_EQ(0x05, e5.name[0]);
  // The name differs from the existing one only in the case of its extension, so it must count as
  // a duplicate.
  EXPECT_EQ(-EEXIST, v->create(v->root(), "\x93\xFA\x96\x7B.txt", 0, 0, 0, sjis));
  ASSERT_EQ(0, v->flush());
  // Releases the image; otherwise the open inside fsck() would be refused.
  v.reset();

  EXPECT_EQ(0, fsck(b));
  std::unique_ptr<FatVolume> again;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, again));
  FatEntry check;
  ASSERT_EQ(0, again->resolve("SUB\\NEW.TXT", check));
  EXPECT_EQ(20000u, check.size);
  std::string back(20000, '\0');
  ASSERT_EQ(0, again->read(check, 0, back.data(), back.size(), n));
  EXPECT_TRUE(big == back);
  EXPECT_EQ(0, again->resolve("\\SUB\\DEEP\\HI.TXT", check));
  EXPECT_EQ(-ENOENT, again->resolve("HELLO.TXT", check));
  EXPECT_EQ(-ENOENT, again->resolve("DATA.BIN", check));
  ASSERT_EQ(0, again->resolve("\x93\xFA\x96\x7B.TXT", check));
  EXPECT_EQ("\x93\xFA\x96\x7B.TXT", check.display_name());
  ASSERT_EQ(0, again->resolve("\xE5\x40.TXT", check));
  EXPECT_EQ("\xE5\x40.TXT", check.display_name());
  ASSERT_EQ(0, again->resolve("SUB\\NEW.TXT", check));
  EXPECT_EQ(FAT_READ_ONLY | FAT_HIDDEN | FAT_ARCHIVE, check.attr);
  ASSERT_EQ(0, again->resolve("SUB\\DEEP", check));
  // The directory was created with attributes 0, so the directory bit comes from make_dir()
  // itself.
  EXPECT_EQ(FAT_DIRECTORY, check.attr);

  // Reads the results with a second, independent FAT implementation, so an error made the same way
  // in our reading and writing cannot go unnoticed. The @@ suffix gives mtools the volume's byte
  // offset.
  if (b.mtools_offset != ~0ull) {
    std::string img = b.image + "@@" + std::to_string(b.mtools_offset);
    EXPECT_EQ(0, sh("mtype -i " + img + " ::/SUB/NEW.TXT > " + dir_ + "/out.txt"));
    EXPECT_TRUE(big == slurp(dir_ + "/out.txt"));
    EXPECT_EQ(0, sh("mtype -i " + img + " ::/SUB/DEEP/HI.TXT > " + dir_ + "/hi.txt"));
    EXPECT_EQ("hello\r\n", slurp(dir_ + "/hi.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values("2hd", "1440", "fdi", "d88", "hdi", "nhd", "mbr16",
                                           "mbr32"),
                         [](const auto& info) { return std::string(info.param); });

// A directory changed many times through one volume, which keeps its bytes: what the volume
// lists is what the disk holds when it is opened again; freed slots are used again lowest
// first; a directory made after one was removed starts empty.
TEST_F(ImageTest, ManyChangesInOneDirectoryMatchTheDisk) {
  Built b = build("1440");
  std::unique_ptr<FatVolume> v;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, v));
  FatEntry sub;
  ASSERT_EQ(0, v->resolve("SUB", sub));
  // With "." and ".." the directory needs 102 slots of 32 bytes, 3264 bytes in all, so it has to
  // grow beyond one 512-byte sector.
  std::vector<FatEntry> made(100);
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.DAT", i);
    ASSERT_EQ(0, v->create(sub, name, FAT_ARCHIVE, 0, 0x5821, made[static_cast<size_t>(i)])) << name;
    ASSERT_EQ(0, v->write(made[static_cast<size_t>(i)], 0, name, std::strlen(name)));
  }
  // The order of removal differs from the order of reuse below. Handing out the most recently
  // freed slot first would give G10 the place of F011 and fail.
  for (int i : {50, 10, 11}) ASSERT_EQ(0, v->remove(made[static_cast<size_t>(i)]));
  FatEntry g;
  for (int i : {10, 11, 50}) {
    ASSERT_EQ(0, v->create(sub, "G" + std::to_string(i) + ".DAT", 0, 0, 0x5821, g));
    EXPECT_EQ(made[static_cast<size_t>(i)].index, g.index) << i;
  }
  FatEntry renamed;
  ASSERT_EQ(0, v->rename(made[20], sub, "R020.DAT", renamed));
  // A rename within one directory keeps the slot, so the listing order does not change.
  EXPECT_EQ(made[20].index, renamed.index);
  FatEntry tmp, inside, fresh;
  ASSERT_EQ(0, v->make_dir(sub, "TMP", 0, 0x5821, tmp));
  ASSERT_EQ(0, v->create(tmp, "X.TXT", 0, 0, 0x5821, inside));
  ASSERT_EQ(0, v->remove(inside));
  ASSERT_EQ(0, v->remove_dir(tmp));
  // TMP's freed cluster may be handed out again here, and it has held an entry for X.TXT. If it
  // were not cleared, old entries could appear in the new directory.
  ASSERT_EQ(0, v->make_dir(sub, "NEWD", 0, 0x5821, fresh));
  std::vector<FatEntry> in_fresh;
  ASSERT_EQ(0, v->list(fresh, in_fresh));
  EXPECT_TRUE(in_fresh.empty());
  ASSERT_EQ(0, v->create(fresh, "Y.TXT", 0, 0, 0x5821, inside));

  auto names = [](FatVolume& vol, const std::string& path) {
    FatEntry d;
    std::vector<FatEntry> all;
    EXPECT_EQ(0, vol.resolve(path, d));
    EXPECT_EQ(0, vol.list(d, all));
    std::vector<std::string> out;
    // The slot index is joined to the name so that the comparison also catches an entry that sits
    // in another place on disk than the open volume believed.
    for (const FatEntry& e : all) out.push_back(e.display_name() + "@" + std::to_string(e.index));
    return out;
  };
  const auto held = names(*v, "SUB");
  const auto held_new = names(*v, "SUB\\NEWD");
  ASSERT_EQ(0, v->flush());
  v.reset();
  EXPECT_EQ(0, fsck(b));
  std::unique_ptr<FatVolume> again;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, again));
  EXPECT_EQ(held, names(*again, "SUB"));
  // Slots 0 and 1 hold "." and "..", so the first file gets index 2 although list() leaves those
  // two out.
  EXPECT_EQ((std::vector<std::string>{"Y.TXT@2"}), names(*again, "SUB\\NEWD"));
  EXPECT_EQ(held_new, names(*again, "SUB\\NEWD"));
  FatEntry f;
  ASSERT_EQ(0, again->resolve("SUB\\F099.DAT", f));
  EXPECT_EQ(8u, f.size);
  EXPECT_EQ(-ENOENT, again->resolve("SUB\\F020.DAT", f));
}

// A file written without a name: nothing of it is on the volume until it is named (an image
// copied at that moment, as an interruption leaves it, is the volume as it was); named, it is
// an entry like any; named over a file, it takes that file's slot and the old clusters are
// freed; given up, it frees what it took.
TEST_F(ImageTest, UnnamedFileArrivesWholeWhenNamed) {
  Built b = build("1440");
  std::unique_ptr<FatVolume> v;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, v));
  const uint64_t free0 = v->free_bytes();
  const uint64_t cb = v->cluster_bytes();
  // Rounds up to whole clusters, since that is what a file takes from the free space. With
  // 512-byte clusters, 3000 bytes take 3072, 9000 take 9216 and 7 take 512.
  auto clusters = [&](uint64_t bytes) { return (bytes + cb - 1) / cb * cb; };
  FatEntry hello;
  ASSERT_EQ(0, v->resolve("HELLO.TXT", hello));

  const std::string first(3000, 'n');
  FatEntry u;
  ASSERT_EQ(0, v->unnamed(v->root(), FAT_ARCHIVE, 0, 0x5821, u));
  ASSERT_EQ(0, v->write(u, 0, first.data(), first.size()));
  ASSERT_EQ(0, v->set_attr(u, FAT_ARCHIVE | FAT_HIDDEN));
  std::vector<FatEntry> root;
  ASSERT_EQ(0, v->list(v->root(), root));
  EXPECT_EQ(3u, root.size());
  // The copy is taken without a flush while the volume is open. It needs its own path, because the
  // original is held and could not be opened by fsck(). Clusters marked as used without an owning
  // entry would make fsck.fat report a problem.
  ASSERT_EQ(0, sh("cp " + b.image + " " + dir_ + "/interrupted.img"));
  Built interrupted = b;
  interrupted.image = dir_ + "/interrupted.img";
  EXPECT_EQ(0, fsck(interrupted));
  ASSERT_EQ(0, v->name(u, "NEW.TXT", false));
  // Once named, the file is an ordinary entry, so it cannot be named a second time.
  EXPECT_EQ(-EINVAL, v->name(u, "AGAIN.TXT", false));

  const std::string second(9000, 'r');
  FatEntry w;
  ASSERT_EQ(0, v->unnamed(v->root(), FAT_ARCHIVE, 0, 0x5821, w));
  ASSERT_EQ(0, v->write(w, 0, second.data(), second.size()));
  // The last argument permits replacing a file. Without it an existing name is refused, and a
  // directory is refused even with it. Both failures leave w unnamed but intact, so the third
  // attempt can still succeed.
  EXPECT_EQ(-EEXIST, v->name(w, "NEW.TXT", false));
  EXPECT_EQ(-EISDIR, v->name(w, "SUB", true));
  ASSERT_EQ(0, v->name(w, "hello.txt", true));
  EXPECT_EQ(hello.index, w.index);

  FatEntry dropped;
  ASSERT_EQ(0, v->unnamed(v->root(), FAT_ARCHIVE, 0, 0x5821, dropped));
  ASSERT_EQ(0, v->write(dropped, 0, second.data(), second.size()));
  ASSERT_EQ(0, v->drop_unnamed(dropped));
  // The dropped file does not appear in the sum, so its clusters must all have come back. With
  // 512-byte clusters the expected change is -3072 - 9216 + 512 = -11776 bytes. hello still holds
  // the old size because it is a copy from before the replacement.
  EXPECT_EQ(free0 - clusters(first.size()) - clusters(second.size()) + clusters(hello.size), v->free_bytes());

  ASSERT_EQ(0, v->list(v->root(), root));
  std::vector<std::string> names;
  for (const FatEntry& e : root) names.push_back(e.display_name());
  EXPECT_EQ((std::vector<std::string>{"HELLO.TXT", "DATA.BIN", "SUB", "NEW.TXT"}), names);
  ASSERT_EQ(0, v->flush());
  v.reset();
  EXPECT_EQ(0, fsck(b));
  ASSERT_EQ(0, sh("mtype -i " + b.image + " ::/HELLO.TXT > " + dir_ + "/hello.out"));
  EXPECT_TRUE(second == slurp(dir_ + "/hello.out"));
  ASSERT_EQ(0, sh("mtype -i " + b.image + " ::/NEW.TXT > " + dir_ + "/new.out"));
  EXPECT_TRUE(first == slurp(dir_ + "/new.out"));
  ASSERT_EQ(0, sh("mattrib -i " + b.image + " ::/NEW.TXT > " + dir_ + "/attr.out"));
  // Searching for a single H is enough, as the name NEW.TXT does not contain that letter.
  EXPECT_NE(std::string::npos, slurp(dir_ + "/attr.out").find('H')) << slurp(dir_ + "/attr.out");
}

TEST_F(ImageTest, FullVolumeRefusesTheWriteWholeAndStaysConsistent) {
  Built b = build("2hd");
  std::unique_ptr<FatVolume> v;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, v));
  std::string chunk(64 * 1024, 'z');
  FatEntry f;
  ASSERT_EQ(0, v->create(v->root(), "FILL.BIN", 0, 0, 0x5821, f));
  int r = 0;
  // at moves on only after a write that succeeded. Of the 1232 KiB, the boot sector, two FATs and
  // root take 11 and the sample content 7, leaving 1214: 18 pieces fit, and the 19th finds only 62
  // KiB.
  uint64_t at = 0;
  while ((r = v->write(f, at, chunk.data(), chunk.size())) == 0) at += chunk.size();
  EXPECT_EQ(-ENOSPC, r);
  // The refused write must not leave a part behind: the entry's size is still the sum of the
  // complete pieces.
  EXPECT_EQ(at, f.size);
  // The last piece that fits still goes in, byte for byte.
  ASSERT_EQ(0, v->write(f, at, chunk.data(), v->free_bytes()));
  // The rest is smaller than one chunk, since a whole chunk was just refused. The file ends on a
  // cluster boundary, so writing exactly the free bytes uses up every cluster.
  EXPECT_EQ(0u, v->free_bytes());
  ASSERT_EQ(0, v->flush());
  v.reset();
  EXPECT_EQ(0, fsck(b));
}

TEST_F(ImageTest, DamagedFatOpensReadOnlyWithItsReason) {
  Built b = build("2hd");
  // A byte of the second FAT copy changed (sector 1 + 2 sectors of 1024 bytes + 10).
  std::string img = slurp(b.image);
  // XOR with a nonzero value changes the byte whatever it held, so the two copies are certain to
  // differ.
  img[1024 + 2048 + 10] ^= 0x5A;
  spit(b.image, img);
  std::unique_ptr<ImageFile> f;
  ASSERT_EQ(0, ImageFile::open(b.image, f));
  Container c;
  std::string why;
  ASSERT_EQ(0, open_container(std::shared_ptr<ImageFile>(std::move(f)), c, why));
  std::unique_ptr<FatVolume> v;
  // The volume is opened directly at offset 0, because a raw floppy has no partition table and
  // open_volume() would fail on a read-only volume.
  ASSERT_EQ(0, FatVolume::open(c.disk, 0, c.disk->size(), v, why));
  EXPECT_TRUE(v->read_only());
  EXPECT_EQ("the FAT copies differ", v->problem());
  FatEntry e;
  EXPECT_EQ(-EROFS, v->create(v->root(), "X.TXT", 0, 0, 0, e));
  std::vector<FatEntry> all;
  EXPECT_EQ(0, v->list(v->root(), all));  // still readable
  EXPECT_EQ(3u, all.size());
}

TEST_F(ImageTest, ContainerKindsComeFromHeadersNotNames) {
  Built b = build("2hd");
  // An FDI body renamed .hdi is still an FDI; an unknown file is refused naming the problem;
  // an NFD is refused naming its format.
  std::string fdi = dir_ + "/looks.hdi";
  spit(fdi, anex_header(0x90, 1024, 8, 2, 77) + slurp(b.image));
  std::string junk = dir_ + "/junk.fdi";
  spit(junk, std::string(5000, 'j'));
  std::string nfd = dir_ + "/disk.nfd";
  spit(nfd, std::string("T98FDDIMAGE.R0") + std::string(70000, '\0'));
  // The third field is the expected kind when the status is 0 and the expected reason otherwise.
  struct Case { std::string path; int status; std::string kind_or_why; } cases[] = {
      {fdi, 0, "FDI"},
      {junk, -EINVAL, "not a disk image of a known format"},
      {nfd, -ENOTSUP, "NFD images are not supported"},
  };
  for (const Case& k : cases) {
    std::unique_ptr<ImageFile> f;
    // Opening the file succeeds even for the junk; it is open_container() that looks at the
    // content and refuses it.
    ASSERT_EQ(0, ImageFile::open(k.path, f));
    Container c;
    std::string why;
    EXPECT_EQ(k.status, open_container(std::shared_ptr<ImageFile>(std::move(f)), c, why));
    EXPECT_EQ(k.kind_or_why, k.status == 0 ? c.kind : why) << k.path;
  }
}

TEST_F(ImageTest, AnImageHeldByAnotherProgramIsNotOpenedTwice) {
  Built b = build("2hd");
  std::unique_ptr<ImageFile> first, second;
  ASSERT_EQ(0, ImageFile::open(b.image, first));
  EXPECT_EQ(-EWOULDBLOCK, ImageFile::open(b.image, second));
  // Destroying the first holder gives up its claim, after which the same path opens again.
  first.reset();
  EXPECT_EQ(0, ImageFile::open(b.image, second));
}

TEST_F(ImageTest, LabelIsKeptInTheRootAndTheBootSector) {
  Built b = build("1440");
  std::unique_ptr<FatVolume> v;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, v));
  std::string label;
  ASSERT_EQ(0, v->label(label));
  EXPECT_EQ("PCFLOPPY", label);
  ASSERT_EQ(0, v->set_label("newname"));
  ASSERT_EQ(0, v->flush());
  v.reset();
  EXPECT_EQ(0, fsck(b));
  std::unique_ptr<FatVolume> again;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, again));
  ASSERT_EQ(0, again->label(label));
  // The label was set in lower case and comes back in capitals, like file names.
  EXPECT_EQ("NEWNAME", label);
}

// A name whose second byte is '\' (表 is 95 5C) is one name, written and found again; fsck.fat's
// known false alarm on such names ("Bad short file name") is the only thing it reports.
TEST_F(ImageTest, ShiftJisNameWithABackslashTrailByte) {
  Built b = build("2hd");
  std::unique_ptr<FatVolume> v;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, v));
  FatEntry sub, f;
  ASSERT_EQ(0, v->resolve("SUB", sub));
  ASSERT_EQ(0, v->create(sub, "\x95\x5C.TXT", 0, 0, 0x5821, f));
  ASSERT_EQ(0, v->write(f, 0, "hyo", 3));
  ASSERT_EQ(0, v->flush());
  v.reset();
  std::unique_ptr<FatVolume> again;
  ASSERT_NO_FATAL_FAILURE(open_volume(b, again));
  FatEntry back;
  ASSERT_EQ(0, again->resolve("\\SUB\\\x95\x5C.TXT", back));
  EXPECT_EQ("\x95\x5C.TXT", back.display_name());
  EXPECT_EQ(3u, back.size);
  again.reset();
  EXPECT_EQ(1, fsck(b));
  // Runs the same check again on the vol.img that fsck() left behind, this time keeping the text,
  // since fsck() returns only the exit status.
  EXPECT_EQ(1, sh("fsck.fat -n " + dir_ + "/vol.img > " + dir_ + "/fsck.txt"));
  const std::string report = slurp(dir_ + "/fsck.txt");
  EXPECT_NE(std::string::npos, report.find("Bad short file name")) << report;
}

TEST(FatNameTest, StoredFormOfNames) {
  // A stored name is 8 + 3 bytes padded with spaces and without the dot. A null expectation means
  // the name must be refused.
  struct Case { const char* in; int status; const char* stored; } cases[] = {
      {"readme.txt", 0, "README  TXT"},
      {"A", 0, "A          "},
      {"\x95\x5C.TXT", 0, "\x95\x5C      TXT"},          // trail byte '\' is part of the name
      {"\x83\x61\x83\x62.doc", 0, "\x83\x61\x83\x62    DOC"},  // trail bytes 'a' stay lower
      {"TOOLONGNAME.TXT", -EINVAL, nullptr},
      {"A.B.C", -EINVAL, nullptr},
      {"BAD*.TXT", -EINVAL, nullptr},
      {"1234567\x93.TXT", -EINVAL, nullptr},               // a character cut at the 8/3 split
      {"", -EINVAL, nullptr},
  };
  for (const Case& c : cases) {
    uint8_t out[11];
    EXPECT_EQ(c.status, make_fat_name(c.in, out)) << c.in;
    // The buffer is examined only for accepted names, as it starts uninitialised and a refused
    // name promises nothing about its content.
    if (c.stored) {
      EXPECT_EQ(std::string(c.stored, 11), std::string(reinterpret_cast<char*>(out), 11));
    }
  }
}

}  // namespace
}  // namespace qv::image
