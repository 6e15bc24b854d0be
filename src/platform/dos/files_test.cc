/*
 * Exercises the DOS file services against a temporary host directory tree. A test usually sets up
 * host files through the tree, calls the dos_ functions with DOS paths, then checks both the DOS
 * status and what the host tree holds afterwards. Drive mappings, the current directory and the
 * handle table are reached through free functions and not through the fixture, so the tests map
 * the drives first and close the handles they open. Swaps just before an open and failing
 * attribute calls are brought about by hooks in the host file layer.
 */
#include "platform/dos/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/dos/attrib.h"
#include "platform/dos/drives.h"
#include "platform/dos/find.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/test_tree.h"
#include "platform/dos/text_reader.h"

namespace qv::dos {
namespace {

using testing::TempTree;

// The members are public because attribute_round_trip, a free function outside the fixture, calls
// attr_of.
class FilesTest : public ::testing::Test {
 public:
  // Host directory c of the tree becomes drive C and d becomes D, so "C:\\X.TXT" is looked for
  // under t.path("c").
  void SetUp() override { ASSERT_EQ(DOS_OK, t.drives("C=c;D=d")); }

  // A failed open comes back as a marker text and not as a test failure, so the caller's
  // comparison with the expected content fails and shows the reason.
  std::string read_all(std::string_view dos_path) {
    DosHandle h;
    if (dos_open(dos_path, OPEN_READ, h) != DOS_OK) return "<open failed>";
    std::string out;
    // The small buffer makes longer files take several reads. "numbers" is exactly 7 bytes: the
    // first read fills the buffer, and only the second, with 0 bytes done, ends the loop.
    char buf[7];
    size_t done;
    while (dos_read(h, buf, sizeof buf, done) == DOS_OK && done > 0) out.append(buf, done);
    dos_close(h);
    return out;
  }
  // EXPECT is used and not ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns one.
  uint8_t attr_of(std::string_view dos_path) {
    uint8_t a = 0xFF;
    EXPECT_EQ(DOS_OK, dos_get_attributes(dos_path, a)) << dos_path;
    return a;
  }

  // GoogleTest builds a new fixture object for each test, so one test's files are not seen by the
  // next.
  TempTree t;
};

TEST_F(FilesTest, HandleLifecycle) {
  DosHandle h;
  ASSERT_EQ(DOS_OK, dos_create("C:\\Data.Bin", 0, h));
  size_t done = 0;
  ASSERT_EQ(DOS_OK, dos_write(h, "hello, world", 12, done));
  EXPECT_EQ(12u, done);
  uint64_t pos = 0, len = 0;
  // Origin 0 counts from the start of the file: 5 into the 12 bytes written leaves "hello" in
  // front of the position, which is what the cut below keeps.
  ASSERT_EQ(DOS_OK, dos_seek(h, 5, 0, pos));
  EXPECT_EQ(5u, pos);
  ASSERT_EQ(DOS_OK, dos_write(h, "", 0, done));  // a write of 0 bytes cuts the file here
  ASSERT_EQ(DOS_OK, dos_file_length(h, len));
  EXPECT_EQ(5u, len);
  ASSERT_EQ(DOS_OK, dos_close(h));
  // The first close gives the handle up, so a second close of the same number is refused.
  EXPECT_EQ(DOSERR_INVALID_HANDLE, dos_close(h));
  EXPECT_EQ("hello", t.read("c/Data.Bin"));  // created as typed
  EXPECT_EQ("hello", read_all("c:\\DATA.BIN"));

  ASSERT_EQ(DOS_OK, dos_open("C:\\DATA.BIN", OPEN_READ, h));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_write(h, "x", 1, done));
  char c;
  // Origin 2 counts from the end, so an offset of 0 puts the position just past the last byte.
  ASSERT_EQ(DOS_OK, dos_seek(h, 0, 2, pos));
  ASSERT_EQ(DOS_OK, dos_read(h, &c, 1, done));
  EXPECT_EQ(0u, done);  // at the end: 0 bytes, no error
  dos_close(h);

  // Handles run out like DOS's, and come back when closed.
  std::vector<DosHandle> open;
  DosStatus s;
  while ((s = dos_open("C:\\DATA.BIN", OPEN_READ, h)) == DOS_OK) open.push_back(h);
  EXPECT_EQ(DOSERR_TOO_MANY_OPEN_FILES, s);
  // The full count is reached only if no handle is in use when the loop starts; one left open
  // above would make it come out short.
  EXPECT_EQ(static_cast<size_t>(DOS_MAX_HANDLES), open.size());
  for (DosHandle o : open) dos_close(o);
  ASSERT_EQ(DOS_OK, dos_open("C:\\DATA.BIN", OPEN_READ, h));
  dos_close(h);
}

TEST_F(FilesTest, OpenAndCreateRefusals) {
  t.file("c/ro.txt", "keep");
  t.dir("c/adir");
  chmod(t.path("c/ro.txt").c_str(), 0444);
  DosHandle h;
  // The calls run while the array is being initialised, from top to bottom, and the loop below
  // only compares the stored results. They share one h, which is of no use after a refusal.
  struct Case {
    DosStatus got, want;
    const char* what;
  } cases[] = {
      {dos_open("C:\\NONE.TXT", OPEN_READ, h), DOSERR_FILE_NOT_FOUND, "missing file"},
      {dos_open("C:\\NODIR\\X.TXT", OPEN_READ, h), DOSERR_PATH_NOT_FOUND, "missing directory"},
      {dos_open("C:\\ADIR", OPEN_READ, h), DOSERR_ACCESS_DENIED, "a directory"},
      {dos_open("C:\\RO.TXT", OPEN_WRITE, h), DOSERR_ACCESS_DENIED, "read-only for writing"},
      {dos_open("C:\\RO.TXT", 3, h), DOSERR_INVALID_ACCESS, "bad mode"},
      {dos_create("C:\\RO.TXT", 0, h), DOSERR_ACCESS_DENIED, "creating over read-only"},
      {dos_create("C:\\ADIR", 0, h), DOSERR_ACCESS_DENIED, "creating over a directory"},
      {dos_create_new("C:\\ro.TXT", 0, h), DOSERR_FILE_EXISTS, "create-new of an existing name"},
      {dos_open("Q:\\X", OPEN_READ, h), DOSERR_INVALID_DRIVE, "unmapped drive"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
  // The refused create must not have emptied the file on its way to the error.
  EXPECT_EQ("keep", t.read("c/ro.txt"));
  ASSERT_EQ(DOS_OK, dos_open("C:\\RO.TXT", OPEN_READ, h));
  dos_close(h);
}

// The file looked at is swapped for a FIFO (or a link to a device) just before the open, as
// another process could: every way of opening refuses what it got, at once.
TEST_F(FilesTest, WhatWasOpenedIsCheckedNotWhatWasSeen) {
  using testing::FifoRescue;
  // Holds a function and not a finished status, because the open has to run after the swap is
  // armed, once for the FIFO and once for the device.
  struct Case {
    const char* what;
    std::function<DosStatus(DosHandle&)> open;
  } cases[] = {
      {"read", [](DosHandle& h) { return dos_open("C:\\SWAP.TXT", OPEN_READ, h); }},
      {"write", [](DosHandle& h) { return dos_open("C:\\SWAP.TXT", OPEN_WRITE, h); }},
      {"read/write", [](DosHandle& h) { return dos_open("C:\\SWAP.TXT", OPEN_READWRITE, h); }},
      {"create", [](DosHandle& h) { return dos_create("C:\\SWAP.TXT", 0, h); }},
      {"host path",
       [this](DosHandle& h) { return dos_open_host(t.path("c/SWAP.TXT"), OPEN_READ, h); }},
  };
  for (bool device : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (device ? ", device" : ", FIFO"));
      // Written again in each round, since the hook and the clean-up below both remove the name.
      t.file("c/SWAP.TXT", "text");
      // Declared outside the hook so that the FIFO's object is still there when the open has
      // returned.
      std::unique_ptr<FifoRescue> fifo;
      host_fs().before_open([&](const std::string& p) {
        // The hook is handed the host path about to be opened; other paths are left alone.
        if (p != t.path("c/SWAP.TXT")) return;
        ::unlink(p.c_str());
        if (device) {
          ASSERT_EQ(0, ::symlink("/dev/zero", p.c_str()));
        } else {
          fifo = std::make_unique<FifoRescue>(p);
        }
      });
      // The starting value of -1 lets the end of the round tell whether a handle was given out in
      // spite of the expected refusal, and close it.
      DosHandle h = -1;
      EXPECT_EQ(DOSERR_ACCESS_DENIED, c.open(h));
      // The hook holds references to this round's locals, so it is taken out before they go out of
      // scope.
      host_fs().before_open(nullptr);
      // Null in the device rounds, where no FIFO is made. A blocking open of a FIFO waits for its
      // other end, so the refusal has to come without that wait.
      if (fifo) {
        EXPECT_FALSE(fifo->rescued());
      }
      if (h >= 0) dos_close(h);
      ::unlink(t.path("c/SWAP.TXT").c_str());
    }
  }
  // A plain file still opens, and reads in blocking mode as before.
  t.file("c/PLAIN.TXT", "plain");
  EXPECT_EQ("plain", read_all("C:\\PLAIN.TXT"));
}

TEST_F(FilesTest, DateAndTimeOnAHandleSurviveLaterWrites) {
  DosHandle h;
  ASSERT_EQ(DOS_OK, dos_create("C:\\STAMP.TXT", 0, h));
  // The date packs years since 1980, month and day: 15, 7 and 4 give 0x1EE4. The time packs hours,
  // minutes and seconds halved: 9, 30 and 10 give 0x4BCA. Only even seconds can be stored, so 20
  // comes back exactly.
  const uint16_t date = (15 << 9) | (7 << 5) | 4, time = (9 << 11) | (30 << 5) | 10;  // 1995-07-04 9:30:20
  ASSERT_EQ(DOS_OK, dos_set_file_time(h, date, time));
  size_t done;
  ASSERT_EQ(DOS_OK, dos_write(h, "late", 4, done));  // DOS applies the stamp at close
  ASSERT_EQ(DOS_OK, dos_close(h));
  // The stamp is read through a new handle, so it must have reached the file and not just the
  // state of the handle that set it.
  ASSERT_EQ(DOS_OK, dos_open("C:\\STAMP.TXT", OPEN_READ, h));
  uint16_t d = 0, tm = 0;
  ASSERT_EQ(DOS_OK, dos_get_file_time(h, d, tm));
  dos_close(h);
  EXPECT_EQ(date, d);
  EXPECT_EQ(time, tm);
}

TEST(DosAttrib, ReadsEverySambaForm) {
  // The expected value is an int so that -1, for a value that holds no attribute, stays apart from
  // the byte values 0 to 255.
  struct Case {
    std::vector<uint8_t> value;
    int attr;
  } cases[] = {
      {{'0', 'x', '2', '3', 0}, 0x23},
      {{'0', 'x', '2', 0}, 0x02},
      {{'0', 'X', 'A', 0}, 0x0A},
      // v3 blob after the string: version 3, level 3, flags 1 (attrib valid), attrib 0x21.
      {{'0', 'x', '2', '0', 0, 3, 0, 3, 0, 1, 0, 0, 0, 0x21, 0, 0, 0}, 0x21},
      // v4 and v5 the same way; the blob wins over the string.
      {{0, 4, 0, 4, 0, 1, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x06},
      {{'0', 'x', '1', 0, 5, 0, 5, 0, 1, 0, 0, 0, 0x22, 0, 0, 0}, 0x22},
      // v5 without the attribute flag: the string stands.
      {{'0', 'x', '1', 0, 5, 0, 5, 0, 0, 0, 0, 0, 0x22, 0, 0, 0}, 0x01},
      {{'h', 'i', 0}, -1},
      {{}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.attr, parse_dosattrib(c.value.data(), c.value.size())) << c.attr;
  // The length is given because the NUL is part of the stored value; without it the string would
  // end after 4 characters.
  EXPECT_EQ(std::string("0x23\0", 5), format_dosattrib(0x23));
}

// The same round trip with user attributes and, by injected ENOTSUP, on a file system without
// them: nothing fails, and the bits hold for the run.
void attribute_round_trip(FilesTest& f, TempTree& t, bool with_xattr) {
  t.file("c/plain.txt", "x");
  t.file("c/.profile", "x");
  t.dir("c/folder");
  // ENOTSUP is what Linux reports for a file system without user attributes. Injecting it lets
  // this half run on a file system that does have them.
  if (!with_xattr) {
    inject_host_error(HostOp::GetXattr, ENOTSUP, 1 << 30);
    inject_host_error(HostOp::SetXattr, ENOTSUP, 1 << 30);
  }
  uint8_t a = 0;
  ASSERT_EQ(DOS_OK, dos_get_attributes("C:\\PLAIN.TXT", a));
  EXPECT_EQ(DOS_ATTR_ARCHIVE, a);  // never backed up
  // ".profile" is no valid 8.3 name, so DOS reaches it by its alias.
  ASSERT_EQ(DOS_OK, dos_get_attributes("C:\\PROFIL~1", a));
  EXPECT_EQ(DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE, a);  // a dot-file is hidden
  ASSERT_EQ(DOS_OK, dos_get_attributes("C:\\FOLDER", a));
  EXPECT_EQ(DOS_ATTR_DIRECTORY, a);

  // No bit, each of the four settable bits alone, then all together (0x01 + 0x02 + 0x04 + 0x20 =
  // 0x27). The order matters: 0x27 has to come last, because the stored value checked further down
  // is the one it leaves.
  for (uint8_t want : {uint8_t(0x00), uint8_t(0x01), uint8_t(0x02), uint8_t(0x04),
                       uint8_t(0x20), uint8_t(0x27)}) {
    ASSERT_EQ(DOS_OK, dos_set_attributes("C:\\PLAIN.TXT", want)) << int(want);
    ASSERT_EQ(DOS_OK, dos_get_attributes("C:\\PLAIN.TXT", a));
    EXPECT_EQ(want, a) << int(want);
    FindData fd;
    // A search returns hidden and system entries only if the mask has those bits. For 0x27 the
    // bits that count are 0x06, and mask 0x07 covers them.
    ASSERT_EQ(DOS_OK, dos_find_first("C:\\PLAIN.TXT", 0x07, fd));
    EXPECT_EQ(want, fd.attr) << int(want);
    struct stat st;
    stat(t.path("c/plain.txt").c_str(), &st);
    EXPECT_EQ((want & 1) != 0, (st.st_mode & 0200) == 0) << "read-only is the write bit";
  }
  // The directory bit is accepted here because the target is a directory; the same bit on a plain
  // file is refused below.
  ASSERT_EQ(DOS_OK, dos_set_attributes("C:\\FOLDER", DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN));
  EXPECT_EQ(DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN, f.attr_of("C:\\FOLDER"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_set_attributes("C:\\PLAIN.TXT", DOS_ATTR_DIRECTORY));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_set_attributes("C:\\PLAIN.TXT", DOS_ATTR_LABEL));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_set_attributes("C:\\NONE", 0));

  char buf[64];
  // Read straight from the host, past the DOS layer, to see what is on the disk.
  ssize_t n = getxattr(t.path("c/plain.txt").c_str(), "user.DOSATTRIB", buf, sizeof buf);
  if (with_xattr) {
    // ASSERT stops here on another length, so the comparison below reads only bytes that getxattr
    // filled in.
    ASSERT_EQ(5, n);  // Samba's hex form with its NUL
    // The last value set was 0x27; without the read-only bit, which is kept as the host's write
    // bit, 0x26 is left.
    EXPECT_EQ(std::string("0x26\0", 5), std::string(buf, 5));  // read-only is not stored
  } else {
    EXPECT_EQ(-1, n);  // nothing was written to the disk
  }
}

// Whether the temporary file system keeps user attributes (tmpfs before Linux 6.6 does not).
bool temp_has_user_xattrs(const TempTree& t) {
  // The probe lies at the root of the tree, beside c and d, so it does not turn up on a DOS drive.
  t.file("probe");
  return setxattr(t.path("probe").c_str(), "user.qvprobe", "1", 1, 0) == 0;
}

TEST_F(FilesTest, AttributesWithUserXattrs) {
  // GTEST_SKIP returns only from the function it stands in, so it has to be in the test body and
  // not in a helper.
  if (!temp_has_user_xattrs(t)) GTEST_SKIP() << "the temporary file system has no user xattrs";
  attribute_round_trip(*this, t, true);
}
TEST_F(FilesTest, AttributesWithoutUserXattrs) { attribute_round_trip(*this, t, false); }

TEST_F(FilesTest, DeleteAndRename) {
  t.file("c/a.txt", "A");
  t.file("c/b.txt", "B");
  t.file("c/ro.txt", "R");
  t.dir("c/dir/sub");
  t.file("d/other.txt");
  chmod(t.path("c/ro.txt").c_str(), 0444);
  // The calls run in the order written and build on each other: A.TXT moves to DIR\SUB\MOVED.TXT,
  // DIR becomes NEWDIR, and the last delete uses the path that results. The refusals come first,
  // while A.TXT and DIR still have their old names.
  struct Case {
    DosStatus got, want;
    const char* what;
  } cases[] = {
      {dos_delete("C:\\RO.TXT"), DOSERR_ACCESS_DENIED, "delete read-only"},
      {dos_delete("C:\\DIR"), DOSERR_ACCESS_DENIED, "delete a directory"},
      {dos_delete("C:\\NONE.TXT"), DOSERR_FILE_NOT_FOUND, "delete missing"},
      {dos_rename("C:\\A.TXT", "C:\\B.TXT"), DOSERR_ACCESS_DENIED, "onto an existing file"},
      {dos_rename("C:\\A.TXT", "D:\\A.TXT"), DOSERR_NOT_SAME_DEVICE, "across drives"},
      {dos_rename("C:\\NONE.TXT", "C:\\X.TXT"), DOSERR_FILE_NOT_FOUND, "missing source"},
      {dos_rename("C:\\DIR", "C:\\DIR\\SUB\\IN"), DOSERR_ACCESS_DENIED, "into its own subtree"},
      {dos_rename("C:\\A.TXT", "C:\\DIR\\SUB\\MOVED.TXT"), DOS_OK, "move to another directory"},
      {dos_rename("C:\\B.TXT", "c:\\B.txt"), DOS_OK, "a change of case only"},
      {dos_rename("C:\\DIR", "C:\\NEWDIR"), DOS_OK, "a directory"},
      {dos_delete("C:\\NEWDIR\\SUB\\MOVED.TXT"), DOS_OK, "delete"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
  EXPECT_TRUE(t.exists("c/B.txt"));
  // Host names differ by case, so the old spelling must be gone and not lie beside the new one.
  EXPECT_FALSE(t.exists("c/b.txt"));
  EXPECT_TRUE(t.exists("c/NEWDIR/sub"));
  EXPECT_FALSE(t.exists("c/NEWDIR/sub/MOVED.TXT"));
  EXPECT_TRUE(t.exists("c/ro.txt"));
  ASSERT_EQ(DOS_OK, dos_chdir("C:\\NEWDIR\\SUB"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_rename("C:\\NEWDIR", "C:\\OTHER"));  // holds the current dir
}

// A host name that needs an alias is reached by its alias in every service.
TEST_F(FilesTest, AliasesRoundTripThroughEveryService) {
  t.file("c/Project Files/Quarterly report.text", "numbers");
  // Returns the first match alone, as a string of its own because fd ends with the call. The
  // pattern and mask must therefore leave a single candidate.
  auto only = [](std::string_view pattern, uint8_t mask) {
    FindData fd;
    EXPECT_EQ(DOS_OK, dos_find_first(pattern, mask, fd)) << pattern;
    return std::string(fd.name);
  };
  // The root has no "." or ".." entries, so the one directory in it is the first match.
  std::string dir = only("C:\\*.*", DOS_ATTR_DIRECTORY);
  EXPECT_EQ("PROJEC~1", dir);
  // Below the root a search lists "." and ".." before the host entries. Mask 0 leaves out
  // directories, so the file is the first match.
  std::string file = only("C:\\" + dir + "\\*.*", 0);
  // The base is cut to six characters plus "~1", and the extension "text" to its first three
  // letters.
  EXPECT_EQ("QUARTE~1.TEX", file);
  std::string path = "C:\\" + dir + "\\" + file;

  EXPECT_EQ("numbers", read_all(path));
  EXPECT_EQ("numbers", read_all("c:\\projec~1\\quarte~1.tex"));
  std::string host;
  ASSERT_EQ(DOS_OK, dos_host_path(path, host));
  EXPECT_EQ(t.path("c/Project Files/Quarterly report.text"), host);
  ASSERT_EQ(DOS_OK, dos_set_attributes(path, DOS_ATTR_HIDDEN));
  EXPECT_EQ(DOS_ATTR_HIDDEN, attr_of(path));
  EXPECT_EQ(DOS_OK, dos_access(path, true));
  DosHandle h;
  ASSERT_EQ(DOS_OK, dos_open(path, OPEN_READWRITE, h));
  size_t done;
  // Opening for read/write keeps the content: the 3 bytes replace "num" and "bers" stays.
  ASSERT_EQ(DOS_OK, dos_write(h, "NUM", 3, done));
  dos_close(h);
  EXPECT_EQ("NUMbers", t.read("c/Project Files/Quarterly report.text"));

  ASSERT_EQ(DOS_OK, dos_chdir("C:\\" + dir));
  ASSERT_EQ(DOS_OK, dos_mkdir("SAVED"));
  // Both names are relative to the current directory set above, so the alias is looked up there.
  ASSERT_EQ(DOS_OK, dos_rename(file, "SAVED\\REPORT.TXT"));
  EXPECT_EQ("NUMbers", t.read("c/Project Files/SAVED/REPORT.TXT"));
  ASSERT_EQ(DOS_OK, dos_delete("SAVED\\REPORT.TXT"));
  ASSERT_EQ(DOS_OK, dos_rmdir("C:\\PROJEC~1\\SAVED"));
  // A directory that holds the current directory cannot be renamed, so the test goes back to the
  // root first.
  ASSERT_EQ(DOS_OK, dos_chdir("\\"));
  ASSERT_EQ(DOS_OK, dos_rename(dir, "PROJECTS"));
  EXPECT_TRUE(t.exists("c/PROJECTS"));
  ASSERT_EQ(DOS_OK, dos_rmdir("PROJECTS"));
}

// The names a panel shows stay valid while a command works through the directory: moving one
// of three away must not give its alias to another, or the next step would hit a file that was
// never chosen. Once the command is over, the directory's names are those every process gives
// it, whatever this one did before.
TEST_F(FilesTest, AliasesStayWhileThisProgramChangesTheDirectory) {
  t.file("c/longname-a.txt", "a");
  t.file("c/longname-b.txt", "b");
  t.file("c/longname-c.txt", "c");
  t.dir("c/out");
  // Keyed by content because that tells which host file an alias really reaches. Files are opened
  // between the search steps; the search goes on from the snapshot held in fd.
  auto listing = [this] {
    std::map<std::string, std::string> by_content;  // content -> DOS name
    FindData fd;
    for (DosStatus s = dos_find_first("C:\\LONGNA*.*", 0, fd); s == DOS_OK; s = dos_find_next(fd))
      by_content[read_all(std::string("C:\\") + fd.name)] = fd.name;
    return by_content;
  };
  std::map<std::string, std::string> shown = listing();
  ASSERT_EQ(3u, shown.size());
  ASSERT_EQ(DOS_OK, dos_rename("C:\\" + shown["a"], "C:\\OUT\\A.TXT"));
  // Uses the alias listed before "a" was moved. Had the names been dealt out again, this one could
  // reach longname-c.txt, and B.TXT would then hold "c".
  ASSERT_EQ(DOS_OK, dos_rename("C:\\" + shown["b"], "C:\\OUT\\B.TXT"));
  EXPECT_EQ("a", t.read("c/out/A.TXT"));
  EXPECT_EQ("b", t.read("c/out/B.TXT"));
  EXPECT_TRUE(t.exists("c/longname-c.txt"));
  DosHandle h;
  // The new name also needs an alias, and must get one without taking that of "c".
  ASSERT_EQ(DOS_OK, dos_create("C:\\long name new.txt", 0, h));
  dos_close(h);
  EXPECT_EQ("c", read_all("C:\\" + shown["c"]));
  // Another program's change read while the command still works keeps the names too.
  t.file("c/longname-0.txt", "0");
  EXPECT_EQ("c", read_all("C:\\" + shown["c"]));

  // The command is over: this process names the directory as a fresh one does.
  dos_names_settle();
  const std::map<std::string, std::string> settled = listing();
  // The three are longname-c.txt, longname-0.txt and the file created above; "a" and "b" now lie
  // in OUT.
  ASSERT_EQ(3u, settled.size());
  // The drives are mapped anew, and a listing made after that has to agree with the settled names.
  ASSERT_EQ(DOS_OK, t.drives("C=c;D=d"));
  EXPECT_EQ(listing(), settled);
}

TEST_F(FilesTest, JapaneseHostNamesAreShiftJisNames) {
  t.file("c/\xE6\x97\xA5\xE6\x9C\xAC.TXT", "nihon");  // 日本.TXT in UTF-8 on the host
  FindData fd;
  ASSERT_EQ(DOS_OK, dos_find_first("C:\\*.TXT", 0, fd));
  EXPECT_STREQ("\x93\xFA\x96\x7B.TXT", fd.name);  // its Shift-JIS spelling
  // The Shift-JIS bytes are matched as they are, while the ASCII extension is found in lower case
  // too.
  EXPECT_EQ("nihon", read_all("C:\\\x93\xFA\x96\x7B.txt"));
  DosHandle h;
  ASSERT_EQ(DOS_OK, dos_create("C:\\\x8C\xEA.TXT", 0, h));  // 語.TXT
  dos_close(h);
  EXPECT_TRUE(t.exists("c/\xE8\xAA\x9E.TXT"));  // created in UTF-8
  ASSERT_EQ(DOS_OK, dos_mkdir("C:\\\x95\x5C"));  // 表: its trail byte is '\'
  EXPECT_TRUE(t.exists("c/\xE8\xA1\xA8"));
  // Splitting this path byte by byte would take the trail byte 0x5C for a separator and break the
  // name in two, so it has to be walked by whole characters.
  ASSERT_EQ(DOS_OK, dos_chdir("C:\\\x95\x5C"));
  std::string cwd;
  ASSERT_EQ(DOS_OK, dos_get_full_current_dir(0, cwd));
  EXPECT_EQ("C:\\\x95\x5C", cwd);
}

TEST_F(FilesTest, NamesToBeMadeAndTheArchiveBit) {
  DosHandle h;
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_create("C:\\A*.TXT", 0, h));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_create("C:\\A?", 0, h));
  // The length of 5 counts C, the colon, the backslash, A and the control character 0x01, which a
  // new name may not contain.
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_mkdir(std::string("C:\\A\x01", 5)));
  ASSERT_EQ(DOS_OK, dos_create("C:\\PADDED.   ", 0, h));  // trailing dot and spaces: PADDED
  dos_close(h);
  EXPECT_TRUE(t.exists("c/PADDED"));

  // Clears the archive bit first, so that finding it set at the end can only come from the write.
  ASSERT_EQ(DOS_OK, dos_set_attributes("C:\\PADDED", 0));
  ASSERT_EQ(DOS_OK, dos_open("C:\\PADDED", OPEN_WRITE, h));
  EXPECT_EQ(0, attr_of("C:\\PADDED"));  // opening alone changes nothing
  size_t done;
  ASSERT_EQ(DOS_OK, dos_write(h, "x", 1, done));
  dos_close(h);
  EXPECT_EQ(DOS_ATTR_ARCHIVE, attr_of("C:\\PADDED"));  // written: waiting for a backup again
}

TEST_F(FilesTest, FcbRenameOfLabelsAndDirectories) {
  // The expected text is 8 characters of name and 3 of extension, padded with spaces and without
  // the dot. "A.B.C" is split at its last dot, so the name field keeps "A.B". "LONGER_THAN" has no
  // dot, and its 11 characters run on through both fields.
  struct Case {
    const char* name;
    const char* fcb;
  } cases[] = {{"AB.C", "AB      C  "}, {"XY", "XY         "}, {"DISKLABE.L01", "DISKLABEL01"},
               {"A.B.C", "A.B     C  "}, {"LONGER_THAN", "LONGER_THAN"}};
  for (const Case& c : cases) {
    char out[11];
    to_fcb_name(c.name, out);
    // to_fcb_name is given just 11 bytes, with no room for a NUL, so the length is passed
    // explicitly.
    EXPECT_EQ(c.fcb, std::string(out, 11)) << c.name;
  }

  TempTree labelled;
  // Maps drive C to this second tree, so the calls below no longer reach the fixture's files.
  ASSERT_EQ(DOS_OK, labelled.drives("C=c,label=DISKLABEL01"));
  labelled.dir("c/AB.C");
  // Builds an extended FCB: 0xFF marks the 7-byte prefix, whose last byte is the attribute. The
  // ordinary 37-byte FCB follows, making 44 in all. Its drive byte stays 0, the old name starts at
  // 8 and the new one at 24.
  auto fcb_of = [](uint8_t attr, const char* from, const char* to) {
    std::vector<uint8_t> f(44, 0);
    f[0] = 0xFF;
    f[6] = attr;
    to_fcb_name(from, reinterpret_cast<char*>(&f[8]));
    to_fcb_name(to, reinterpret_cast<char*>(&f[24]));
    return f;
  };
  // The vector is a temporary that lives until the end of the full expression, so the pointer from
  // data() holds for the call.
  EXPECT_EQ(0, dos_fcb_rename(fcb_of(0x08, "DISKLABE.L01", "NEWLABEL").data()));
  FindData fd;
  // A mask of the label bit alone returns only the label, although the pattern would match the
  // directory AB.C as well.
  ASSERT_EQ(DOS_OK, dos_find_first("C:\\*.*", 0x08, fd));
  EXPECT_STREQ("NEWLABEL", fd.name);
  // The old name has to match the present label, which is NEWLABEL by now.
  EXPECT_EQ(0xFF, dos_fcb_rename(fcb_of(0x08, "WRONG", "X").data()));
  EXPECT_EQ(0, dos_fcb_rename(fcb_of(0x10, "AB.C", "XY.Z").data()));
  EXPECT_TRUE(labelled.exists("c/XY.Z"));
  EXPECT_EQ(0xFF, dos_fcb_rename(fcb_of(0x10, "NONE", "XY.W").data()));
}

TEST_F(FilesTest, TextReaderLineEndsAndCtrlZ) {
  std::string big(70000, 'x');
  // The 0x1A stands in a literal of its own, since a hex escape runs on over hex digits and would
  // swallow the "a" and "f" of "after".
  t.file("c/text.txt", "one\r\ntwo\nthree\rfour\r\n\r\nlast" + std::string("\x1A") + "after\r\n");
  t.file("c/long.txt", big + "\r\nend");
  DosTextReader r;
  ASSERT_EQ(DOS_OK, r.open("C:\\TEXT.TXT"));
  std::vector<std::string> lines;
  std::string line;
  while (r.read_line(line)) lines.push_back(line);
  // CR LF, LF and CR each end one line, so "four" is followed by a single empty line. "last" is
  // returned without a line end, and nothing after the Ctrl-Z is read.
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three", "four", "", "last"}), lines);
  EXPECT_EQ(DOS_OK, r.status());

  ASSERT_EQ(DOS_OK, r.open("C:\\LONG.TXT"));
  lines.clear();
  while (r.read_line(line, 65536)) lines.push_back(line);
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(65536u, lines[0].size());
  // A line over the limit is not cut off: its remaining 4464 characters come as the next line.
  EXPECT_EQ(70000u - 65536u, lines[1].size());
  EXPECT_EQ("end", lines[2]);
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, r.open("C:\\NONE.TXT"));
  // After a failed open the reader gives no lines, although it had a file open before.
  EXPECT_FALSE(r.read_line(line));
}

}  // namespace
}  // namespace qv::dos
