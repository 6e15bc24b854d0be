#include "platform/dos/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/dos/drives.h"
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
      {"view $(id)", "view '$(id)'"},               // a valid 8.3 name that is shell syntax
      {"echo $(touch X) `y` ;z", "echo '$(touch' 'X)' '`y`' ';z'"},  // typed text stays text
      {"lha x D:\\NEW\\OUT.LZH >NUL", "lha x " + host("d") + "/NEW/OUT.LZH > /dev/null"},
      {"copy *.TXT D:\\", "cp -- readme.txt " + host("d")},
      {"dir | sort", "ls -l -- | sort"},
      {"copy /b README.TXT /v D:\\", "cp -- readme.txt " + host("d")},  // DOS switches dropped
      {"ren README.TXT NEW.TXT", "mv -- readme.txt NEW.TXT"},
      {"\"quoted word\" x", "'quoted word' x"},
      {"dsort -! -n . >NUL", "dsort '-!' -n . > /dev/null"},  // "." is where the line runs
      {"dir ..", "ls -l -- .."},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(DOS_OK, translate_command_line(c.dos, out)) << c.dos;
    EXPECT_EQ(c.host, out) << c.dos;
  }
  std::string out;
  EXPECT_EQ(DOSERR_INVALID_PARAMETER, translate_command_line("sort >", out));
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

}  // namespace
}  // namespace qv::dos
