#include "extern/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/testing.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "platform/dos/shell.h"
#include "settings/settings.h"
#include "ui/scripted_user.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using panel_testing::PanelFixture;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The output of a host command (the test's own look at an archive).
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A name as the archive commands insert it: data of the line.
std::string N(const std::string& name) { return dos::dos_data(name, true); }

void set_entry(ExtCommand& e, const char* ext, const char* command) {
  e = ExtCommand{};
  std::strncpy(e.ext, ext, EXT_SIZE - 1);
  std::strncpy(e.command, command, EXT_COMMAND_SIZE - 1);
}

class ArchiveTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    panel_state().switches.sort = 1;
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("TMPDIR", root_.c_str(), 1);
    for (const char* v : {"QVTEMP", "TEMP", "TMP"}) unsetenv(v);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("TMPDIR");
    PanelFixture::TearDown();
  }
  void show() { show_from_top(); }
  void put_on(const std::string& name) {
    const int i = index_of(name);
    ASSERT_GE(i, 0) << name << " is not listed";
    locate_index(i);
  }
  // A zip of the given files (host names relative to root_), made with the real zip.
  void zip(const std::string& archive, const std::vector<std::string>& files) {
    std::string cmd = "cd '" + root_ + "' && zip -q '" + archive + "'";
    for (const auto& f : files) cmd += " '" + f + "'";
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
  }
  std::string saved_path_;
};

TEST_F(ArchiveTest, BuiltInTableUsesTheHostArchivers) {
  start_screen();
  struct Case {
    std::string name, dest, line;
  } cases[] = {
      {"DATA.ZIP", "A:\\OUT\\", "unzip " + N("DATA.ZIP") + " -d " + N("A:\\OUT\\")},
      {"DATA.ZIP", "", "unzip " + N("DATA.ZIP")},
      {"FILE.LZH", "", "lha -x " + N("FILE.LZH")},
      {"FILE.LZH", "C:\\X\\", "lha -xw=" + N("C:\\X\\") + " " + N("FILE.LZH")},
      {"SRC.TGZ", "C:\\X\\", "tar -xf " + N("SRC.TGZ") + " -C " + N("C:\\X\\")},
      {"SRC~1.XZ", "", "tar -xf " + N("SRC~1.XZ")},
      {"README.DOC", "C:\\X\\", "bsdtar -xf " + N("README.DOC") + " -C " + N("C:\\X\\")},
      {"NOEXT", "", "bsdtar -xf " + N("NOEXT")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, unpack_line(c.name, c.dest)) << c.name;
  const bool have_7z = std::system("command -v 7z >/dev/null 2>&1") == 0;
  EXPECT_EQ(have_7z ? "7z x " + N("A.7Z") + " -o" + N("C:\\X\\")
                    : "bsdtar -xf " + N("A.7Z") + " -C " + N("C:\\X\\"),
            unpack_line("A.7Z", "C:\\X\\"));
}

// A table of the settings is used as written: its template takes the name and the destination.
TEST_F(ArchiveTest, SettingsTableAndFallback) {
  start_screen();
  Settings& s = writable_settings();
  set_entry(s.unpack[0], "lzh", "lha e -rx %s %s");
  set_entry(s.unpack[1], "ZIP", "pkunzip %s %s");
  set_entry(s.unpack[2], "arj", "unarj x %s %s %s %n");  // more conversions than arguments
  set_entry(s.unpack[3], "", "");
  EXPECT_EQ("pkunzip " + N("DATA.ZIP") + " " + N("A:\\OUT\\"), unpack_line("DATA.ZIP", "A:\\OUT\\"));
  EXPECT_EQ("lha e -rx " + N("FILE.LZH") + " ", unpack_line("FILE.LZH", ""));
  EXPECT_EQ("unarj x " + N("X.ARJ") + " " + N("D:\\") + "  %n", unpack_line("X.ARJ", "D:\\"));
  EXPECT_EQ("bsdtar -xf " + N("README.DOC") + " -C " + N("A:\\OUT\\"),
            unpack_line("README.DOC", "A:\\OUT\\"));
  for (ExtCommand& e : s.unpack) e = ExtCommand{};
  EXPECT_EQ("bsdtar -xf " + N("DATA.ZIP"), unpack_line("DATA.ZIP", ""));
}

TEST_F(ArchiveTest, PackChoosesByTheArchiveName) {
  start_screen();
  struct Case {
    std::string archive, line;
  } cases[] = {
      {"OUT.ZIP", "zip -r " + N("OUT.ZIP") + " "},
      {"B:\\SRC.TAR.GZ", "tar -czf " + N("B:\\SRC.TAR.GZ") + " "},
      {"x.tgz", "tar -czf " + N("x.tgz") + " "},
      {"x.tar", "tar -cf " + N("x.tar") + " "},
      {"x.tar.xz", "tar -cJf " + N("x.tar.xz") + " "},
      {"$HOME%X%.zip", "zip -r " + N("$HOME%X%.zip") + " "},  // data: no macro of the runner
  };
  std::string missing;
  for (const Case& c : cases) {
    EXPECT_EQ(c.line, host_pack_command(c.archive, missing)) << c.archive;
    EXPECT_EQ("", missing);
  }
  EXPECT_EQ("", host_pack_command("OUT.RAR", missing));
  EXPECT_EQ("", missing);
  setenv("PATH", root_.c_str(), 1);  // no archiver anywhere
  EXPECT_EQ("", host_pack_command("OUT.ZIP", missing));
  EXPECT_EQ("zip", missing);
}

// Unpack of the archive under the cursor into a typed destination that does not exist yet,
// read in the program (no settings name an archiver); an archive and a destination whose names hold the runner's macro
// characters are taken as they are.
TEST_F(ArchiveTest, UnpackIntoATypedDestination) {
  make_dir("IN");
  make_file("IN/ONE.TXT", 0, {}, "one");
  make_file("IN/TWO.TXT", 0, {}, "two");
  zip("$C%P%.ZIP", {"IN/ONE.TXT", "IN/TWO.TXT"});
  start_screen();
  show();
  put_on("$C%P%.ZIP");
  ui_test::ScriptedUser user;
  user.text("C:\\NEW\\$D%P%").key(0x0D);
  EXPECT_EQ(0, cmd_unpack());
  EXPECT_TRUE(user.done());
  EXPECT_FALSE(user.ran_dry());
  EXPECT_NE(std::string::npos, user.sight(0).rows[user.sight(0).cursor_row - 2].find(
                                   "[ $C%P%.ZIP     ] を解凍（展開）します"));
  EXPECT_EQ("one", slurp(host("NEW/$D%P%/IN/ONE.TXT")));
  EXPECT_EQ("two", slurp(host("NEW/$D%P%/IN/TWO.TXT")));
}

// Several marked archives: each unpacked in turn, nothing left behind, the marks cleared.
TEST_F(ArchiveTest, UnpackMarkedArchivesInTurn) {
  make_file("A.TXT", 0, {}, "a");
  make_file("B.TXT", 0, {}, "b");
  zip("A.ZIP", {"A.TXT"});
  zip("B.ZIP", {"B.TXT"});
  start_screen();
  show();
  mark("A.ZIP");
  mark("B.ZIP");
  ui_test::ScriptedUser user;
  user.text("C:\\OUT").key(0x0D);
  EXPECT_EQ(0, cmd_unpack());
  EXPECT_TRUE(user.done());
  EXPECT_FALSE(user.ran_dry());
  EXPECT_NE(std::string::npos,
            user.sight(0).rows[user.sight(0).cursor_row - 2].find("マークファイルを解凍します"));
  EXPECT_EQ("a", slurp(host("OUT/A.TXT")));
  EXPECT_EQ("b", slurp(host("OUT/B.TXT")));
  EXPECT_EQ(0, file_table().marked_count);
  for (const auto& e : fs::directory_iterator(root_)) {
    EXPECT_NE(0u, e.path().filename().string().rfind("qv", 0)) << "left behind: " << e.path();
  }
  // A directory is not unpacked.
  put_on("OUT");
  const int bells = this->bells();
  EXPECT_EQ(0, cmd_unpack());
  EXPECT_EQ(bells + 1, this->bells());
}

// ESC typed before the first marked archive is reached: nothing is unpacked.
TEST_F(ArchiveTest, EscBeforeTheFirstMarkedArchiveRunsNothing) {
  make_file("A.TXT", 0, {}, "a");
  zip("A.ZIP", {"A.TXT"});
  start_screen();
  show();
  mark("A.ZIP");
  ui_test::ScriptedUser user;
  user.text("C:\\OUT").step([] {
    console_testing::push_key(0x0D);
    console_testing::push_key(0x1B);
  });
  EXPECT_EQ(0, cmd_unpack());
  EXPECT_TRUE(user.done());
  EXPECT_FALSE(user.ran_dry());
  EXPECT_TRUE(fs::is_directory(host("OUT")));  // made before the loop
  EXPECT_FALSE(fs::exists(host("OUT/A.TXT")));
  EXPECT_EQ(1, file_table().marked_count);
}

TEST_F(ArchiveTest, UnpackRefusesADestinationThatCannotBeMade) {
  make_file("A.TXT", 0, {}, "a");
  zip("A.ZIP", {"A.TXT"});
  make_file("FILE", 0, {}, "in the way");
  start_screen();
  show();
  put_on("A.ZIP");
  ui_test::ScriptedUser user;
  user.text("C:\\FILE\\SUB").key(0x0D).key(' ');
  cmd_unpack();
  EXPECT_TRUE(user.done());
  bool told = false;
  for (const auto& s : user.sights()) {
    for (const auto& r : s.rows) told = told || r.find("ディレクトリの作成に失敗しました") != std::string::npos;
  }
  EXPECT_TRUE(told);
  EXPECT_FALSE(user.ran_dry());  // no archiver ran (it would have asked for a key)
}

// Pack of the marked files into a zip, with the real zip; no key is asked for afterwards.
TEST_F(ArchiveTest, PackMarkedFilesIntoAZip) {
  make_file("A.TXT", 0, {}, "a");
  make_file("B.TXT", 0, {}, "b");
  make_file("C.TXT", 0, {}, "c");
  start_screen();
  show();
  mark("A.TXT");
  mark("C.TXT");
  ui_test::ScriptedUser user;
  user.key(0x0D).text("OUT.ZIP").key(0x0D);  // an empty name asks again
  EXPECT_EQ(0, cmd_pack());
  EXPECT_TRUE(user.done());
  EXPECT_FALSE(user.ran_dry());
  EXPECT_EQ("A.TXT\nC.TXT\n", output_of("unzip -Z1 '" + host("OUT.ZIP") + "'"));
  EXPECT_EQ(0, file_table().marked_count);
}

// Every marked file goes into the archive, however many are marked: the host's archivers take
// the whole list, never the short one a template's $T stops at.
TEST_F(ArchiveTest, PackTakesEveryMarkedFile) {
  std::vector<std::string> names;
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d.TXT", i);
    make_file(name, 0, {}, "x");
    names.push_back(name);
    expected += std::string(name) + "\n";
  }
  start_screen();
  for (const char* archive : {"ALL.TAR", "ALL.ZIP"}) {
    SCOPED_TRACE(archive);
    show();
    for (const std::string& n : names) mark(n);
    ui_test::ScriptedUser user;
    user.text(archive).key(0x0D);
    cmd_pack();
    EXPECT_TRUE(user.done());
    const std::string list = std::string(archive) == "ALL.TAR" ? "tar -tf '" : "unzip -Z1 '";
    EXPECT_EQ(expected, output_of(list + host(archive) + "' | sort"));
  }
}

// An LHA-style `pack` template gets the names through the response file.
TEST_F(ArchiveTest, PackWithResponseFile) {
  make_file("A.TXT", 0, {}, "a");
  make_file("LONG NAME.TEXT", 0, {}, "long");
  make_dir("BIN");
  const std::string packer = host("BIN/lhafake");
  std::ofstream(packer) << "#!/bin/sh\necho \"$@\" > '" << host("ARGS") << "'\n"
                        << "resp=${3#@}\ncat \"$resp\" > '" << host("RESP") << "'\n";
  chmod(packer.c_str(), 0755);
  setenv("PATH", (host("BIN") + ":" + saved_path_).c_str(), 1);
  std::strcpy(writable_settings().pack, "lhafake a %s");
  start_screen();
  show();
  for (const std::string& n : listed_names()) {
    if (n != "BIN") mark(n);
  }
  ui_test::ScriptedUser user;
  user.text("OUT.LZH").key(0x0D);
  EXPECT_EQ(0, cmd_pack());
  EXPECT_TRUE(user.done());
  EXPECT_EQ("A.TXT\nLONG NAME.TEXT\n", slurp(host("RESP")));
  const std::string args = slurp(host("ARGS"));
  EXPECT_EQ(0u, args.find("a OUT.LZH @" + root_ + "/qv")) << args;
  EXPECT_NE(std::string::npos, args.find("/_qvresp\n")) << args;
  for (const auto& e : fs::directory_iterator(root_)) {
    EXPECT_NE(0u, e.path().filename().string().rfind("qv", 0)) << "left behind: " << e.path();
  }

  // Another archiver gets the names on its command line.
  std::strcpy(writable_settings().pack, "pkfake %s");
  std::ofstream(host("BIN/pkfake")) << "#!/bin/sh\necho \"$@\" > '" << host("ARGS") << "'\n";
  chmod(host("BIN/pkfake").c_str(), 0755);
  show();
  mark("A.TXT");
  ui_test::ScriptedUser again;
  again.text("X.ZIP").key(0x0D);
  cmd_pack();
  EXPECT_EQ("X.ZIP A.TXT\n", slurp(host("ARGS")));
}

// A name the response file cannot hold (a line end in it) leaves every name to the command
// line, where it stays one word: nothing runs.
TEST_F(ArchiveTest, ResponseFileNeverSplitsAName) {
  make_file("a\ntouch X", 0, {}, "n");
  make_file("B.TXT", 0, {}, "b");
  make_dir("BIN");
  const std::string packer = host("BIN/lhafake");
  std::ofstream(packer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << host("ARGS")
                        << "'\n";
  chmod(packer.c_str(), 0755);
  setenv("PATH", (host("BIN") + ":" + saved_path_).c_str(), 1);
  std::strcpy(writable_settings().pack, "lhafake a %s");
  start_screen();
  show();
  for (const std::string& n : listed_names()) {
    if (n != "BIN") mark(n);
  }
  ui_test::ScriptedUser user;
  user.text("OUT.LZH").key(0x0D);
  cmd_pack();
  EXPECT_TRUE(user.done());
  const std::string args = slurp(host("ARGS"));
  EXPECT_NE(std::string::npos, args.find("[a\ntouch X]")) << args;
  EXPECT_NE(std::string::npos, args.find("[B.TXT]")) << args;
  EXPECT_EQ(std::string::npos, args.find("[@")) << args;
  EXPECT_FALSE(fs::exists(host("X")));
}

TEST_F(ArchiveTest, PackSaysWhatItLacks) {
  make_file("A.TXT", 0, {}, "a");
  start_screen();
  show();
  ui_test::ScriptedUser user;
  user.text("OUT.RAR").key(0x0D).key(' ');
  cmd_pack();
  EXPECT_TRUE(user.done());
  ASSERT_GE(user.sights().size(), 2u);
  bool told = false;
  for (const auto& r : user.last().rows) told = told || r.find("この拡張子の書庫は作成できません") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_FALSE(fs::exists(host("OUT.RAR")));
}

// Every name the commands insert is a file, never an option of the archiver: marked "-I", "sh"
// and "x" (a shell command) packed to a tar run nothing; "-SDEL" marked beside other files packed
// to a 7z deletes none of them.
TEST_F(ArchiveTest, NamesBeginningWithADashAreFiles) {
  make_file("-I", 0, {}, "");
  make_file("sh", 0, {}, "");
  make_file("x", 0, {}, "touch PWNED\n");
  start_screen();
  show();
  for (const char* n : {"-I", "sh", "x"}) mark(n);
  ui_test::ScriptedUser user;
  user.text("A.TAR").key(0x0D);
  cmd_pack();
  EXPECT_TRUE(user.done());
  EXPECT_FALSE(fs::exists(host("PWNED")));
  EXPECT_EQ("./-I\nsh\nx\n", output_of("tar -tf '" + host("A.TAR") + "' | sort"));

  if (std::system("command -v 7z >/dev/null 2>&1") == 0) {
    make_file("-SDEL", 0, {}, "s");
    make_file("B.TXT", 0, {}, "b");
    show();
    for (const char* n : {"-SDEL", "B.TXT"}) mark(n);
    ui_test::ScriptedUser seven;
    seven.text("A.7Z").key(0x0D);
    cmd_pack();
    EXPECT_TRUE(seven.done());
    EXPECT_TRUE(fs::exists(host("-SDEL")));
    EXPECT_EQ("b", slurp(host("B.TXT")));
    const std::string list = output_of("7z l -ba '" + host("A.7Z") + "'");
    EXPECT_NE(std::string::npos, list.find("-SDEL")) << list;
    EXPECT_NE(std::string::npos, list.find("B.TXT")) << list;

    // A marked "@L" is that file, not the list of names 7z would read from "L".
    make_file("@L", 0, {}, "at");
    make_file("L", 0, {}, "SECRET.TXT\n");
    make_file("SECRET.TXT", 0, {}, "secret");
    show();
    mark("@L");
    ui_test::ScriptedUser at;
    at.text("L.7Z").key(0x0D);
    cmd_pack();
    EXPECT_TRUE(at.done());
    const std::string packed = output_of("7z l -ba '" + host("L.7Z") + "'");
    EXPECT_NE(std::string::npos, packed.find("@L")) << packed;
    EXPECT_EQ(std::string::npos, packed.find("SECRET")) << packed;
  }

  // Unpack of archives whose names begin with '-', through the settings' table.
  make_dir("IN");
  make_file("IN/ONE.TXT", 0, {}, "one");
  zip("./-D.ZIP", {"IN/ONE.TXT"});
  ASSERT_EQ(0, std::system(("cd '" + root_ + "' && tar -czf ./-T.TGZ IN").c_str()));
  Settings& st = writable_settings();
  set_entry(st.unpack[0], "zip", "unzip -o %s -d %s");
  set_entry(st.unpack[1], "tgz", "tar -xzf %s -C %s");
  for (const char* a : {"-D.ZIP", "-T.TGZ"}) {
    SCOPED_TRACE(a);
    fs::remove_all(host("OUT"));
    show();
    put_on(a);
    ui_test::ScriptedUser u;
    u.text("C:\\OUT").key(0x0D).key(' ');
    cmd_unpack();
    EXPECT_TRUE(u.done());
    EXPECT_FALSE(u.ran_dry());  // the archiver ran and the key wait came
    EXPECT_EQ("one", slurp(host("OUT/IN/ONE.TXT")));
  }
  // An LZH archiver gets the name as a path too.
  std::string sh;
  ASSERT_EQ(dos::DOS_OK, dos::translate_command_line(unpack_line("-T.LZH", ""), sh));
  EXPECT_EQ("bsdtar -xf ./-T.LZH", sh);
}

// Pack of a directory stores the members under the path typed in the panel, relative to the
// directory shown, whatever the archive's own path.
TEST_F(ArchiveTest, PackOfADirectoryKeepsRelativeNames) {
  make_dir("SRC");
  make_file("SRC/S1.TXT", 0, {}, "1");
  make_file("SRC/S2.C", 0, {}, "2");
  make_dir("OUT");
  start_screen();
  show();
  struct Case {
    const char* archive;
    std::string list;
  } cases[] = {
      {"C:\\OUT\\SRC.ZIP", "unzip -Z1 '" + host("OUT/SRC.ZIP") + "' | sort"},
      {"C:\\OUT\\SRC.TGZ", "tar -tzf '" + host("OUT/SRC.TGZ") + "' | sort"},
  };
  for (const Case& c : cases) {
    show();
    put_on("SRC");
    ui_test::ScriptedUser user;
    user.text(c.archive).key(0x0D);
    cmd_pack();
    EXPECT_TRUE(user.done());
    EXPECT_EQ("SRC/S1.TXT\nSRC/S2.C\n", output_of(c.list)) << c.archive;
  }
}

// Pack of the parent-directory entry would store members named "../...", which other unpackers
// write outside their destination: it is refused before anything is asked or written.
TEST_F(ArchiveTest, PackOfTheParentEntryIsRefused) {
  make_dir("SUB");
  make_file("SUB/IN.TXT", 0, {}, "in");
  make_file("TOP.TXT", 0, {}, "top");
  start_screen();
  PanelFixture::show("C:\\SUB");
  put_on("..");
  ui_test::ScriptedUser user;
  user.text("C:\\UP.ZIP").key(0x0D);
  cmd_pack();
  EXPECT_FALSE(std::filesystem::exists(host("UP.ZIP")));
  EXPECT_FALSE(user.done()) << "the name was asked for";
}

// A drive letter that names no drive refuses the line with the runner's notice: nothing written.
TEST_F(ArchiveTest, PackToAMissingDriveWritesNothing) {
  make_file("A.TXT", 0, {}, "a");
  start_screen();
  show();
  put_on("A.TXT");
  ui_test::ScriptedUser user;
  user.text("Q:\\E.ZIP").key(0x0D).key(' ');
  cmd_pack();
  EXPECT_TRUE(user.done());
  ASSERT_FALSE(user.sights().empty());
  EXPECT_EQ(0u, user.last().rows[text_screen().last_row].find("コマンドを実行できませんでした"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"A.TXT"}, left);
}

// Marked Unpack whose work directory cannot take the batch says why; nothing runs, the marks stay.
TEST_F(ArchiveTest, MarkedUnpackSaysWhyTheWorkDirectoryFails) {
  make_file("A.TXT", 0, {}, "a");
  zip("A.ZIP", {"A.TXT"});
  zip("B.ZIP", {"A.TXT"});
  make_file("PLAIN", 0, {}, "a file");
  make_dir("RO");
  struct Case {
    std::string qvtemp;
    const char* reason;
  } cases[] = {
      {host("MISSING"), "作業ディレクトリがありません"},
      {host("PLAIN"), "作業ディレクトリがディレクトリではありません"},
      {host("RO"), "作業ディレクトリに書き込めません"},
  };
  // The settings' archivers, which run through the batch.
  set_entry(writable_settings().unpack[0], "zip", "unzip -o %s -d %s");
  // Read-only for root too: a read-only mount.
  const bool ro = geteuid() == 0 &&
                  std::system(("mount -t tmpfs -o ro,size=64k tmpfs '" + host("RO") + "' 2>/dev/null").c_str()) == 0;
  start_screen();
  for (const Case& c : cases) {
    if (c.qvtemp == host("RO") && !ro) continue;
    SCOPED_TRACE(c.qvtemp);
    setenv("QVTEMP", c.qvtemp.c_str(), 1);
    show();
    mark("A.ZIP");
    mark("B.ZIP");
    ui_test::ScriptedUser user;
    user.text("C:\\OUT").key(0x0D).key(' ');
    cmd_unpack();
    EXPECT_TRUE(user.done());
    bool told = false;
    for (const auto& r : user.last().rows) told = told || r.find(c.reason) != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_FALSE(fs::exists(host("OUT/A.TXT")));
    EXPECT_EQ(2, file_table().marked_count);
    unmark_all();
  }
  if (ro) std::system(("umount '" + host("RO") + "'").c_str());
  unsetenv("QVTEMP");
}

}  // namespace
}  // namespace qv
