/*
 * Checks QVDRIVES parsing, drive selection, current directories, path folding and directory
 * creation and removal against real host trees built by TempTree. The Drives tests install a map
 * whose letters stand for directories of the tree, then compare what the DOS services report with
 * the host side. The DOS state belongs to the process, so a test relies on its own install to
 * start with every drive at its root. The host working directory and the environment are shared as
 * well, and tests that change them save the old values first.
 */
#include "platform/dos/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

using testing::TempTree;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied before setenv below, which may overwrite or free the string that getenv returned.
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was not set is removed again rather than left empty, since the two can mean
    // different things to the code that reads it.
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // The pointer is kept, not a copy, so the name must outlive the object; string literals do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(DriveMap, ParsesEntriesAndOptions) {
  std::vector<DriveConfig> map, map2;
  std::string err;
  ScopedEnv home("HOME", "/home/tester");
  // The input mixes a small letter, spaces around an entry and a trailing '/'. The checks expect
  // 'A', a trimmed path, "/home/me" without its slash, and "/" left alone. Z stands before N in
  // the text and in the result, so the entries are not sorted by letter.
  ASSERT_TRUE(parse_drive_map(" a=/media/floppy,removable ; C=/home/me/ ;Z=/;"
                              "N=/mnt/share,remote,label=SHARE", map, err)) << err;
  ASSERT_EQ(4u, map.size());
  // Parsed into a second vector because the first result is still checked below. "~" takes the
  // HOME set above, both alone and before a longer path.
  ASSERT_TRUE(parse_drive_map("H=~/docs;I=~", map2, err)) << err;
  EXPECT_EQ("/home/tester/docs", map2[0].host_root);
  EXPECT_EQ("/home/tester", map2[1].host_root);
  EXPECT_EQ('A', map[0].letter);
  EXPECT_EQ("/media/floppy", map[0].host_root);
  EXPECT_TRUE(map[0].removable);
  EXPECT_EQ("/home/me", map[1].host_root);
  EXPECT_EQ("/", map[2].host_root);
  EXPECT_TRUE(map[3].remote);
  EXPECT_EQ("SHARE", map[3].label);

  // Each message quotes just the entry at fault, not the whole text: for "C=/a;c=/b" it names
  // "c=/b" but reports the drive as C:. The label TWELVECHARSX has 12 bytes, one over the limit.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"C=relative", "QVDRIVES: drive C: needs an absolute path (in \"C=relative\")"},
      {"1=/x", "QVDRIVES: expected LETTER=/path in \"1=/x\""},
      {"C", "QVDRIVES: expected LETTER=/path in \"C\""},
      {"CD=/x", "QVDRIVES: expected LETTER=/path in \"CD=/x\""},
      {"C=", "QVDRIVES: drive C: has no path (in \"C=\")"},
      {"C=/a;c=/b", "QVDRIVES: drive C: is given twice (in \"c=/b\")"},
      {";;", "QVDRIVES: no drive is mapped"},
      {"C=/a,label=TWELVECHARSX",
       "QVDRIVES: bad label for drive C: (at most 11 bytes) (in \"C=/a,label=TWELVECHARSX\")"},
      {"A=/media/fd,removeable",
       "QVDRIVES: unknown flag \"removeable\" for drive A: (flags: remote, removable, label=NAME, "
       "partition=N) (in \"A=/media/fd,removeable\")"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(parse_drive_map(b.text, map, err)) << b.text;
    EXPECT_EQ(b.error, err);
  }
  // Flags in any case, spaces around the letter and '='.
  ASSERT_TRUE(parse_drive_map("a = /media/fd , REMOVABLE;N=/srv,Remote,Label=Share", map, err)) << err;
  ASSERT_EQ(2u, map.size());
  EXPECT_EQ('A', map[0].letter);
  EXPECT_EQ("/media/fd", map[0].host_root);
  EXPECT_TRUE(map[0].removable);
  EXPECT_TRUE(map[1].remote);
  // The value of a label keeps its typed case, although the word "Label" matches in any case.
  EXPECT_EQ("Share", map[1].label);
}

TEST(DriveMap, DefaultNeedsNoConfiguration) {
  ScopedEnv home("HOME", "/home/someone/");
  auto map = default_drive_map();
  ASSERT_EQ(2u, map.size());
  EXPECT_EQ('C', map[0].letter);
  EXPECT_EQ("/home/someone", map[0].host_root);
  EXPECT_EQ('Z', map[1].letter);
  EXPECT_EQ("/", map[1].host_root);

  ASSERT_EQ(DOS_OK, dos_install_drives(map));
  EXPECT_EQ(2, dos_get_drive());
  // Two drives are mapped, but the count runs up to the highest letter: Z is index 25, so 26.
  EXPECT_EQ(26, dos_drive_count());
  EXPECT_FALSE(dos_drive_valid(3));
}

TEST(Drives, SelectDiskCountsToTheHighestLetterAndRefusesUnmapped) {
  TempTree t;
  ASSERT_EQ(DOS_OK, t.drives("A=a;D=d"));
  EXPECT_EQ(0, dos_get_drive());  // no C: mapped: the lowest letter
  // Index 3 is D:, and the count is 3 + 1 = 4 although only two letters are mapped.
  EXPECT_EQ(4, dos_select_disk(3));
  EXPECT_EQ(3, dos_get_drive());
  // A refused selection returns the same count as a successful one, so a caller learns the outcome
  // only by asking for the current drive afterwards.
  EXPECT_EQ(4, dos_select_disk(1));  // B: is not mapped: the drive stays
  EXPECT_EQ(3, dos_get_drive());
  std::string cwd;
  // This call takes the number form, where B: is 2; dos_select_disk above named the same drive by
  // index 1.
  EXPECT_EQ(DOSERR_INVALID_DRIVE, dos_get_current_dir(2, cwd));
  EXPECT_EQ(DOSERR_INVALID_DRIVE, dos_chdir("B:\\"));
}

TEST(Drives, CurrentDirectoryPerDriveWithRelativeAndAbsolutePaths) {
  TempTree t;
  t.dir("c/Work/Src");
  t.dir("c/Docs");
  t.dir("d/Data/Old");
  t.file("c/plain.txt");
  ASSERT_EQ(DOS_OK, t.drives("C=c;D=d"));
  std::string out;

  // The steps build on each other: each starts in the directory the earlier ones left. From
  // C:\Work\Src, "..\..\docs\." climbs to the root and goes down to C:\Docs. A failing step
  // therefore expects the directory of the step before it. An empty `chdir` makes no call and only
  // looks at the drive again.
  struct Step {
    const char* chdir;
    DosStatus status;
    int drive_number;
    const char* full;
  } steps[] = {
      {"work", DOS_OK, 3, "C:\\Work"},             // relative, any case
      {"SRC", DOS_OK, 3, "C:\\Work\\Src"},
      {"..\\..\\docs\\.", DOS_OK, 3, "C:\\Docs"},
      {"D:data\\old", DOS_OK, 4, "D:\\Data\\Old"},  // another drive's current directory
      {"", DOS_OK, 3, "C:\\Docs"},                  // C: was not touched by that
      {"D:..", DOS_OK, 4, "D:\\Data"},
      {"\\work/src", DOS_OK, 3, "C:\\Work\\Src"},   // '/' works as a separator
      {"\\nothere", DOSERR_PATH_NOT_FOUND, 3, "C:\\Work\\Src"},
      {"\\plain.txt", DOSERR_PATH_NOT_FOUND, 3, "C:\\Work\\Src"},
      {"C:\\..", DOSERR_PATH_NOT_FOUND, 3, "C:\\Work\\Src"},
      {"C:\\", DOS_OK, 3, "C:\\"},
  };
  for (const Step& s : steps) {
    if (s.chdir[0] != 0) {
      EXPECT_EQ(s.status, dos_chdir(s.chdir)) << s.chdir;
    }
    ASSERT_EQ(DOS_OK, dos_get_full_current_dir(s.drive_number, out));
    EXPECT_EQ(s.full, out) << s.chdir;
  }
  // D: still stands where "D:.." left it, although the later steps moved C: several times.
  ASSERT_EQ(DOS_OK, dos_get_current_dir(4, out));
  EXPECT_EQ("Data", out);  // without drive and leading '\'
}

TEST(Drives, FullPathFoldsDotsAndKeepsSpelling) {
  TempTree t;
  t.dir("c/Work");
  ASSERT_EQ(DOS_OK, t.drives("C=c;D=d"));
  ASSERT_EQ(DOS_OK, dos_chdir("C:\\WORK"));
  // Relative forms start at C:\Work: the drive's directory shows the host's spelling, not the WORK
  // typed above, while the given components keep theirs. D: is at its root, so "D:new\..\z." folds
  // to D:\z without a directory "new", and the final dot of "z." is dropped.
  struct Case {
    const char* in;
    DosStatus status;
    const char* out;
  } cases[] = {
      {"x.txt", DOS_OK, "C:\\Work\\x.txt"},
      {"..\\y", DOS_OK, "C:\\y"},
      {"D:new\\..\\z.", DOS_OK, "D:\\z"},
      {"\\a\\.\\b\\", DOS_OK, "C:\\a\\b"},
      {"C:\\..\\x", DOSERR_PATH_NOT_FOUND, ""},
      {"Q:\\x", DOSERR_INVALID_DRIVE, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.status, dos_full_path(c.in, out)) << c.in;
    // The output is compared only on success; what a failed call leaves in it is not part of the
    // test.
    if (c.status == DOS_OK) {
      EXPECT_EQ(c.out, out) << c.in;
    }
  }
}

TEST(Drives, MakeAndRemoveDirectory) {
  TempTree t;
  t.file("c/file.txt");
  t.file("c/full/inside.txt");
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  EXPECT_EQ(DOS_OK, dos_mkdir("C:\\NewDir"));
  EXPECT_TRUE(t.exists("c/NewDir"));  // created as typed
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_mkdir("newdir"));  // exists, in any case
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_mkdir("FILE.TXT"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_mkdir("missing\\sub"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_rmdir("FULL"));  // not empty
  // A file is not an empty directory to be refused but a path that names no directory, hence the
  // different error.
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_rmdir("FILE.TXT"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_rmdir("NOPE"));
  ASSERT_EQ(DOS_OK, dos_chdir("NEWDIR"));
  // The directory is empty, so being current is the one reason left to refuse it. The same call
  // succeeds after the step up to the parent.
  EXPECT_EQ(DOSERR_CURRENT_DIRECTORY, dos_rmdir("C:\\NEWDIR"));
  ASSERT_EQ(DOS_OK, dos_chdir(".."));
  EXPECT_EQ(DOS_OK, dos_rmdir("NEWDIR"));
  EXPECT_FALSE(t.exists("c/NewDir"));
}

TEST(Drives, StartDirectoryFromHostWorkingDirectoryOnLongestRoot) {
  TempTree t;
  t.dir("top/home/me/Projects/long directory name");
  // Both roots hold the start directory. Z: would give a path beginning Z:\home\me, but the root
  // of C: is the longer prefix and has to win.
  ASSERT_EQ(DOS_OK, t.drives("C=top/home/me;Z=top"));
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(t.path("top/home/me/Projects/long directory name").c_str()));
  DosStatus s = dos_start_from_host_cwd();
  // Restored before the status is asserted: a failed ASSERT leaves the test at once and would keep
  // the process in the temporary directory.
  ASSERT_EQ(0, chdir(old));
  ASSERT_EQ(DOS_OK, s);
  EXPECT_EQ(2, dos_get_drive());
  std::string cwd;
  ASSERT_EQ(DOS_OK, dos_get_full_current_dir(0, cwd));
  // "Projects" has eight characters and stays as it is; the long name needs an alias, six letters
  // with the space left out and "~1".
  EXPECT_EQ("C:\\Projects\\LONGDI~1", cwd);  // the alias of the host name
  std::string host;
  // The way back: the current directory is held in DOS names, and "." must lead through the alias
  // to the full host name.
  ASSERT_EQ(DOS_OK, dos_host_path(".", host));
  EXPECT_EQ(t.path("top/home/me/Projects/long directory name"), host);
}

// A drive root given through a symbolic link (a home directory behind a link): the host reports
// the working directory by its physical path, the shell by the link ($PWD). The start is on the
// drive of the link, not on a drive that holds the physical path further down.
TEST(Drives, StartDirectoryThroughALinkedDriveRoot) {
  TempTree t;
  t.dir("real/me/Work");
  ASSERT_EQ(0, symlink(t.path("real/me").c_str(), t.path("home").c_str()));
  ASSERT_EQ(DOS_OK, t.drives("C=home;Z=real"));
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  const char* old_pwd = std::getenv("PWD");
  // Copied before the loop changes PWD; afterwards `old_pwd` serves only to tell whether the
  // variable was set.
  const std::string saved_pwd = old_pwd ? old_pwd : "";
  struct Case {
    std::string pwd;  // empty: unset
    const char* start;
  } cases[] = {
      {t.path("home/Work"), "C:\\Work"},
      {t.path("real/me/Work"), "Z:\\me\\Work"},
      {"", "Z:\\me\\Work"},
      {t.path("home"), "Z:\\me\\Work"},  // another directory: not believed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pwd);
    if (c.pwd.empty())
      unsetenv("PWD");
    else
      setenv("PWD", c.pwd.c_str(), 1);
    // Every case enters by the physical path, so getcwd reports the same directory each time and
    // PWD alone decides the result.
    ASSERT_EQ(0, chdir(t.path("real/me/Work").c_str()));
    const DosStatus s = dos_start_from_host_cwd();
    ASSERT_EQ(0, chdir(old));
    EXPECT_EQ(DOS_OK, s);
    std::string cwd;
    ASSERT_EQ(DOS_OK, dos_get_full_current_dir(0, cwd));
    EXPECT_EQ(c.start, cwd);
  }
  if (old_pwd)
    setenv("PWD", saved_pwd.c_str(), 1);
  else
    unsetenv("PWD");
}

// A directory that may be passed but not read (mode 0711; the test runs as any user, so the
// refusal is injected): its entries are reached by their exact host names.
TEST(Drives, DirectoriesThatCannotBeRead) {
  TempTree t;
  t.file("c/locked/inner.txt", "inside");
  t.dir("c/locked/sub");
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  // The refusal covers just the listing of this one directory. Its parent can still be listed, so
  // LOCKED is matched there without regard to case.
  inject_host_error(HostOp::ListDir, EACCES, 1 << 20, t.path("c/locked"));
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_dir_listable("C:\\LOCKED"));  // the panel does not enter it
  EXPECT_EQ(DOS_OK, dos_dir_listable("C:\\"));
  EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_dir_listable("C:\\NOPE"));
  ASSERT_EQ(DOS_OK, dos_chdir("C:\\LOCKED"));
  DosHandle h;
  // Matching INNER.TXT to inner.txt needs the listing, which is refused; the exact name can be
  // asked of the host directly.
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_open("INNER.TXT", OPEN_READ, h));  // another spelling
  ASSERT_EQ(DOS_OK, dos_open("inner.txt", OPEN_READ, h));
  dos_close(h);
  FindData fd;
  EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_find_first("*.*", 0, fd));
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(t.path("c/locked/sub").c_str()));
  DosStatus s = dos_start_from_host_cwd();
  ASSERT_EQ(0, chdir(old));
  EXPECT_EQ(DOS_OK, s);
  std::string cwd;
  ASSERT_EQ(DOS_OK, dos_get_full_current_dir(0, cwd));
  EXPECT_EQ("C:\\locked\\sub", cwd);
  clear_injected_errors();
}

// Nothing in the layer has a fixed path buffer: a tree 100 levels deep and a host path of
// about 4,000 bytes work through every service.
TEST(Drives, DeepTreesAndLongHostPaths) {
  TempTree t;
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  std::string dos = "C:";
  for (int i = 0; i < 100; ++i) {
    // The parent was made in the pass before, as dos_mkdir creates one level at a time. The path
    // grows to 2 + 10 * 3 + 90 * 4 = 392 bytes.
    dos += "\\D" + std::to_string(i);
    ASSERT_EQ(DOS_OK, dos_mkdir(dos)) << i;
  }
  ASSERT_EQ(DOS_OK, dos_chdir(dos));
  std::string cwd;
  ASSERT_EQ(DOS_OK, dos_get_full_current_dir(0, cwd));
  EXPECT_EQ(dos, cwd);
  DosHandle h;
  ASSERT_EQ(DOS_OK, dos_create("deep.txt", 0, h));
  ASSERT_EQ(DOS_OK, dos_close(h));
  FindData fd;
  ASSERT_EQ(DOS_OK, dos_find_first("*.TXT", 0, fd));
  EXPECT_STREQ("deep.txt", fd.name);

  // Host names of 201 bytes, 20 levels: over 4,000 bytes.
  constexpr int LEVELS = 20;
  std::string host_rel = "c";
  // With its digit a name has 201 bytes, and 202 with the '/', so 20 levels give 4,040 bytes
  // before the tree's own path is added.
  std::string name(200, 'n');
  for (int i = 0; i < LEVELS; ++i) {
    host_rel += "/" + name + std::to_string(i % 10);
    t.dir(host_rel);
  }
  t.file(host_rel + "/end.txt", "far away");
  ASSERT_GT(t.path(host_rel + "/end.txt").size(), 4000u);
  ASSERT_EQ(DOS_OK, dos_chdir("C:\\"));
  for (int i = 0; i < LEVELS; ++i) {
    // Directories are found only when their attribute is asked for. Each level holds a single one,
    // so the first match is the way down, and the alias in `fd.name` is what dos_chdir gets.
    ASSERT_EQ(DOS_OK, dos_find_first("NNNNNN~*", DOS_ATTR_DIRECTORY, fd)) << i;
    ASSERT_EQ(DOS_OK, dos_chdir(fd.name)) << fd.name;
  }
  ASSERT_EQ(DOS_OK, dos_get_full_current_dir(0, cwd));
  // "C:\" is 3 bytes and each level an alias of 8 plus a separator, which the last one lacks: 3 +
  // 180 - 1 = 182.
  EXPECT_EQ(3u + LEVELS * 9 - 1, cwd.size());
  ASSERT_EQ(DOS_OK, dos_open("END.TXT", OPEN_READ, h));
  char buf[16] = {};
  size_t done = 0;
  ASSERT_EQ(DOS_OK, dos_read(h, buf, sizeof buf, done));
  // Built from the count read, 8 bytes here, because the buffer is larger than the file.
  EXPECT_EQ("far away", std::string(buf, done));
  dos_close(h);
}

}  // namespace
}  // namespace qv::dos
