// An archive as a drive letter: the DOS services list, open and read inside it as on a host
// directory, names made on Japanese systems come out right, nothing can be written, and a damaged
// or hostile archive is refused or read as far as it goes, never trusted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/archive/archive_fs.h"
#include "platform/archive/archive_index.h"
#include "platform/archive/testing/archive_bytes.h"
#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/host_fs.h"
#include "platform/text/codec.h"

namespace qv::archive {
namespace {

using testing::Member;

std::string cp932(const char* utf8) { return *text::utf8_to_cp932(utf8); }

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

class ArchiveDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_arcdrv_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    dos::set_image_mounter(&mount_file_for_dos);
  }
  void TearDown() override {
    dos::dos_install_drives(dos::default_drive_map());
    std::filesystem::remove_all(dir_);
  }

  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return dir_ + "/" + name;
  }

  // A: the archive, C: the temporary directory.
  void map(const std::string& archive) {
    std::vector<dos::DriveConfig> m(2);
    m[0].letter = 'A';
    m[0].host_root = archive;
    m[1].letter = 'C';
    m[1].host_root = dir_;
    ASSERT_EQ(0, dos::dos_install_drives(m));
  }

  // The host names of a directory of the archive drive, sorted.
  std::vector<std::string> host_names(const std::string& inner) {
    std::string host;
    EXPECT_EQ(dos::DOS_OK, dos::dos_host_path("A:\\", host));
    std::vector<dos::HostDirEntry> all;
    EXPECT_EQ(0, dos::host_fs().list_dir(host + inner, all, nullptr, true));
    std::vector<std::string> out;
    for (auto& e : all) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string read(const std::string& dos_path) {
    dos::DosHandle h;
    if (dos::dos_open(dos_path, dos::OPEN_READ, h) != dos::DOS_OK) return "<no open>";
    std::string out(4096, '\0');
    size_t got = 0;
    dos::dos_read(h, out.data(), out.size(), got);
    dos::dos_close(h);
    out.resize(got);
    return out;
  }

  std::vector<std::string> dos_names(const std::string& pattern) {
    std::vector<std::string> out;
    dos::FindData fd;
    for (auto s = dos::dos_find_first(pattern, 0x16, fd); s == 0; s = dos::dos_find_next(fd))
      out.push_back(fd.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string dir_;
};

// Names as stored by the systems that make such archives, and the host names they become.
TEST_F(ArchiveDriveTest, JapaneseNamesBecomeUtf8WhateverTheArchiveStored) {
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
    std::vector<std::string> top;
  };
  std::string euc_name = "\xC6\xFC\xCB\xDC.txt";  // 日本.txt in EUC-JP
  const std::vector<Case> cases = {
      {"ZIP in CP932 without the UTF-8 flag", "sj.zip",
       testing::zip({{cp932("日本語/表示.txt"), "a"}, {cp932("ソフト.txt"), "b"}}), {"ソフト.txt", "日本語"}},
      {"ZIP with the UTF-8 flag", "u8.zip", testing::zip({{"日本語.txt", "c"}}, true), {"日本語.txt"}},
      {"ZIP in EUC-JP", "euc.zip", testing::zip({{euc_name, "d"}}), {"日本.txt"}},
      {"LZH in EUC-JP", "euc.lzh", testing::lzh({{euc_name, "g"}}), {"日本.txt"}},
      {"LZH level 0 in CP932, trail bytes 0x5C", "sj.lzh",
       testing::lzh({{cp932("表示.txt"), "e"}, {cp932("ソフト\\能力.txt"), "f"}}), {"ソフト", "表示.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map(write(c.file, c.bytes));
    EXPECT_EQ(c.top, host_names("/"));
  }
  map(write("sj.lzh", cases[4].bytes));
  EXPECT_EQ(std::vector<std::string>{"能力.txt"}, host_names("/ソフト"));
  // The directory only the names make is dated by what it holds.
  dos::EntryInfo dir, file;
  ASSERT_EQ(dos::DOS_OK, dos::dos_entry_info(cp932("A:\\ソフト"), dir));
  ASSERT_EQ(dos::DOS_OK, dos::dos_entry_info(cp932("A:\\ソフト\\能力.TXT"), file));
  EXPECT_EQ(file.mtime.tv_sec, dir.mtime.tv_sec);
  EXPECT_NE(0, dir.mtime.tv_sec);
  EXPECT_EQ("f", read(cp932("A:\\ソフト\\能力.TXT")));
}

TEST_F(ArchiveDriveTest, DosServicesListAndReadArchivesDebianToolsMake) {
  std::filesystem::create_directories(dir_ + "/src/SUB");
  std::ofstream(dir_ + "/src/README.TXT") << "read me\n";
  std::ofstream(dir_ + "/src/SUB/DEEP.TXT") << std::string(100000, 'x');
  struct Case {
    const char* file;
    const char* command;
  };
  const std::vector<Case> cases = {
      {"t.zip", "zip -qr ../t.zip ."},
      {"t.tgz", "tar -czf ../t.tgz ."},
      {"t.tar.xz", "tar -cJf ../t.tar.xz ."},
      {"t.7z", "7z a -bd ../t.7z . >/dev/null"},
      {"t.iso", "bsdtar --format iso9660 -cf ../t.iso ."},
      {"t.cpio", "bsdtar --format cpio -cf ../t.cpio ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (std::string(c.command).rfind("7z", 0) == 0 && sh("command -v 7z >/dev/null") != 0) continue;
    ASSERT_EQ(0, sh("cd " + dir_ + "/src && " + c.command));
    map(dir_ + "/" + c.file);
    EXPECT_EQ((std::vector<std::string>{"README.TXT", "SUB"}), dos_names("A:\\*.*"));
    EXPECT_EQ("read me\n", read("A:\\README.TXT"));
    EXPECT_EQ(std::string(100000, 'x').substr(0, 4096), read("A:\\SUB\\DEEP.TXT"));
    dos::EntryInfo info;
    ASSERT_EQ(dos::DOS_OK, dos::dos_entry_info("A:\\SUB\\DEEP.TXT", info));
    EXPECT_EQ(100000u, info.size);
    EXPECT_EQ(dos::EntryKind::File, info.kind);
  }
}

TEST_F(ArchiveDriveTest, EveryChangeIsRefusedAsWriteProtected) {
  map(write("a.zip", testing::zip({{"A.TXT", "keep"}, {"D", "", '5'}})));
  std::string root;
  ASSERT_EQ(dos::DOS_OK, dos::dos_host_path("A:\\", root));
  dos::HostFs& fs = dos::host_fs();
  EXPECT_EQ(-EROFS, fs.open(root + "/A.TXT", O_WRONLY, 0));
  EXPECT_EQ(-EROFS, fs.open(root + "/A.TXT", O_RDONLY | O_TRUNC, 0));
  EXPECT_EQ(-EROFS, fs.open(root + "/NEW.TXT", O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(-EROFS, fs.unlink(root + "/A.TXT"));
  EXPECT_EQ(-EROFS, fs.rename(root + "/A.TXT", root + "/B.TXT"));
  EXPECT_EQ(-EROFS, fs.make_dir(root + "/E", 0755));
  EXPECT_EQ(-EROFS, fs.remove_dir(root + "/D"));
  EXPECT_EQ(-EROFS, fs.chmod(root + "/A.TXT", 0444));
  EXPECT_EQ(-EROFS, fs.set_xattr(root + "/A.TXT", "user.DOSATTRIB", "0x20", 5));
  // The DOS services report it as a write-protected disk; the stored file reads as before.
  static int seen_code = -1;
  dos::set_critical_error_handler([](int, uint8_t, int code) {
    seen_code = code;
    return 3;  // fail the access
  });
  EXPECT_NE(dos::DOS_OK, dos::dos_delete("A:\\A.TXT"));
  EXPECT_EQ(dos::CRIT_WRITE_PROTECT, seen_code);
  dos::set_critical_error_handler(nullptr);
  EXPECT_EQ("keep", read("A:\\A.TXT"));
  // A file is read-only only where the archive says so.
  uint8_t attr = 0;
  ASSERT_EQ(dos::DOS_OK, dos::dos_get_attributes("A:\\A.TXT", attr));
  EXPECT_EQ(0, attr & dos::DOS_ATTR_READONLY);
}

// Hostile or damaged archives: refused with a reason or read as far as they are sound; the
// tree never reaches above its top.
TEST_F(ArchiveDriveTest, HostileHeadersAreCheckedBeforeUse) {
  const std::string good = testing::zip({{"A.TXT", "aaaa"}, {"B.TXT", "bbbb"}});
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    std::vector<std::string> top;
  };
  std::vector<Case> cases = {
      {"not an archive", std::string(4096, 'z'), false, {}},
      {"an empty file", "", false, {}},
      {"a ZIP cut in its central directory", good.substr(0, good.size() - 30), true, {"A.TXT", "B.TXT"}},
      {"names climbing out, absolute names, a drive prefix",
       testing::tar({{"../../x", "1"}, {"/etc/y", "2"}, {"C:/z", "3"}, {"a/../../w", "4"}}), true,
       {"etc", "w", "x", "z"}},
      {"a file where a directory is needed later",
       testing::tar({{"d", "file"}, {"d/inner", "2"}}), true, {"d"}},
      {"a name of 300 bytes", testing::zip({{std::string(300, 'n'), "1"}, {"OK", "2"}}), true, {"OK"}},
      {"a link to the top's parent", testing::tar({{"up", "../..", '2'}}), true, {"up"}},
      {"an mtree text naming host files", "#mtree\n./passwd type=file contents=/etc/passwd\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("h.bin", c.bytes);
    std::shared_ptr<dos::HostFs> fs;
    std::string why;
    int r = open_archive_fs(path, fs, why);
    EXPECT_EQ(c.opens, r == 0) << why;
    if (r != 0) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    std::vector<dos::HostDirEntry> all;
    ASSERT_EQ(0, fs->list_dir("/", all, nullptr, true));
    std::vector<std::string> names;
    for (auto& e : all) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(c.top, names);
    struct stat st;
    EXPECT_EQ(-ENOENT, fs->stat("/../x", &st, false) == 0 ? 0 : -ENOENT);
  }
}

// Found by the fuzzer: a stored member whose headers claim 4 GB over three bytes of data was
// padded to the claimed size, a file of gigabytes out of a few bytes of archive.
TEST_F(ArchiveDriveTest, AMemberShorterThanItsHeaderClaimsIsAnErrorNotAHugeFile) {
  Member liar{"LIAR.TXT", "abc"};
  liar.claimed = 4000000000u;
  const std::string path = write("l.zip", testing::zip({liar, {"OK.TXT", "fine"}}));
  std::shared_ptr<dos::HostFs> fs;
  std::string why;
  ASSERT_EQ(0, open_archive_fs(path, fs, why)) << why;
  EXPECT_EQ(-EIO, fs->open("/LIAR.TXT", O_RDONLY, 0));
  int fd = fs->open("/OK.TXT", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char buf[8];
  EXPECT_EQ(4, fs->read(fd, buf, sizeof buf));
  fs->close(fd);
}

// A member is extracted into a temporary file when it is opened: one larger than the room there
// is refused at once (a small archive can claim gigabytes) and leaves nothing behind.
TEST_F(ArchiveDriveTest, AMemberLargerThanTheTemporaryRoomIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  const std::string tmp = dir_ + "/tmp";
  std::filesystem::create_directories(tmp);
  ASSERT_EQ(0, ::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=64k"));
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::string path = write("big.zip", testing::zip({{"BIG.BIN", std::string(512 * 1024, 'b')},
                                                          {"SMALL.TXT", "small"}}));
  std::shared_ptr<dos::HostFs> fs;
  std::string why;
  ASSERT_EQ(0, open_archive_fs(path, fs, why)) << why;
  EXPECT_EQ(-ENOSPC, fs->open("/BIG.BIN", O_RDONLY, 0));
  int fd = fs->open("/SMALL.TXT", O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) fs->close(fd);
  struct statfs st;
  ASSERT_EQ(0, ::statfs(tmp.c_str(), &st));
  EXPECT_EQ(st.f_blocks, st.f_bfree);
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  ::umount2(tmp.c_str(), MNT_DETACH);
}

// A read error on the archive file while a member is extracted: the open fails as a read fault
// of the drive, and the next open reads the archive again from its start.
TEST_F(ArchiveDriveTest, AReadErrorOnTheArchiveFailsThatOpenOnly) {
  std::string big(600 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  map(write("io.zip", testing::zip({{"BIG.BIN", big}, {"SMALL.TXT", "small"}})));
  static int seen_code = -1;
  dos::set_critical_error_handler([](int, uint8_t, int code) {
    seen_code = code;
    return 3;  // fail the access
  });
  dos::inject_host_error(dos::HostOp::Read, EIO, 1);  // the next read by handle: the archive's
  dos::DosHandle h;
  EXPECT_NE(dos::DOS_OK, dos::dos_open("A:\\BIG.BIN", dos::OPEN_READ, h));
  EXPECT_EQ(dos::CRIT_READ_FAULT, seen_code);
  dos::clear_injected_errors();
  dos::set_critical_error_handler(nullptr);
  EXPECT_EQ("small", read("A:\\SMALL.TXT"));
  EXPECT_EQ(big.substr(0, 4096), read("A:\\BIG.BIN"));
}

// Reading the headers of a large archive asks whether to stop (ESC) as it goes.
TEST_F(ArchiveDriveTest, ReadingALargeArchiveCanBeStopped) {
  std::vector<Member> many;
  for (int i = 0; i < 2000; ++i) many.push_back({"F" + std::to_string(i) + ".TXT", "x"});
  const std::string path = write("many.zip", testing::zip(many));
  static int asked = 0;
  asked = 0;
  std::shared_ptr<dos::HostFs> fs;
  std::string why;
  {
    ArchiveStopCheck stop([] { return ++asked == 3; });
    EXPECT_EQ(-ECANCELED, open_archive_fs(path, fs, why));
  }
  EXPECT_EQ(3, asked);
  EXPECT_EQ(0, open_archive_fs(path, fs, why)) << why;  // without the check, to the end
  EXPECT_EQ(3, asked);
}

TEST_F(ArchiveDriveTest, AnArchiveChangedAfterListingGivesAnErrorNotOtherData) {
  const std::string path = write("c.zip", testing::zip({{"A.TXT", "first"}}));
  std::shared_ptr<dos::HostFs> fs;
  std::string why;
  ASSERT_EQ(0, open_archive_fs(path, fs, why)) << why;
  write("c.zip", testing::zip({{"Z.TXT", "other"}}));
  EXPECT_EQ(-EIO, fs->open("/A.TXT", O_RDONLY, 0));
}

// A file drive opened by its DOS path (Logdsk): on the next free letter, once; an archive inside
// an archive drive opens too.
TEST_F(ArchiveDriveTest, AFileOpensAsADriveOfItsOwnOnTheNextFreeLetter) {
  const std::string inner = testing::zip({{"DEEP.TXT", "inside the inner zip"}});
  map(write("outer.zip", testing::zip({{"INNER.ZIP", inner}, {"NOTE.TXT", "just text"}})));
  int drive = -1;
  std::string why;
  ASSERT_EQ(dos::DOS_OK, dos::dos_open_file_drive("A:\\INNER.ZIP", drive, why)) << why;
  EXPECT_EQ('D' - 'A', drive);
  EXPECT_EQ("inside the inner zip", read("D:\\DEEP.TXT"));
  int again = -1;
  ASSERT_EQ(dos::DOS_OK, dos::dos_open_file_drive("A:\\INNER.ZIP", again, why));
  EXPECT_EQ(drive, again);
  EXPECT_EQ(4, dos::dos_drive_count());
  // Neither an archive nor an image: refused with the reason, no letter taken.
  EXPECT_EQ(dos::DOSERR_INVALID_DATA, dos::dos_open_file_drive("A:\\NOTE.TXT", again, why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(dos::dos_drive_valid('E' - 'A'));
  EXPECT_EQ(dos::DOSERR_FILE_NOT_FOUND, dos::dos_open_file_drive("A:\\NONE.ZIP", again, why));
}

TEST_F(ArchiveDriveTest, AFileThatIsNoArchiveIsStillTriedAsADiskImage) {
  std::shared_ptr<dos::HostFs> fs;
  std::string label, note, why;
  const std::string path = write("x.img", std::string(4096, 'z'));
  EXPECT_NE(0, mount_file_for_dos(path, 0, fs, label, note, why));
  EXPECT_FALSE(why.empty());
  if (sh("command -v mkfs.fat >/dev/null") == 0) {
    ASSERT_EQ(0, sh("mkfs.fat -C -n QVTEST " + dir_ + "/fd.img 1440 >/dev/null"));
    EXPECT_EQ(0, mount_file_for_dos(dir_ + "/fd.img", 0, fs, label, note, why)) << why;
    EXPECT_EQ("QVTEST", label);
  }
}

}  // namespace
}  // namespace qv::archive
