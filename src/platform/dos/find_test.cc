#include "platform/dos/find.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "platform/dos/files.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

using testing::TempTree;

std::vector<std::string> list(std::string_view pattern, uint8_t mask) {
  std::vector<std::string> out;
  FindData fd;
  for (DosStatus s = dos_find_first(pattern, mask, fd); s == DOS_OK; s = dos_find_next(fd))
    out.push_back(fd.name);
  return out;
}

// Name -> attribute of every entry a search finds.
std::map<std::string, int> listing(std::string_view pattern, uint8_t mask) {
  std::map<std::string, int> out;
  FindData fd;
  for (DosStatus s = dos_find_first(pattern, mask, fd); s == DOS_OK; s = dos_find_next(fd))
    out[fd.name] = fd.attr;
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (auto& n : v) s += (s.empty() ? "" : " ") + n;
  return s;
}

TEST(FindMatch, DosWildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README.TXT", true},  {"*.*", "README", true},     {"*", "README.TXT", true},
      {"*.", "README", true},       {"*.", "README.TXT", false}, {"*.TXT", "readme.txt", true},
      {"R?ADME.*", "README.DOC", true}, {"README.T?", "README.T", true},  // '?' matches the end
      {"READ*.TXT", "READMEXY.TXT", true}, {"READ*XY.TXT", "READ.TXT", true},  // '*' ends the field
      {"A?C", "ABCD", false},       {"????????.???", "A.B", true}, {"*.T*", "A.TXT", true},
      {"*.*", ".", true},           {"*.*", "..", true},         {"*.TXT", ".", false},
      {"\x95\x5C*.*", "\x95\x5C\x8E\x86.TXT", true},  // double-byte bytes compare exactly
      {"\x95\x5C*.*", "\x95\x7C.TXT", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, dos_name_matches(c.pattern, c.name)) << c.pattern << " " << c.name;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("c/normal.txt", "12345");
    t.file("c/.hidden");
    t.file("c/system.sys");
    t.file("c/Sub/inner.txt");
    t.dir("c/Sub/Deeper");
    ASSERT_EQ(DOS_OK, t.drives("C=c,label=QVDISK;D=d"));
    ASSERT_EQ(DOS_OK, dos_set_attributes("C:\\SYSTEM.SYS", DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE));
  }
  TempTree t;
};

TEST_F(FindTest, AttributeMaskRulesDotEntriesAndLabel) {
  struct Case {
    const char* pattern;
    uint8_t mask;
    std::set<std::string> names;  // as a set: the host decides the order of the entries
  } cases[] = {
      {"C:\\*.*", 0x00, {"normal.txt"}},
      {"C:\\*.*", 0x02, {"normal.txt", "HIDDEN~1"}},  // a dot-file: hidden, and an alias
      {"C:\\*.*", 0x04, {"normal.txt", "system.sys"}},
      {"C:\\*.*", 0x10, {"normal.txt", "Sub"}},
      {"C:\\*.*", 0x08, {"QVDISK"}},                  // the label alone
      {"C:\\*.*", 0x3F, {"QVDISK", "normal.txt", "HIDDEN~1", "system.sys", "Sub"}},
      {"C:\\SUB\\*.*", 0x10, {".", "..", "inner.txt", "Deeper"}},
      {"C:\\SUB\\*.*", 0x08, {}},                     // no label below the root
      {"C:\\SUB\\*.", 0x10, {".", "..", "Deeper"}},
      {"C:\\SUB\\*.TXT", 0x3F, {"inner.txt"}},
      {"C:\\SUB", 0x10, {"Sub"}},
      {"C:\\SUB", 0x00, {}},                          // a directory needs the bit
      {"D:\\*.*", 0x3F, {}},                          // empty root without a label
      {"C:\\qvdisk", 0x08, {"QVDISK"}},               // one name: the label matches too
      {"C:\\NORMAL.TXT", 0x3F, {"normal.txt"}},       // ... but only by its name
      {"C:\\SUB\\DEEPER\\..", 0x10, {"Sub"}},        // a directory by its "..", named
      {"C:\\SUB\\.", 0x10, {"Sub"}},
  };
  for (const Case& c : cases) {
    auto got = list(c.pattern, c.mask);
    std::set<std::string> names(got.begin(), got.end());
    EXPECT_EQ(c.names, names) << c.pattern << " mask " << int(c.mask) << ": " << joined(got);
  }
  // The label comes first, and "." and ".." lead in a subdirectory.
  EXPECT_EQ("QVDISK", list("C:\\*.*", 0x3F).front());
  auto sub = list("C:\\SUB\\*.*", 0x3F);
  ASSERT_GE(sub.size(), 2u);
  EXPECT_EQ(".", sub[0]);
  EXPECT_EQ("..", sub[1]);
}

TEST_F(FindTest, EntryFieldsAndErrors) {
  FindData fd;
  ASSERT_EQ(DOS_OK, dos_find_first("C:\\NORMAL.TXT", 0, fd));
  EXPECT_STREQ("normal.txt", fd.name);
  EXPECT_EQ(DOS_ATTR_ARCHIVE, fd.attr);
  EXPECT_EQ(5u, fd.size);
  EXPECT_EQ(DOSERR_NO_MORE_FILES, dos_find_next(fd));
  ASSERT_EQ(DOS_OK, dos_find_first("C:\\SYSTEM.SYS", 0x06, fd));
  EXPECT_EQ(DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE, fd.attr);
  ASSERT_EQ(DOS_OK, dos_find_first("C:\\SUB", 0x10, fd));
  EXPECT_EQ(DOS_ATTR_DIRECTORY, fd.attr);
  EXPECT_EQ(0u, fd.size);

  EXPECT_EQ(DOSERR_NO_MORE_FILES, dos_find_first("C:\\*.BAS", 0x3F, fd));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_find_first("C:\\NODIR\\*.*", 0x3F, fd));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_find_first("C:\\NORMAL.TXT\\*.*", 0x3F, fd));
  EXPECT_EQ(DOSERR_INVALID_DRIVE, dos_find_first("Q:\\*.*", 0x3F, fd));
}

TEST_F(FindTest, OrderIsTheHostsAndASearchSurvivesChanges) {
  for (int i = 0; i < 50; ++i) t.file("d/f" + std::to_string(i * 7919 % 100) + ".dat");
  std::vector<HostDirEntry> host;
  ASSERT_EQ(0, host_fs().list_dir(t.path("d"), host, nullptr, false));
  std::vector<std::string> expected;
  for (auto& e : host) expected.push_back(e.name);
  FindData fd;
  std::vector<std::string> got;
  for (DosStatus s = dos_find_first("D:\\*.*", 0, fd); s == DOS_OK; s = dos_find_next(fd)) {
    got.push_back(fd.name);
    if (got.size() == 10) t.file("d/added-later.dat");  // not seen by the running search
  }
  EXPECT_EQ(expected, got);
}

TEST_F(FindTest, DatesAreClampedToTheDosRangeAndSizesAre64Bit) {
  struct Case {
    int year, month, day, hour, min, sec;
    uint16_t date, time;
  } cases[] = {
      {1970, 1, 2, 0, 0, 0, (0 << 9) | (1 << 5) | 1, 0},      // before 1980: 1980-01-01 0:00
      {1980, 1, 1, 0, 0, 1, (0 << 9) | (1 << 5) | 1, 0},      // 2-second precision
      {2026, 12, 20, 13, 45, 59, (46 << 9) | (12 << 5) | 20, (13 << 11) | (45 << 5) | 29},
      {2107, 12, 31, 23, 59, 58, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {2200, 6, 1, 12, 0, 0, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const Case& c : cases) {
    struct tm tm = {};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.min;
    tm.tm_sec = c.sec;
    tm.tm_isdst = -1;
    struct timespec ts[2] = {{0, UTIME_OMIT}, {mktime(&tm), 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, t.path("c/normal.txt").c_str(), ts, 0));
    FindData fd;
    ASSERT_EQ(DOS_OK, dos_find_first("C:\\NORMAL.TXT", 0, fd));
    EXPECT_EQ(c.date, fd.date) << c.year;
    EXPECT_EQ(c.time, fd.time) << c.year;
  }
  // A sparse file of 5 GB: a 32-bit size would wrap.
  int fd = open(t.path("c/big.img").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, 5'000'000'000LL));
  close(fd);
  FindData f;
  ASSERT_EQ(DOS_OK, dos_find_first("C:\\BIG.IMG", 0, f));
  EXPECT_EQ(5'000'000'000ull, f.size);
}

TEST_F(FindTest, EntriesThatCannotBeExaminedAreStillListed) {
  ASSERT_EQ(0, symlink("nowhere", t.path("c/dangling").c_str()));
  auto got = list("C:\\DANGLING", 0);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("dangling", got[0]);
}

// A directory large enough that its entries are examined by several threads: every entry's
// attribute from the listing equals the one asked for that entry alone, with the stored
// attribute read by the listing, by the entry, and (where faults are injected into reading
// attributes, or the file system has none) from the layer's own table.
TEST_F(FindTest, ListingAttributesEqualThoseOfEachEntry) {
  const uint8_t kinds[] = {0x00, DOS_ATTR_HIDDEN, DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE,
                           DOS_ATTR_READONLY, DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, DOS_ATTR_ARCHIVE};
  t.dir("d/folder");
  t.file("d/.dotfile");
  ASSERT_EQ(0, symlink("nowhere", t.path("d/dangling").c_str()));
  ASSERT_EQ(0, symlink("folder", t.path("d/to-dir").c_str()));
  for (int i = 0; i < 600; ++i) t.file("d/F" + std::to_string(i) + ".DAT");
  for (int i = 0; i < 600; i += 7) {
    ASSERT_EQ(DOS_OK, dos_set_attributes("D:\\F" + std::to_string(i) + ".DAT", kinds[i % 6]));
  }
  // A value written by another program in the blob form, and one that is not a value at all.
  const uint8_t blob[] = {'0', 'x', '1', 0, 3, 0, 3, 0, 1, 0, 0, 0, 0x26, 0, 0, 0};
  ASSERT_EQ(0, setxattr(t.path("d/F3.DAT").c_str(), "user.DOSATTRIB", blob, sizeof blob, 0));
  ASSERT_EQ(0, setxattr(t.path("d/F5.DAT").c_str(), "user.DOSATTRIB", "junk", 4, 0));

  std::vector<HostDirEntry> host;
  ASSERT_EQ(0, host_fs().list_dir(t.path("d"), host, nullptr, true));
  ASSERT_EQ(604u, host.size());
  for (const HostDirEntry& e : host) {
    ASSERT_TRUE(e.stat_ok) << e.name;
    if (e.name == "F3.DAT") {
      EXPECT_EQ(0x26, e.dos_attrib);
    } else if (e.name == "F5.DAT" || e.name == "F1.DAT") {
      EXPECT_EQ(HOST_ATTRIB_NONE, e.dos_attrib);
    } else if (e.name == "F7.DAT") {
      EXPECT_EQ(kinds[7 % 6], e.dos_attrib);
    }
  }
  // The compact listing (the one the search reads) gives the same entries, each name with its
  // own status and stored attribute.
  NameList names;
  std::vector<HostDirStat> stats;
  ASSERT_EQ(0, host_fs().list_dir_compact(t.path("d"), names, stats, nullptr, false));
  ASSERT_EQ(host.size(), names.size());
  ASSERT_EQ(host.size(), stats.size());
  for (size_t i = 0; i < host.size(); ++i) {
    EXPECT_EQ(host[i].name, names[i]);
    EXPECT_EQ(host[i].stat_ok, stats[i].stat_ok) << names[i];
    EXPECT_EQ(host[i].ino, stats[i].ino) << names[i];
    EXPECT_EQ(host[i].mode, stats[i].mode) << names[i];
    EXPECT_EQ(host[i].size, stats[i].size) << names[i];
    EXPECT_EQ(host[i].mtime, stats[i].mtime) << names[i];
    EXPECT_EQ(host[i].dos_attrib, stats[i].dos_attrib) << names[i];
  }
  ASSERT_EQ(0, host_fs().list_dir(t.path("d"), host, nullptr, false));
  for (const HostDirEntry& e : host) EXPECT_EQ(HOST_ATTRIB_NOT_READ, e.dos_attrib) << e.name;

  // Each listed attribute against the one asked for that entry alone.
  auto each_alone = [&](const char* how) {
    std::map<std::string, int> listed = listing("D:\\*.*", 0x37);
    EXPECT_EQ(604u, listed.size()) << how;  // a root: no "." and ".."
    for (const auto& [name, attr] : listed) {
      uint8_t alone = 0;
      EXPECT_EQ(DOS_OK, dos_get_attributes("D:\\" + name, alone)) << how << " " << name;
      EXPECT_EQ(alone, attr) << how << " " << name;
    }
    return listed;
  };
  auto listed = each_alone("read by the listing");
  EXPECT_EQ(0x26, listed["F3.DAT"]);
  EXPECT_EQ(DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, listed["F28.DAT"]);
  EXPECT_EQ(DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE, listed["DOTFIL~1"]);
  EXPECT_EQ(DOS_ATTR_DIRECTORY, listed["to-dir"]);
  inject_host_error(HostOp::GetXattr, ENODATA, 1 << 30, "/F28.DAT");
  // The fault is seen by the listing too: F28's stored bits are gone there as for the entry.
  listed = listing("D:\\*.*", 0x37);
  EXPECT_EQ(DOS_ATTR_ARCHIVE, listed["F28.DAT"]);
  EXPECT_EQ(0x26, listed["F3.DAT"]);
  clear_injected_errors();
  // A file system without user attributes: the bits set now live in the layer's table.
  inject_host_error(HostOp::GetXattr, ENOTSUP, 1 << 30);
  inject_host_error(HostOp::SetXattr, ENOTSUP, 1 << 30);
  for (int i = 1; i < 600; i += 11) {
    ASSERT_EQ(DOS_OK, dos_set_attributes("D:\\F" + std::to_string(i) + ".DAT", kinds[i % 6]));
  }
  listed = each_alone("from the layer's table");
  EXPECT_EQ(kinds[12 % 6], listed["F12.DAT"]);
  EXPECT_EQ(DOS_ATTR_ARCHIVE, listed["F3.DAT"]);  // the stored value is not seen
}

// A search that leaves the stored attributes for later: each match comes with what the mode and
// the name give, and LateAttrs makes of it the attribute the whole listing gives, whatever is
// stored (nothing, each bit, the blob form, junk, the layer's own table). A read that fails or
// finds the entry gone leaves the attribute as the listing gives it when its own read fails;
// searches that need the stored bits, and a large directory, read them at once.
TEST_F(FindTest, AttributesLeftForLaterAreThoseOfTheWholeListing) {
  t.dir("d/folder");
  t.dir("d/HIDEDIR");
  t.file("d/.dotfile");
  t.file("d/plain.txt");
  t.file("d/GONE.TXT");
  t.file("d/BROKEN.TXT");
  ASSERT_EQ(0, symlink("nowhere", t.path("d/dangling").c_str()));
  const struct {
    const char* name;
    uint8_t attr;
  } stored[] = {
      {"HID.DAT", DOS_ATTR_HIDDEN},
      {"SYS.DAT", DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE},
      {"BOTH.DAT", DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM},
      {"NOARC.DAT", 0},
      {"RO.DAT", DOS_ATTR_READONLY | DOS_ATTR_HIDDEN},
      {"GONE.TXT", DOS_ATTR_SYSTEM},
      {"BROKEN.TXT", DOS_ATTR_HIDDEN},
      {"HIDEDIR", DOS_ATTR_HIDDEN},
  };
  for (const auto& s : stored) {
    if (std::string_view(s.name).ends_with(".DAT")) t.file("d/" + std::string(s.name));
    ASSERT_EQ(DOS_OK, dos_set_attributes(std::string("D:\\") + s.name, s.attr)) << s.name;
  }
  const uint8_t blob[] = {'0', 'x', '1', 0, 3, 0, 3, 0, 1, 0, 0, 0, 0x26, 0, 0, 0};
  t.file("d/BLOB.DAT");
  ASSERT_EQ(0, setxattr(t.path("d/BLOB.DAT").c_str(), "user.DOSATTRIB", blob, sizeof blob, 0));
  t.file("d/JUNK.DAT");
  ASSERT_EQ(0, setxattr(t.path("d/JUNK.DAT").c_str(), "user.DOSATTRIB", "junk", 4, 0));
  // Bits the layer keeps itself (set while the file system refused user attributes).
  t.file("d/TABLE.DAT");
  inject_host_error(HostOp::GetXattr, ENOTSUP, 1 << 30, "/TABLE.DAT");
  inject_host_error(HostOp::SetXattr, ENOTSUP, 1 << 30, "/TABLE.DAT");
  ASSERT_EQ(DOS_OK, dos_set_attributes("D:\\TABLE.DAT", DOS_ATTR_SYSTEM));
  clear_injected_errors();

  const std::map<std::string, int> whole = listing("D:\\*.*", 0x37);
  ASSERT_EQ(DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, whole.at("BOTH.DAT"));
  ASSERT_EQ(DOS_ATTR_SYSTEM, whole.at("TABLE.DAT"));

  // A search with attributes left for later, then each match's attribute made whole. With
  // them left, "BROKEN.TXT" (its read fails with EIO) and "GONE.TXT" (removed before its read)
  // keep what the mode gives.
  auto later = [&](uint8_t mask, bool large) {
    std::map<std::string, int> first, completed;
    FindData fd;
    fd.stored_attr_later = true;
    DosStatus s = dos_find_first("D:\\*.*", mask, fd);
    LateAttrs late(fd);
    EXPECT_EQ(!large && mask == 0x37, static_cast<bool>(late));
    std::vector<std::pair<std::string, std::pair<uint32_t, uint8_t>>> found;
    for (; s == DOS_OK; s = dos_find_next(fd)) {
      first[fd.name] = fd.attr;
      EXPECT_TRUE(!fd.attr_later || late) << fd.name;
      found.push_back({fd.name, {fd.attr_later ? fd.entry : UINT32_MAX, fd.attr}});
    }
    if (late) {
      std::filesystem::remove(t.path("d/GONE.TXT"));
      inject_host_error(HostOp::GetXattr, EIO, 1 << 30, "/BROKEN.TXT");
    }
    for (const auto& [name, at] : found)
      completed[name] = at.first == UINT32_MAX ? at.second : late.read(at.first, at.second);
    clear_injected_errors();
    return std::make_pair(first, completed);
  };
  auto [first, completed] = later(0x37, false);
  ASSERT_EQ(whole.size(), completed.size());
  for (const auto& [name, attr] : whole) {
    if (name == "GONE.TXT" || name == "BROKEN.TXT") {
      EXPECT_EQ(DOS_ATTR_ARCHIVE, completed[name]) << name;
    } else {
      EXPECT_EQ(attr, completed[name]) << name;
    }
  }
  // Before the read only what the mode and name give: no stored bit shows yet.
  EXPECT_EQ(DOS_ATTR_ARCHIVE, first["BOTH.DAT"]);
  EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, first["RO.DAT"]);
  EXPECT_EQ(DOS_ATTR_DIRECTORY, first["HIDEDIR"]);
  EXPECT_EQ(DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE, first["DOTFIL~1"]);
  EXPECT_EQ(DOS_ATTR_SYSTEM, first["TABLE.DAT"]);  // the layer's own table needs no read

  t.file("d/GONE.TXT");
  ASSERT_EQ(DOS_OK, dos_set_attributes("D:\\GONE.TXT", DOS_ATTR_SYSTEM));
  // Without hidden and system entries asked for, what matches hangs on the stored bits.
  auto [plain, plain_completed] = later(0x10, false);
  EXPECT_EQ(plain, plain_completed);
  EXPECT_EQ(0u, plain.count("HID.DAT"));
  EXPECT_EQ(0, plain.at("NOARC.DAT"));

  // A large directory's attributes are read at once, by the listing's helpers.
  for (int i = 0; i < 600; ++i) t.file("d/F" + std::to_string(i) + ".DAT");
  auto [big, big_completed] = later(0x37, true);
  EXPECT_EQ(big, big_completed);
  EXPECT_EQ(DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, big.at("BOTH.DAT"));
}

}  // namespace
}  // namespace qv::dos
