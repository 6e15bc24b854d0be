#include "platform/dos/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/dos/drives.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

using testing::TempTree;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("c/Doc/readme.txt", "read me\n");
    t.file("c/Doc/Annual Report.text", "report\n");
    t.file("c/Doc/a;touch HACKED", "hostile\n");
    t.file("c/Doc/$(id)", "dollar\n");
    t.file("c/Doc/SUB/inner.txt", "inner\n");
    ASSERT_EQ(DOS_OK, t.drives("C=c;D=d"));
    ASSERT_EQ(DOS_OK, dos_chdir("C:\\DOC"));
  }
  std::string host(const std::string& rel) { return t.path(rel); }
  TempTree t;
};

TEST_F(ShellTest, TranslatesDosWordsIntoHostWords) {
  struct Case {
    std::string dos, host;
  } cases[] = {
      {"type README.TXT", "cat -- readme.txt"},
      {"TYPE C:\\DOC\\README.TXT", "cat -- " + host("c/Doc/readme.txt")},
      {"more < ANNUAL~1.TEX", "more < 'Annual Report.text'"},
      {"view A_TOUC~1", "view 'a;touch HACKED'"},
      // Typed text is shell syntax: substitutions, quotes and operators stay as written.
      {"view $(id)", "view $(id)"},
      {"echo $(touch X) `y` ;z", "echo $(touch X) `y` ;z"},
      {"\"quoted word\" 'it''s' x", "\"quoted word\" 'it''s' x"},
      {"lha x D:\\NEW\\OUT.LZH >NUL", "lha x " + host("d") + "/NEW/OUT.LZH >/dev/null"},
      {"copy *.TXT D:\\", "cp -- readme.txt " + host("d") + "/"},
      {"dir | sort", "ls -l -- | sort"},
      {"copy /b README.TXT /v D:\\", "cp -- readme.txt " + host("d") + "/"},  // DOS switches dropped
      {"ren README.TXT NEW.TXT", "mv -- readme.txt NEW.TXT"},
      {"dsort -! -n . >NUL", "dsort -! -n . >/dev/null"},  // "." is where the line runs
      {"dir ..", "ls -l -- .."},
      // An option's value that is a DOS path becomes the host path; other options stay text.
      {"7z x A.7Z -oD:\\OUT\\", "7z x A.7Z -o" + host("d") + "/OUT/"},
      {"lha -xfw=C:\\DOC README.TXT", "lha -xfw=" + host("c/Doc") + " README.TXT"},  // the user's text
      {"lha x ANNUAL~1.TEX readme.txt", "lha x 'Annual Report.text' readme.txt"},
      {"tar --directory=D:\\ -x", "tar --directory=" + host("d") + "/ -x"},
      {"prog -oREADME.TXT -w=x", "prog -oREADME.TXT -w=x"},
      // A relative DOS path stays relative; a blank after a drive path ends it.
      {"prog SUB\\INNER.TXT ..\\DOC\\SUB", "prog SUB/inner.txt ../Doc/SUB"},
      {"prog C:FOO.TXT D:\\ x", "prog " + host("c/Doc") + "/FOO.TXT " + host("d") + "/ x"},
      // '\\' of the shell where no DOS path is meant; "s:a:b:" is no drive.
      {"echo \\$HOME a\\ b nodir\\x sed s:a:b:", "echo \\$HOME a\\ b nodir\\x sed s:a:b:"},
      {"for f in *.TXT; do cat $f; done", "for f in *.TXT; do cat $f; done"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(DOS_OK, translate_command_line(c.dos, out)) << c.dos;
    EXPECT_EQ(c.host, out) << c.dos;
  }
  std::string out;
  EXPECT_EQ(DOSERR_INVALID_PARAMETER, translate_command_line("sort >", out));
  EXPECT_EQ(DOSERR_INVALID_DRIVE, translate_command_line("zip -r Q:\\E.ZIP x", out));
}

// What /bin/sh received for a typed line, as a program that logs its arguments saw it.
class ShellSyntaxTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    t.file("c/Doc/SRC/S1.TXT", "s1\n");
    t.file("c/Doc/SRC/S2.C", "s2\n");
    t.file("c/Doc/-I", "");
    t.file("bin/showargs",
           "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$QV_LOG\"\n"
           "printf '\\n' >> \"$QV_LOG\"\n");
    chmod(host("bin/showargs").c_str(), 0755);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (host("bin") + ":" + old_path_).c_str(), 1);
    setenv("QV_LOG", host("log").c_str(), 1);
    setenv("QV_VALUE", "v a l", 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("QV_LOG");
    unsetenv("QV_VALUE");
  }
  // Runs the line; returns the log (one line per run of showargs) and forgets it.
  std::string run(const std::string& line, DosStatus expected = DOS_OK) {
    int status = -1;
    EXPECT_EQ(expected, dos_run_command(line, status)) << line;
    std::string log = t.read("log");
    std::remove(host("log").c_str());
    return log;
  }
  static std::string N(const std::string& v) { return dos_data(v, true); }
  static std::string T(const std::string& v) { return dos_data(v, false); }
  std::string old_path_;
};

TEST_F(ShellSyntaxTest, TypedLinesReachTheShellAsWritten) {
  struct Case {
    std::string line, log;
  } cases[] = {
      {"showargs a;showargs b c && showargs d", "[a]\n[b][c]\n[d]\n"},
      {"showargs a;b c || showargs d", "[a]\n[d]\n"},  // "b c" is a command of its own
      {"showargs $QV_VALUE \"$QV_VALUE\" '$QV_VALUE'", "[v][a][l][v a l][$QV_VALUE]\n"},
      {"showargs $(echo sub) `echo back`", "[sub][back]\n"},
      {"showargs 2>&1 x", "[x]\n"},
      {"echo one two | showargs piped; showargs done", "[piped]\n[done]\n"},
      {"showargs >NUL x", "[x]\n"},
      {"showargs D:\\OUT C:FOO.TXT", "[" + host("d") + "/OUT][" + host("c/Doc") + "/FOO.TXT]\n"},
      {"showargs SRC\\S1.TXT SRC\\*.*", "[SRC/S1.TXT][SRC/S1.TXT][SRC/S2.C]\n"},
      {"showargs A_TOUC~1 -I", "[a;touch HACKED][-I]\n"},
      {"showargs *.nothing \\$HOME", "[*.nothing][$HOME]\n"},
      {"if true; then showargs yes; else showargs no; fi", "[yes]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.log, run(c.line)) << c.line;
  EXPECT_FALSE(t.exists("c/Doc/&1"));
  EXPECT_FALSE(t.exists("c/Doc/NUL"));
  // A drive letter that names no drive: the line does not run at all.
  EXPECT_EQ("", run("showargs x >Q:\\E.ZIP", DOSERR_INVALID_DRIVE));
  EXPECT_EQ("", run("showargs " + N("Q:\\E.ZIP"), DOSERR_INVALID_DRIVE));
  EXPECT_FALSE(t.exists("c/Doc/Q:\\E.ZIP"));
}

// Every value the program inserts is one word of text, wherever the line puts it.
TEST_F(ShellSyntaxTest, InsertedValuesStayData) {
  const std::string bad = "$(touch PWNED);touch PWNED2 `touch PWNED3` 'q\" \\x";
  struct Case {
    std::string line, log;
  } cases[] = {
      {"showargs " + T(bad), "[" + bad + "]\n"},
      {"showargs \"" + T(bad) + "\" '" + T(bad) + "'", "[" + bad + "][" + bad + "]\n"},
      {"showargs x" + T(bad) + "y", "[x" + bad + "y]\n"},
      {"showargs $(echo " + T(bad) + ")", "[$(touch][PWNED);touch][PWNED2][`touch][PWNED3`]['q\"][\\x]\n"},
      {"showargs \"$(printf %s " + T(bad) + ")\"", "[" + bad + "]\n"},
      {"showargs \"`printf %s " + T(bad) + "`\"", "[" + bad + "]\n"},
      {"showargs \"${QV_NONE:-" + T(bad) + "}\"", "[" + bad + "]\n"},
      {"showargs x #" + T(bad), "[x]\n"},
      {"showargs >" + T(bad) + " && cat -- " + T(bad) + " | showargs", "\n\n"},
      {"showargs " + T("-v -x") + " " + N("-I") + " " + N("$(id)"), "[-v -x][./-I][$(id)]\n"},
      {"showargs " + N("@L") + " " + T("@L"), "[./@L][@L]\n"},  // '@' names a list to 7z, bsdtar
      {"showargs " + N("A_TOUC~1") + " " + N("SRC") + "\\*.*", "[a;touch HACKED][SRC/S1.TXT][SRC/S2.C]\n"},
      {"showargs " + T("C:\\DOC\\") + " " + N("SRC\\S1.TXT") + ".BAK", "[" + host("c/Doc") + "/][SRC/S1.TXT.BAK]\n"},
      {"showargs " + T("a\x1e;touch PWNED\x1c"), "[a;touch PWNED]\n"},  // marks inside a value
  };
  for (const Case& c : cases) EXPECT_EQ(c.log, run(c.line)) << c.line;
  for (const char* f : {"PWNED", "PWNED2", "PWNED3"}) EXPECT_FALSE(t.exists(std::string("c/Doc/") + f)) << f;
  EXPECT_TRUE(t.exists("c/Doc/" + bad));  // the redirection wrote the file of that name
}

// The line offered for editing shows inserted values as they would be typed.
TEST_F(ShellSyntaxTest, EditableFormTypesTheValues) {
  struct Case {
    std::string line, shown;
  } cases[] = {
      {"ed " + N("readme.txt") + " " + N("ANNUAL~1.TEX") + " " + T("C:\\DOC\\"),
       "ed readme.txt ANNUAL~1.TEX C:\\DOC\\"},
      {"ed " + N("-I") + " " + N("$(id)") + " " + T("it's"), "ed .\\-I '$(id)' 'it'\\''s'"},
      {"ed " + N("@L") + " " + N("a@b"), "ed .\\@L a@b"},
      // Found by the fuzzer: typed, each of these would have been another word.
      {"ed " + T("CC:C\\") + " " + T("C:\\\\DOC"), "ed 'CC:C\\' '" + host("c/Doc") + "'"},
      {"ed " + T("\\"), "ed '" + host("c") + "/'"},
      {"ed " + T("\x85[x"), "ed '\x85[x'"},  // no CP932 character: its trail byte is '['
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown, dos_editable_line(c.line));
    // Typed back as shown, the line runs as the original did.
    EXPECT_EQ(run("showargs" + c.line.substr(2)), run("showargs" + c.shown.substr(2))) << c.shown;
  }
  EXPECT_EQ(10u, dos_shown_size(N("readme.txt")));
}

TEST_F(ShellTest, RunsInTheCurrentDirectoryWithItsExitStatus) {
  int status = -1;
  ASSERT_EQ(DOS_OK, dos_run_command("pwd >WHERE.TXT", status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(host("c/Doc") + "\n", t.read("c/Doc/WHERE.TXT"));
  ASSERT_EQ(DOS_OK, dos_run_command("exit 3", status));
  EXPECT_EQ(3, status);
  ASSERT_EQ(DOS_OK, dos_run_command("no-such-program-here", status));
  EXPECT_EQ(127, status);
}

// A host file called "a;touch HACKED" reaches a program as one name and never runs touch.
TEST_F(ShellTest, HostileFileNameIsPassedAsAName) {
  int status = -1;
  ASSERT_EQ(DOS_OK, dos_run_command("type A_TOUC~1 >OUT.TXT", status));
  EXPECT_EQ(0, status);
  EXPECT_EQ("hostile\n", t.read("c/Doc/OUT.TXT"));
  ASSERT_EQ(DOS_OK, dos_run_command("type *.* >ALL.TXT", status));
  EXPECT_FALSE(t.exists("c/Doc/HACKED"));
  EXPECT_FALSE(t.exists("HACKED"));
  EXPECT_NE(std::string::npos, t.read("c/Doc/ALL.TXT").find("dollar"));
}

TEST_F(ShellTest, BatchFilesRunLineByLine) {
  t.file("c/Doc/_qvbat.bat",
         "@echo off\r\nrem a comment\r\ncopy README.TXT ONE.TXT\r\ncopy ANNUAL~1.TEX D:\\TWO.TXT\r\n"
         "exit 4\r\n");
  int status = -1;
  ASSERT_EQ(DOS_OK, dos_run_command("C:\\DOC\\_QVBAT.BAT", status));
  EXPECT_EQ(4, status);
  EXPECT_EQ("read me\n", t.read("c/Doc/ONE.TXT"));
  EXPECT_EQ("report\n", t.read("d/TWO.TXT"));

  // The batch writer joins a host work directory and the name with '\'.
  t.file("work/_qvbat.bat", "type README.TXT >THREE.TXT\r\n");
  ASSERT_EQ(DOS_OK, dos_run_command(host("work") + "\\_qvbat.bat", status));
  EXPECT_EQ(0, status);
  EXPECT_EQ("read me\n", t.read("c/Doc/THREE.TXT"));
}

TEST_F(ShellTest, InteractiveShellIsTheUsersShell) {
  t.file("fake-shell", "#!/bin/sh\npwd > \"$QV_TEST_OUT\"\nexit 7\n");
  chmod(host("fake-shell").c_str(), 0755);
  const char* old = getenv("SHELL");
  std::string saved = old ? old : "";
  setenv("SHELL", host("fake-shell").c_str(), 1);
  setenv("QV_TEST_OUT", host("out.txt").c_str(), 1);
  int status = -1;
  DosStatus s = dos_run_shell(status);
  if (old) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
  unsetenv("QV_TEST_OUT");
  ASSERT_EQ(DOS_OK, s);
  EXPECT_EQ(7, status);
  EXPECT_EQ(host("c/Doc") + "\n", t.read("out.txt"));
}

// A program of the browsed directory runs only when the user chose it; the words of a program's
// own line are looked up along PATH, and its options are never taken for file names.
class CommandWordTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    program("bin/dsort", "along PATH");
    program("c/Doc/dsort", "planted");
    program("c/Doc/prog.sh", "chosen");
    t.file("c/Doc/-N", "");
    set_path(host("bin") + ":" + old_path_);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }
  // A program that writes who it is and its first argument into ran.txt.
  void program(const std::string& rel, const std::string& who) {
    t.file(rel, "#!/bin/sh\necho \"" + who + " $1\" >> '" + host("ran.txt") + "'\n");
    chmod(host(rel).c_str(), 0755);
  }
  void set_path(const std::string& p) { setenv("PATH", p.c_str(), 1); }
  std::string ran() {
    std::string r = t.read("ran.txt");
    std::remove(host("ran.txt").c_str());
    return r;
  }
  std::string old_path_;
};

TEST_F(CommandWordTest, BareWordsComeFromPathAndTheChosenProgramFromHere) {
  struct Case {
    const char* line;
    const char* chosen;
    const char* expected;
  } cases[] = {
      {"dsort -! -n . >NUL", "", "along PATH -!\n"},
      {"DSORT -! -n", "", "along PATH -!\n"},         // DOS names have no case
      {"dsort -n", "", "along PATH -n\n"},            // not the file "-N"
      {"dsort -n", "DSORT", "planted -n\n"},          // the user chose the entry
      {"PROG.SH x", "PROG.SH", "chosen x\n"},
      {"prog.sh x", "OTHER.EXE", ""},                  // chosen was another entry
      {"./prog.sh x", "", "chosen x\n"},              // a typed path
      {"C:\\DOC\\PROG.SH x", "", "chosen x\n"},
  };
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(DOS_OK, dos_run_command(c.line, status, {c.chosen})) << c.line;
    EXPECT_EQ(c.expected, ran()) << c.line << " (chosen " << c.chosen << ")";
  }
  // The choice is for the first command word only.
  std::string out;
  ASSERT_EQ(DOS_OK, translate_command_line("dsort x | dsort y", out, {"DSORT"}));
  EXPECT_EQ("./dsort x | dsort y", out);
  // Internal commands keep file names after "--": "-N" is the file.
  ASSERT_EQ(DOS_OK, translate_command_line("del -n", out));
  EXPECT_EQ("rm -- -N", out);
}

// "." (or an empty entry) in PATH would let the shell find the planted program: refused.
TEST_F(CommandWordTest, ARelativePathEntryNeverReachesTheBrowsedDirectory) {
  for (std::string p : {".:" + old_path_, old_path_ + ":", "::" + old_path_}) {
    SCOPED_TRACE(p);
    set_path(p);
    int status = -1;
    EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_run_command("dsort -n", status));
    EXPECT_EQ("", ran());
    // A program found along the absolute entries is named by its full path.
    set_path(p + ":" + host("bin"));
    EXPECT_EQ(DOS_OK, dos_run_command("dsort -n", status));
    EXPECT_EQ("along PATH -n\n", ran());
    std::string out;
    ASSERT_EQ(DOS_OK, translate_command_line("type README.TXT", out));
    EXPECT_EQ(0u, out.find('/')) << out;
  }
}

// The current directory gone from the host: nothing runs anywhere else.
TEST_F(CommandWordTest, ACurrentDirectoryThatCannotBeEnteredIsRefused) {
  t.dir("c/Gone");
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how);
    ASSERT_EQ(DOS_OK, dos_chdir("C:\\GONE"));
    std::filesystem::remove_all(host("c/Gone"));
    if (how == 1) t.file("c/Gone", "a file now");
    int status = -1;
    EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_run_command("dsort -n", status));
    EXPECT_EQ(DOSERR_PATH_NOT_FOUND, dos_run_shell(status));
    EXPECT_EQ(-1, status);
    EXPECT_EQ("", ran());
    std::filesystem::remove_all(host("c/Gone"));
    t.dir("c/Gone");
  }
  if (geteuid() != 0) {
    // Without search permission the directory cannot be entered either (root may).
    ASSERT_EQ(DOS_OK, dos_chdir("C:\\GONE"));
    chmod(host("c/Gone").c_str(), 0600);
    int status = -1;
    EXPECT_EQ(DOSERR_ACCESS_DENIED, dos_run_command("dsort -n", status));
    chmod(host("c/Gone").c_str(), 0755);
  }
}

// A disk image shown as a drive: the host tree itself stands in for the image's file system.
int host_tree_as_image(const std::string&, int, std::shared_ptr<HostFs>& fs, std::string&,
                       std::string&, std::string&) {
  fs = make_posix_fs();
  return 0;
}

// A place on a disk-image drive exists only inside this program: a line that names one, or that
// would run in one, is refused before anything starts, so no outside program gets a path that
// leads nowhere on the host (or that it would make there: mkdir -p, an archiver's -o).
TEST(ImageDriveShellTest, PlacesInsideADiskImageAreNeverGivenToOutsidePrograms) {
  TempTree t;
  t.file("c/README.TXT", "x");
  t.file("disk.img", "");
  set_image_mounter(&host_tree_as_image);
  std::vector<DriveConfig> map;
  std::string err;
  ASSERT_TRUE(parse_drive_map("C=" + t.path("c") + ";E=" + t.path("disk.img"), map, err)) << err;
  ASSERT_EQ(DOS_OK, dos_install_drives(map));
  ASSERT_EQ(DOS_OK, dos_chdir("C:\\"));
  for (const char* line : {"mkdir -p E:\\QVOUT\\NEW", "copy README.TXT E:\\", "dir E:\\TMP",
                           "7z x A.7Z -oE:\\QVOUT\\", "dir E:\\TMP\\*.*"}) {
    SCOPED_TRACE(line);
    std::string out;
    EXPECT_EQ(DOSERR_NOT_SUPPORTED, translate_command_line(line, out));
    int status = -1;
    EXPECT_EQ(DOSERR_NOT_SUPPORTED, dos_run_command(line, status));
    EXPECT_EQ(-1, status);
  }
  EXPECT_FALSE(std::filesystem::exists("/.qv-image"));
  // Lines on the host drive still run; in a directory of the image nothing does.
  int status = -1;
  EXPECT_EQ(DOS_OK, dos_run_command("type README.TXT >NUL", status));
  EXPECT_EQ(0, status);
  ASSERT_EQ(DOS_OK, dos_chdir("E:\\TMP"));
  dos_select_disk(4);
  EXPECT_EQ(DOSERR_NOT_SUPPORTED, dos_run_command("echo here", status));
  EXPECT_EQ(DOSERR_NOT_SUPPORTED, dos_run_shell(status));
  set_image_mounter(nullptr);
  unmount_all_host_fs();
}

}  // namespace
}  // namespace qv::dos
