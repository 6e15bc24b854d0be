#include "fileops/file_commands.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "console/keyboard.h"
#include "fileops/fileops_testing.h"
#include "ui/critical_error.h"
#include "ui/dialogs.h"
#include "platform/dos/files.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/disk.h"
#include "platform/image/image_fs.h"
#include "settings/settings.h"

namespace qv {
namespace {

using fileops_testing::FileOpsFixture;
namespace fs = std::filesystem;

// What a shell command writes on its standard output.
std::string shell_out(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

class FileCommandsTest : public FileOpsFixture {
 protected:
  ino_t inode(const std::string& rel) const {
    struct stat st;
    return lstat(path(rel).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // The disk image `img` as drive D: (map_drives() puts the host drives back).
  void map_image_as_d(const std::string& img) {
    dos::set_image_mounter(&image::mount_image_for_dos);
    dos::DriveConfig d;
    d.letter = 'D';
    d.host_root = img;
    map_drives({d});
  }
  // A tree RACE of `dirs` directories with three files each, and beside it SPARE with a link to
  // `outside` for each of them; the pairs a LinkSwapper swaps.
  std::vector<std::string> race_tree(int dirs, const std::string& outside) {
    fs::remove_all(host("RACE"));
    fs::remove_all(host("SPARE"));
    fs::create_directories(host("SPARE"));
    std::vector<std::string> pairs;
    for (int i = 0; i < dirs; ++i) {
      const std::string d = "RACE/D" + std::to_string(i);
      fs::create_directories(host(d));
      for (int f = 0; f < 3; ++f) std::ofstream(host(d + "/F" + std::to_string(f) + ".TXT")) << "f";
      const std::string l = "SPARE/L" + std::to_string(i);
      if (symlink(outside.c_str(), host(l).c_str()) != 0) ADD_FAILURE() << l;
      pairs.push_back(host(d));
      pairs.push_back(host(l));
    }
    return pairs;
  }
};

// --- Copy -------------------------------------------------------------------------------------

TEST_F(FileCommandsTest, CopyMarkedFilesToANewDirectoryKeepsTheMarks) {
  write("A.TXT", "a");
  write("B.TXT", "bb");
  write("C.TXT", "ccc");
  show("C:\\");
  mark({"A.TXT", "C.TXT"});
  // Neither OUT nor SUB exists yet; the copy has to create both levels.
  user().text("D:\\OUT\\SUB").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  // The whole listing is compared, so the unmarked B.TXT turning up there would fail the test.
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "C.TXT"}), host_names("drive_D/OUT/SUB"));
  EXPECT_EQ("ccc", content("drive_D/OUT/SUB/C.TXT"));
  // Copy leaves the sources marked, unlike Move, whose re-read of the directory clears the marks.
  EXPECT_EQ(1, file_table()[index_of("A.TXT")].mark);
  EXPECT_EQ(1, file_table()[index_of("C.TXT")].mark);
  EXPECT_TRUE(saw("マークファイルをコピーします"));
}

// The four answers of the same-name box and what is remembered within one command.
TEST_F(FileCommandsTest, SameNameAnswersAndTheirMemory) {
  struct Case {
    const char* what;
    std::vector<std::function<void(ui_test::ScriptedUser&)>> answers;  // one per box shown
    std::vector<std::string> expect;  // D: contents of A, B, C afterwards
  };
  // The letter selects an answer in the same-name box and 'Y' confirms it.
  auto pick = [](char letter) {
    return [letter](ui_test::ScriptedUser& u) { u.key(letter).key('Y'); };
  };
  // The name box opens with the old name in it. Twelve backspaces clear any 8.3 name, the longest
  // being 8 + 1 + 3 characters.
  auto rename_to = [](const char* name) {
    return [name](ui_test::ScriptedUser& u) {
      u.key('R').key('Y');
      for (int i = 0; i < 12; ++i) u.key(0x08);  // BS over the old name
      u.text(name).key(KEY_RET);
    };
  };
  // O, N and U are stored at the clash on A.TXT and reused for B and C, so one answer serves three
  // files. R is never reused: A and B each need a new name, and the N given for C ends the series.
  const Case cases[] = {
      {"O once overwrites all", {pick('O')}, {"newA", "newB", "newC"}},
      {"N once skips all", {pick('N')}, {"oldA", "oldB", "oldC"}},
      // The sources are newer than A and C at the destination, older than B.
      {"U copies the newer ones only", {pick('U')}, {"newA", "oldB", "newC"}},
      {"R asks again at every clash", {rename_to("A2.TXT"), rename_to("B2.TXT"), pick('N')},
       {"oldA", "oldB", "oldC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with only the three old files at the destination, so no answer is judged on
    // files left by the case before.
    fs::remove_all(path("drive_D"));
    fs::create_directories(path("drive_D"));
    for (const char* n : {"A", "B", "C"}) {
      make(std::string(n) + ".TXT", std::string("new") + n, 2020);
      // The sources date from 2020. Against 2019 the update rule copies A and C; against 2021 it
      // skips B.
      make(std::string("drive_D/") + n + ".TXT", std::string("old") + n, std::string(n) == "B" ? 2021 : 2019);
    }
    show("C:\\");
    mark({"A.TXT", "B.TXT", "C.TXT"});
    auto& u = new_user();
    u.text("D:").key(KEY_RET);
    for (auto& a : c.answers) a(u);
    run(cmd_copy);
    EXPECT_TRUE(u.done());
    EXPECT_FALSE(u.ran_dry());
    EXPECT_EQ(c.expect[0], content("drive_D/A.TXT"));
    EXPECT_EQ(c.expect[1], content("drive_D/B.TXT"));
    EXPECT_EQ(c.expect[2], content("drive_D/C.TXT"));
  }
  // The renamed copies are still there because the destination is cleared at the start of a pass,
  // not at its end. The R case therefore has to stay last in the table.
  EXPECT_EQ("newA", content("drive_D/A2.TXT"));
  EXPECT_EQ("newB", content("drive_D/B2.TXT"));
}

// R with a name that another file at the destination has (in any letter case) never replaces
// that file: the name is asked again.
TEST_F(FileCommandsTest, NewNameAtAClashThatIsTakenIsAskedAgain) {
  for (const char* cmd : {"copy", "move"}) {
    SCOPED_TRACE(cmd);
    fs::remove_all(path("drive_D"));
    fs::create_directories(path("drive_D"));
    write("A.TXT", "newA");
    write("drive_D/A.TXT", "oldA");
    write("drive_D/B.TXT", "oldB");
    show("C:\\");
    put_on("A.TXT");
    auto& u = new_user();
    u.text("D:").key(KEY_RET).key('R').key('Y');
    for (const char* typed : {"b.txt", "B.TXT", "A2.TXT"}) {
      for (int i = 0; i < 12; ++i) u.key(0x08);
      u.text(typed).key(KEY_RET);
    }
    run(std::string(cmd) == "copy" ? cmd_copy : cmd_move);
    EXPECT_TRUE(u.done());
    EXPECT_FALSE(u.ran_dry());
    EXPECT_EQ("oldB", content("drive_D/B.TXT"));
    EXPECT_EQ("oldA", content("drive_D/A.TXT"));
    EXPECT_EQ("newA", content("drive_D/A2.TXT"));
    // The notice has the message line to itself (nothing of the progress line after it).
    const std::string notice = "同名のファイルがあります";
    bool alone = false;
    for (const auto& sight : user().sights())
      for (const auto& row : sight.rows)
        if (row.rfind(notice, 0) == 0 && row.find_first_not_of(' ', notice.size()) == std::string::npos) alone = true;
    EXPECT_TRUE(alone);
  }
}

// The same in the directory copy: a new name that another file there already has is asked
// again, and the box shows both files' sizes and dates.
TEST_F(FileCommandsTest, NewNameAtAClashInADirectoryCopyThatIsTakenIsAskedAgain) {
  write("WORK/A.TXT", "newA");
  write("drive_D/WORK/A.TXT", "oldA");
  write("drive_D/WORK/B.TXT", "oldB");
  show("C:\\");
  put_on("WORK");
  auto& u = new_user();
  u.text("D:\\").key(KEY_RET).key('R').key('Y');
  for (const char* typed : {"b.txt", "B.TXT", "A2.TXT"}) {
    for (int i = 0; i < 12; ++i) u.key(0x08);
    u.text(typed).key(KEY_RET);
  }
  run(cmd_copy);
  EXPECT_TRUE(u.done());
  EXPECT_FALSE(u.ran_dry());
  EXPECT_EQ("oldB", content("drive_D/WORK/B.TXT"));
  EXPECT_EQ("oldA", content("drive_D/WORK/A.TXT"));
  EXPECT_EQ("newA", content("drive_D/WORK/A2.TXT"));
  EXPECT_TRUE(saw("同名のファイルがあります"));
  EXPECT_TRUE(saw("コピー元 4 "));
}

TEST_F(FileCommandsTest, AnswerOfOneCommandIsNotTakenIntoTheNext) {
  write("A.TXT", "new");
  write("drive_D/A.TXT", "old");
  show("C:\\");
  put_on("A.TXT");
  // O is stored as this command's answer; the Move below must not find it.
  user().text("D:").key(KEY_RET).key('O').key('Y');
  run(cmd_copy);
  EXPECT_EQ("new", content("drive_D/A.TXT"));
  // The Move asks again; N leaves both files.
  new_user().text("D:").key(KEY_RET).key('N').key('Y');
  run(cmd_move);
  EXPECT_TRUE(user().done());
  // Had the O been carried over, the Move would have overwritten the destination without asking
  // and A.TXT would be gone from here.
  EXPECT_TRUE(exists("A.TXT"));
}

TEST_F(FileCommandsTest, CopyIntoTheShownDirectoryAsksForANewNameWhateverThePath) {
  write("A.TXT", "a");
  make_dir("SUB");
  // BACK leads from SUB to its parent, so C:\SUB\BACK is the shown directory under another path.
  ASSERT_EQ(0, symlink("..", host("SUB/BACK").c_str()));
  show("C:\\");
  put_on("A.TXT");
  // Through a link back to the shown directory: no same-name box, the name is asked; the same
  // name in other letters beeps and is asked again.
  user().text("C:\\SUB\\BACK").key(KEY_RET);
  // "a.txt" differs from the source name only in case, so ask_new_name beeps and opens the box
  // again.
  for (int i = 0; i < 12; ++i) user().key(0x08);
  user().text("a.txt").key(KEY_RET);
  // The second box still holds the rejected "a.txt", which has to be erased before the next name
  // is typed.
  for (int i = 0; i < 12; ++i) user().key(0x08);
  user().text("COPY.TXT").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  // prepare_target goes straight to the rename answer when the destination is the source itself,
  // so the same-name box never opens.
  EXPECT_FALSE(saw("同名のファイルがあります"));
  EXPECT_TRUE(saw("新しい名前を入力してください"));
  EXPECT_EQ("a", content("COPY.TXT"));
  EXPECT_EQ("a", content("A.TXT"));
}

// The identity of the host file decides, not the spelling: another drive letter over the same
// tree, or a hard link of the same name at the destination.
TEST_F(FileCommandsTest, CopyOntoTheSameFileByAnotherPathAsksForANewName) {
  dos::DriveConfig c, d, e;
  c.letter = 'C';
  c.host_root = root_;
  d.letter = 'D';
  d.host_root = d_root_;
  e.letter = 'E';
  e.host_root = root_;  // a second letter over the C: tree
  ASSERT_EQ(dos::DOS_OK, dos::dos_install_drives({c, d, e}));
  write("A.TXT", "a");
  make_dir("OTHER");
  // A hard link shares the inode of A.TXT, so the file in OTHER is the source itself although its
  // directory differs.
  ASSERT_EQ(0, link(host("A.TXT").c_str(), host("OTHER/A.TXT").c_str()));
  for (const char* dest : {"E:\\", "C:\\OTHER"}) {
    SCOPED_TRACE(dest);
    show("C:\\");
    put_on("A.TXT");
    auto& u = new_user();
    u.text(dest).key(KEY_RET);
    for (int i = 0; i < 12; ++i) u.key(0x08);
    // ESC in the name box makes prepare_target return -1, which ends the command with nothing
    // copied.
    u.key(KEY_ESC);
    run(cmd_copy);
    EXPECT_TRUE(u.done());
    EXPECT_FALSE(saw("同名のファイルがあります"));
    EXPECT_TRUE(saw("新しい名前を入力してください"));
    EXPECT_EQ("a", content("A.TXT"));
  }
}

TEST_F(FileCommandsTest, EscBetweenFilesStopsTheCopy) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  write("drive_D/A.TXT", "old");
  show("C:\\");
  mark({"A.TXT", "B.TXT"});
  // ESC typed while the first file is handled is seen before the second.
  user().text("D:").key(KEY_RET).key('O').step([] {
    // Both keys are queued while the box waits for its confirmation. The box takes the Y, and the
    // ESC stays in the queue until the copy looks for one before the next file.
    console_testing::push_key('Y');
    console_testing::push_key(KEY_ESC);
  }).key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("ユーザーからの中止要求を検出しました"));
  // The ESC does not undo the file in progress: A.TXT is replaced, B.TXT is never started.
  EXPECT_EQ("a", content("drive_D/A.TXT"));
  EXPECT_FALSE(exists("drive_D/B.TXT"));
}

TEST_F(FileCommandsTest, FifoAmongMarkedFilesIsSkippedWithANotice) {
  write("A.TXT", "a");
  // Opening a FIFO for reading waits until a writer appears, so a copy that did not skip it would
  // hang here.
  ASSERT_EQ(0, mkfifo(host("PIPE").c_str(), 0644));
  write("Z.TXT", "z");
  show("C:\\");
  mark({"A.TXT", "PIPE", "Z.TXT"});
  // The second Enter closes the notice about PIPE. That file counts as skipped, so the walk still
  // reaches Z.TXT.
  user().text("D:").key(KEY_RET).key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("はコピーしません"));
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "Z.TXT"}), host_names("drive_D"));
}

TEST_F(FileCommandsTest, LongHostNameArrivesUnderItselfNotItsAlias) {
  write("zz long name.txt", "long");
  show("C:\\");
  // The panel lists the file under its 8.3 alias, and the cursor is placed by that alias.
  ASSERT_GE(index_of("ZZLONG~1.TXT"), 0);
  put_on("ZZLONG~1.TXT");
  user().text("D:\\").key(KEY_RET);
  run(cmd_copy);
  EXPECT_EQ(std::vector<std::string>{"zz long name.txt"}, host_names("drive_D"));
  // A clash is judged on that name: a file called ZZLONG~1.TXT at the destination is another
  // file, left alone.
  write("drive_D/ZZLONG~1.TXT", "other");
  // The clash answered with O is with "zz long name.txt", left there by the first copy, and not
  // with the file that bears the alias as its real name.
  new_user().text("D:\\").key(KEY_RET).key('O').key('Y');
  run(cmd_copy);
  EXPECT_EQ("other", content("drive_D/ZZLONG~1.TXT"));
}

TEST_F(FileCommandsTest, CopyErrorShowsItsMessageAndStops) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  write("drive_D/A.TXT", "old");
  // A read-only destination makes the overwrite fail even though O was chosen.
  chmod(path("drive_D/A.TXT").c_str(), 0444);
  show("C:\\");
  mark({"A.TXT", "B.TXT"});
  // O and Y answer the clash on A.TXT; the last Enter closes the error notice.
  user().text("D:").key(KEY_RET).key('O').key('Y').key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("ファイルアクセスエラー！"));
  EXPECT_TRUE(saw("コピーを中止しました"));
  // The failure ends the whole command, so B.TXT is not tried although nothing stands in its way.
  EXPECT_FALSE(exists("drive_D/B.TXT"));
  EXPECT_EQ("old", content("drive_D/A.TXT"));
}

TEST_F(FileCommandsTest, CopyOnTheParentEntryOrALabelBeeps) {
  make_dir("SUB");
  show("C:\\SUB");
  put_on("..");
  // The bell count runs on across commands, so only the increase says anything.
  int before = console_testing::bell_count();
  run(cmd_copy);
  EXPECT_GT(console_testing::bell_count(), before);
  // Besides the beep nothing may be shown, in particular no request for a destination.
  EXPECT_TRUE(user().sights().empty());
}

// The remote-drive policy of each command: with its @network switch at 0 a remote drive is
// refused before anything happens (copy and move test the destination, the others the shown
// directory).
TEST_F(FileCommandsTest, RemoteDrivePolicyRefusesEachCommand) {
  dos::DriveConfig c, d;
  c.letter = 'C';
  c.host_root = root_;
  d.letter = 'D';
  d.host_root = d_root_;
  d.remote = true;
  ASSERT_EQ(dos::DOS_OK, dos::dos_install_drives({c, d}));
  struct Case {
    const char* what;
    int16_t (*command)();
    int16_t NetworkPolicy::*keyword;
    const char* shown;
    bool types_destination;
  } cases[] = {
      {"copy", cmd_copy, &NetworkPolicy::copy, "C:\\", true},
      {"move", cmd_move, &NetworkPolicy::move, "C:\\", true},
      {"delete", cmd_delete, &NetworkPolicy::delete_, "D:\\", false},
      {"rename", cmd_rename, &NetworkPolicy::rename, "D:\\", false},
      {"mkdir", cmd_mkdir, &NetworkPolicy::mkdir, "D:\\", false},
      {"attr", cmd_attr, &NetworkPolicy::atrchg, "D:\\", false},
  };
  write("A.TXT", "a");
  write("drive_D/R.TXT", "r");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writable_settings().network = NetworkPolicy{};
    writable_settings().network.*k.keyword = 0;
    show(k.shown);
    put_on(std::string(k.shown) == "C:\\" ? "A.TXT" : "R.TXT");
    auto& u = new_user();
    if (k.types_destination) u.text("D:\\IN").key(KEY_RET);
    u.key(KEY_RET);  // the refusal's key
    run(k.command);
    EXPECT_TRUE(u.done());
    EXPECT_TRUE(saw("リモートドライブへのアクセスは禁止されています！"));
    EXPECT_EQ("a", content("A.TXT"));
    EXPECT_EQ("r", content("drive_D/R.TXT"));
    EXPECT_FALSE(exists("drive_D/IN"));
  }
  show("C:\\");
}

TEST_F(FileCommandsTest, DestinationThatCannotBeMadeEndsTheCommand) {
  struct Case {
    int16_t (*command)();
    const char* second_line;
  } cases[] = {{cmd_copy, "コピーを中止しました"}, {cmd_move, "移動を中止しました"}};
  write("A.TXT", "a");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.second_line);
    show("C:\\");
    put_on("A.TXT");
    // Five failures are more than the two levels of NEW\DIR need, which leaves room for repeated
    // attempts.
    dos::inject_host_error(dos::HostOp::MakeDir, EACCES, 5);
    new_user().text("D:\\NEW\\DIR").key(KEY_RET).key(KEY_RET);
    run(k.command);
    // Failures that were not used up would otherwise hit the next case.
    dos::clear_injected_errors();
    EXPECT_TRUE(user().done());
    EXPECT_TRUE(saw("ディレクトリの作成に失敗しました"));
    // The first line of the notice is the same for both commands; the second names the one that
    // was stopped.
    EXPECT_TRUE(saw(k.second_line));
    EXPECT_EQ("a", content("A.TXT"));
  }
}

// --- Directory copy -------------------------------------------------------------------------

TEST_F(FileCommandsTest, DirectoryCopyOfThreeLevelsWithFilesEverywhere) {
  write("WORK/TOP.TXT", "t");
  write("WORK/SRC/S.C", "s");
  write("WORK/SRC/long directory name/L.TXT", "l");
  write("WORK/SRC/LIB/DEEP.TXT", "d");
  // An empty directory shows that directories are created for their own sake and not only when a
  // file needs them.
  make_dir("WORK/EMPTY");
  make_dir("ELSEWHERE");
  write("ELSEWHERE/E.TXT", "e");
  // The link lies two levels down and points outside WORK, so following it would bring E.TXT into
  // the copy.
  ASSERT_EQ(0, symlink(host("ELSEWHERE").c_str(), host("WORK/SRC/LINK").c_str()));
  show("C:\\");
  put_on("WORK");
  user().text("D:\\SAVE").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_EQ("t", content("drive_D/SAVE/WORK/TOP.TXT"));
  EXPECT_EQ("s", content("drive_D/SAVE/WORK/SRC/S.C"));
  EXPECT_EQ("l", content("drive_D/SAVE/WORK/SRC/long directory name/L.TXT"));
  EXPECT_EQ("d", content("drive_D/SAVE/WORK/SRC/LIB/DEEP.TXT"));
  EXPECT_TRUE(fs::is_directory(path("drive_D/SAVE/WORK/EMPTY")));
  // The link is copied as the link, its target's files are not.
  EXPECT_TRUE(fs::is_symlink(path("drive_D/SAVE/WORK/SRC/LINK")));
  // The walk changes the current directory for every directory it copies, so the command has to
  // return to the shown one at the end.
  EXPECT_EQ("C:\\", cwd());
  EXPECT_EQ(1, fileops_state().transfer_progress_on);
}

TEST_F(FileCommandsTest, DirectoryCopyToARelativeDestinationAndOntoItself) {
  write("WORK/A/F.TXT", "f");
  show("C:\\WORK");
  put_on("A");
  // "C:NEW" has no backslash after the colon and is taken relative to the shown C:\WORK, which
  // makes it C:\WORK\NEW. It has to be made absolute before the walk starts changing directories.
  user().text("C:NEW").key(KEY_RET);
  run(cmd_copy);
  EXPECT_EQ("f", content("WORK/NEW/A/F.TXT"));
  EXPECT_GE(index_of("NEW"), 0);  // re-read: the destination lies in the shown directory

  put_on("A");
  // Here the destination is the directory that already holds A, so the copy would land on its own
  // source. The second Enter closes the refusal.
  new_user().text("C:\\WORK").key(KEY_RET).key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(saw("コピー先がコピー元と同じです"));
}

// Deep trees on host drives: 15 levels whose DOS path passes 127 bytes, and 300 levels whose
// host path passes what the host resolves at once, arrive whole.
TEST_F(FileCommandsTest, DirectoryCopyOfDeepTreesOnHostDrives) {
  struct Case {
    const char* what;
    int levels;
    const char* level_name;
  };
  const Case cases[] = {
      {"15 levels, a DOS path over 127 bytes", 15, "LEVELDIR"},
      {"300 levels, a host path over 4096 bytes", 300, "a-long-level-directory-name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(host("DEEP"));
    fs::remove_all(path("drive_D/OUT"));
    make_dir("DEEP");
    int fd = open(host("DEEP").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < c.levels; ++i) {
      const std::string name = c.level_name + std::to_string(i);
      ASSERT_EQ(0, mkdirat(fd, name.c_str(), 0755));
      int f = openat(fd, "F.TXT", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(f, 0);
      ASSERT_EQ(static_cast<ssize_t>(name.size()), ::write(f, name.data(), name.size()));
      close(f);
      int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      ASSERT_GE(next, 0);
      fd = next;
    }
    close(fd);
    show("C:\\");
    put_on("DEEP");
    new_user().text("D:\\OUT").key(KEY_RET);
    run(cmd_copy);
    EXPECT_TRUE(user().done());
    EXPECT_FALSE(saw("ディレクトリコピーを中止しました"));
    // Walked down the copy by descriptors: every level with its file.
    int dir = open(path("drive_D/OUT/DEEP").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    int found = 0;
    for (int i = 0; i < c.levels && dir >= 0; ++i, ++found) {
      const std::string name = c.level_name + std::to_string(i);
      char buf[64] = {};
      int f = openat(dir, "F.TXT", O_RDONLY);
      ASSERT_GE(f, 0) << "level " << i;
      ASSERT_EQ(static_cast<ssize_t>(name.size()), ::read(f, buf, sizeof buf));
      close(f);
      EXPECT_EQ(name, buf);
      int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      close(dir);
      dir = next;
    }
    if (dir >= 0) close(dir);
    EXPECT_EQ(c.levels, found);
    EXPECT_EQ("C:\\", cwd());
  }
  fs::remove_all(host("DEEP"));
}

// A link to a directory is copied as the link: under the cursor, and anywhere in the tree.
TEST_F(FileCommandsTest, DirectoryCopyCopiesLinksAsLinks) {
  write("TARGET/T.TXT", "t");
  write("TARGET/SUB/U.TXT", "u");
  ASSERT_EQ(0, symlink("TARGET", host("LNK").c_str()));
  show("C:\\");
  put_on("LNK");
  user().text("D:\\OUT").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(fs::is_symlink(path("drive_D/OUT/LNK")));
  EXPECT_EQ("TARGET", fs::read_symlink(path("drive_D/OUT/LNK")).string());
  EXPECT_FALSE(exists("drive_D/OUT/T.TXT"));
}

// Copied again into a copy that is already there: each name met there, also in other letters,
// goes through the same-name box, once for the command.
TEST_F(FileCommandsTest, DirectoryCopyIntoAnExistingCopyAsksForEachSameName) {
  struct Case {
    char answer;
    std::string a, b;  // the contents of D:\OUT\WORK\a.txt and SUB\B.TXT afterwards
  };
  const Case cases[] = {{'O', "newA", "newB"}, {'N', "oldA", "oldB"}, {'U', "newA", "oldB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fs::remove_all(path("drive_D/OUT"));
    make("WORK/A.TXT", "newA", 2020);
    make("WORK/SUB/B.TXT", "newB", 2020);
    make("drive_D/OUT/WORK/a.txt", "oldA", 2019);
    make("drive_D/OUT/WORK/SUB/B.TXT", "oldB", 2021);
    show("C:\\");
    put_on("WORK");
    new_user().text("D:\\OUT").key(KEY_RET).key(c.answer).key('Y');
    run(cmd_copy);
    EXPECT_TRUE(user().done());
    EXPECT_FALSE(user().ran_dry());
    EXPECT_EQ(c.a, content("drive_D/OUT/WORK/a.txt"));
    EXPECT_EQ(c.b, content("drive_D/OUT/WORK/SUB/B.TXT"));
    EXPECT_EQ((std::vector<std::string>{"SUB", "a.txt"}), host_names("drive_D/OUT/WORK"));
  }
}

// Into a disk image, whose paths the tree must fit: a tree whose copy would not fit is refused
// before anything is made there.
TEST_F(FileCommandsTest, DirectoryCopyIntoAnImageRefusesATooDeepTreeBeforeAnything) {
  const std::string img = root_ + "-D.img";
  if (std::system(("mkfs.fat -C -n QVTEST --invariant " + img + " 1440 >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "needs mkfs.fat";
  map_image_as_d(img);
  std::string rel = "DEEP";
  for (int i = 0; i < 15; ++i) rel += "/LEVELDIR";
  write(rel + "/F.TXT", "f");
  write("FLAT/F.TXT", "f");
  show("C:\\");
  put_on("DEEP");
  user().text("D:\\OUT").key(KEY_RET).key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("ディレクトリコピーを中止しました"));
  dos::EntryInfo ei;
  EXPECT_NE(dos::DOS_OK, dos::dos_entry_info("D:\\OUT", ei));
  // A tree that fits goes there.
  put_on("FLAT");
  new_user().text("D:\\OUT").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_EQ(dos::DOS_OK, dos::dos_entry_info("D:\\OUT\\FLAT\\F.TXT", ei));
  map_drives();
  std::remove(img.c_str());
}

// A disk image holds no symbolic links: a link among the files copied there is passed over with
// a notice, and the files beside it arrive (the copy used to stop at the link).
TEST_F(FileCommandsTest, ALinkCopiedIntoAnImageIsPassedOverWithANotice) {
  const std::string img = root_ + "-D.img";
  if (std::system(("mkfs.fat -C -n QVTEST --invariant " + img + " 1440 >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "needs mkfs.fat";
  map_image_as_d(img);
  write("L1/A.TXT", "a");
  write("L1/X.TXT", "x");
  ASSERT_EQ(0, ::symlink("/etc/hostname", path("L1/PW.LNK").c_str()));
  // The directory copy.
  show("C:\\");
  put_on("L1");
  user().text("D:\\").key(KEY_RET).key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(saw("[ PW.LNK       ] はコピーしません"));
  EXPECT_FALSE(saw("コピーを中止しました"));
  dos::EntryInfo ei;
  EXPECT_EQ(dos::DOS_OK, dos::dos_entry_info("D:\\L1\\A.TXT", ei));
  EXPECT_EQ(dos::DOS_OK, dos::dos_entry_info("D:\\L1\\X.TXT", ei));
  EXPECT_NE(dos::DOS_OK, dos::dos_entry_info("D:\\L1\\PW.LNK", ei));
  // The marked files of the directory.
  show("C:\\L1");
  mark({"A.TXT", "PW.LNK", "X.TXT"});
  new_user().text("D:\\M").key(KEY_RET).key(KEY_RET).key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(saw("[ PW.LNK       ] はコピーしません"));
  EXPECT_FALSE(saw("コピーを中止しました"));
  EXPECT_EQ(dos::DOS_OK, dos::dos_entry_info("D:\\M\\A.TXT", ei));
  EXPECT_EQ(dos::DOS_OK, dos::dos_entry_info("D:\\M\\X.TXT", ei));
  map_drives();
  std::remove(img.c_str());
}

// Marked files into a disk image arrive whole or not at all: each is written without a name and
// named when complete, a replaced file is replaced in its slot, the attribute byte goes with the
// copy, and a file whose write fails leaves nothing behind (no temporary name, no lost clusters).
TEST_F(FileCommandsTest, MarkedCopyIntoAnImageArrivesWholeOrNotAtAll) {
  const std::string img = root_ + "-D.img";
  if (std::system(("mkfs.fat -C -n QVTEST --invariant " + img + " 1440 >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "needs mkfs.fat";
  write("B.TXT", "old b");
  ASSERT_EQ(0, std::system(("mcopy -i " + img + " " + path("B.TXT") + " ::/B.TXT").c_str()));
  map_image_as_d(img);
  write("A.TXT", std::string(5000, 'a'));
  write("B.TXT", "new b");
  write("C.TXT", "c");
  write("E.TXT", std::string(3000, 'e'));
  ASSERT_EQ(0, ::setxattr(path("C.TXT").c_str(), "user.DOSATTRIB", "0x22", 4, 0));
  ASSERT_EQ(0, ::chmod(path("C.TXT").c_str(), 0444));
  show("C:\\");
  mark({"A.TXT", "B.TXT", "C.TXT"});
  user().text("D:\\").key(KEY_RET).key('O').key('Y');
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_FALSE(saw("コピーを中止しました"));
  dos::DiskFigures before;
  ASSERT_EQ(dos::DOS_OK, dos::dos_disk_free(4, before));
  // The write of E.TXT fails: the copy stops with the notice and nothing of it is on the image.
  unmark_all();
  mark({"E.TXT"});
  dos::inject_host_error(dos::HostOp::Write, EIO, 1000);
  new_user().text("D:\\").key(KEY_RET).key('A').key(KEY_RET);
  run(cmd_copy);
  dos::clear_injected_errors();
  EXPECT_TRUE(saw("コピーを中止しました"));
  dos::DiskFigures after;
  ASSERT_EQ(dos::DOS_OK, dos::dos_disk_free(4, after));
  EXPECT_EQ(before.free_bytes(), after.free_bytes());
  map_drives();

  EXPECT_EQ(0, std::system(("fsck.fat -n " + img + " >/dev/null 2>&1").c_str()));
  std::string listed = shell_out("mdir -a -b -i " + img + " ::/");
  std::vector<std::string> names;
  for (size_t at = 0, nl; (nl = listed.find('\n', at)) != std::string::npos; at = nl + 1)
    names.push_back(listed.substr(at, nl - at));
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"::/A.TXT", "::/B.TXT", "::/C.TXT"}), names) << listed;
  EXPECT_EQ(std::string(5000, 'a'), shell_out("mtype -i " + img + " ::/A.TXT"));
  EXPECT_EQ("new b", shell_out("mtype -i " + img + " ::/B.TXT"));
  const std::string attrs = shell_out("mattrib -i " + img + " ::/C.TXT");
  EXPECT_NE(std::string::npos, attrs.find('R')) << attrs;
  EXPECT_NE(std::string::npos, attrs.find('H')) << attrs;
  std::remove(img.c_str());
}

namespace {
std::string kill_test_data(int i) { return std::string(static_cast<size_t>(100 + i * 211), static_cast<char>('a' + i % 26)); }
}  // namespace

// A marked copy into an image names its files together (their FAT and directory changes held
// in memory), yet a process killed at any moment leaves a volume that fsck.fat finds clean, the
// old files as they were and each new file whole or missing; what was named before a box (here
// the same-name box of a replace) is in the image whatever comes after it.
TEST_F(FileCommandsTest, MarkedCopyIntoAnImageKilledAnywhereLeavesACleanVolume) {
  const std::string img = root_ + "-K.img";
  // The image's old files come from outside the C: tree.
  const std::string old_dir = root_ + "-K";
  fs::create_directories(old_dir);
  std::ofstream(old_dir + "/OLD.TXT") << "old file";
  std::ofstream(old_dir + "/B.TXT") << "old b";
  const std::string fresh = "rm -f " + img + " && mkfs.fat -C -n QVTEST --invariant " + img + " 1440 >/dev/null 2>&1 && mcopy -i " +
                            img + " " + old_dir + "/OLD.TXT " + old_dir + "/B.TXT ::/";
  if (std::system(fresh.c_str()) != 0) GTEST_SKIP() << "needs mkfs.fat and mtools";
  write("B.TXT", "new b");
  std::vector<std::string> marked{"B.TXT"};
  for (char group : {'A', 'C'}) {
    for (int i = 0; i < 12; ++i) {
      const std::string name = std::string(1, group) + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10) + ".TXT";
      write(name, kill_test_data(i + (group == 'C' ? 12 : 0)));
      marked.push_back(name);
    }
  }
  struct Case {
    const char* killed_at;  // the source whose open ends the process (null: none)
    bool named_before_box;  // the A files and the replaced B.TXT are in the image
  };
  for (const Case& c : {Case{"A00.TXT", false}, Case{"A05.TXT", false}, Case{"C00.TXT", true}, Case{"C07.TXT", true},
                        Case{nullptr, true}}) {
    SCOPED_TRACE(c.killed_at ? c.killed_at : "to the end");
    ASSERT_EQ(0, std::system(fresh.c_str()));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      map_image_as_d(img);
      show("C:\\");
      mark(marked);
      if (c.killed_at) {
        dos::host_fs().before_open([at = std::string(c.killed_at)](const std::string& name) {
          if (name.find(at) != std::string::npos) raise(SIGKILL);
        });
      }
      user().text("D:\\").key(KEY_RET).key('O').key('Y');
      run(cmd_copy);
      _exit(user().done() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    if (c.killed_at) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(0, std::system(("fsck.fat -n " + img + " >/dev/null 2>&1").c_str())) << shell_out("fsck.fat -n " + img);
    EXPECT_EQ("old file", shell_out("mtype -i " + img + " ::/OLD.TXT"));
    const std::string b = shell_out("mtype -i " + img + " ::/B.TXT");
    EXPECT_EQ(c.named_before_box ? "new b" : "old b", b);
    const std::string listed = shell_out("mdir -b -i " + img + " ::/");
    for (size_t k = 1; k < marked.size(); ++k) {
      const std::string& name = marked[k];
      const bool there = listed.find("::/" + name + "\n") != std::string::npos;
      if ((c.named_before_box && name[0] == 'A') || !c.killed_at) {
        EXPECT_TRUE(there) << name;
      }
      if (there) {
        EXPECT_EQ(kill_test_data(static_cast<int>(k - 1)), shell_out("mtype -i " + img + " ::/" + name)) << name;
      }
    }
  }
  std::remove(img.c_str());
  fs::remove_all(old_dir);
}

// The held changes of a marked copy into an image are written before the notice of ESC or of a
// full image, and at the end of the command: a program reading the image file then, with the
// drive still open, sees every file that was copied, on a volume fsck.fat finds clean.
TEST_F(FileCommandsTest, HeldCopyIntoAnImageIsWrittenAtEscAFullImageAndTheEnd) {
  const std::string img = root_ + "-H.img";
  for (const char* how : {"esc", "full", "end"}) {
    SCOPED_TRACE(how);
    const bool full = std::string(how) == "full", esc = std::string(how) == "esc";
    // A 160 KB floppy takes the first files of 30 KB, not all of them.
    if (std::system(("rm -f " + img + " && mkfs.fat -C -n QVTEST --invariant " + img + (full ? " 160" : " 1440") +
                     " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "needs mkfs.fat";
    std::vector<std::string> marked;
    for (int i = 0; i < 8; ++i) {
      const std::string name = "F" + std::to_string(i) + ".TXT";
      write(name, std::string(full ? 30000 : 500, static_cast<char>('a' + i)));
      marked.push_back(name);
    }
    map_image_as_d(img);
    show("C:\\");
    mark(marked);
    if (esc) {
      dos::host_fs().before_open([](const std::string& name) {
        if (name.find("F3.TXT") != std::string::npos) console_testing::push_key(KEY_ESC);
      });
    }
    // The image is read while the notice is shown, or after the command with the drive open.
    std::string listed;
    int fsck_status = -1;
    auto read_image = [&] {
      fsck_status = std::system(("fsck.fat -n " + img + " >/dev/null 2>&1").c_str());
      listed = shell_out("fsck.fat -n -l " + img);
    };
    new_user().text("D:\\").key(KEY_RET);
    if (esc || full) {
      user().step([&] {
        read_image();
        console_testing::push_key(KEY_RET);
      });
    }
    run(cmd_copy);
    dos::host_fs().before_open(nullptr);
    EXPECT_TRUE(user().done());
    EXPECT_EQ(esc, saw("ユーザーからの中止要求を検出しました"));
    EXPECT_EQ(full, saw(copy_error_text(COPY_DISK_FULL)));
    if (!esc && !full) read_image();
    EXPECT_EQ(0, fsck_status) << shell_out("fsck.fat -n " + img);
    int there = 0;
    for (const std::string& name : marked) {
      if (listed.find("/" + name) == std::string::npos) continue;
      ++there;
      EXPECT_EQ(std::string(full ? 30000 : 500, name[1] - '0' + 'a'), shell_out("mtype -i " + img + " ::/" + name)) << name;
    }
    if (full) {
      EXPECT_GT(there, 0) << listed;
      EXPECT_LT(there, 8) << listed;
    } else {
      EXPECT_EQ(esc ? 4 : 8, there) << listed;
    }
    map_drives();
    unmark_all();
    for (const std::string& name : marked) std::remove(path(name).c_str());
  }
  std::remove(img.c_str());
}

// Out of an image the copy keeps the file's stored attribute bits too: a hidden and system
// file of the image is hidden and system on the host (the bits used to stay behind).
TEST_F(FileCommandsTest, CopyOutOfAnImageKeepsHiddenAndSystem) {
  const std::string img = root_ + "-D.img";
  write("H.TXT", "h");
  if (std::system(("mkfs.fat -C -n QVTEST --invariant " + img + " 1440 >/dev/null 2>&1 && mcopy -i " + img + " " +
                   path("H.TXT") + " ::/H.TXT && mattrib -i " + img + " +h +s ::/H.TXT").c_str()) != 0)
    GTEST_SKIP() << "needs mtools";
  std::remove(path("H.TXT").c_str());
  map_image_as_d(img);
  show("D:\\");
  put_on("H.TXT");
  user().text("C:\\").key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_EQ("h", content("H.TXT"));
  uint8_t attr = 0;
  ASSERT_EQ(dos::DOS_OK, dos::dos_get_attributes("C:\\H.TXT", attr));
  EXPECT_EQ(dos::DOS_ATTR_HIDDEN | dos::DOS_ATTR_SYSTEM,
            attr & (dos::DOS_ATTR_HIDDEN | dos::DOS_ATTR_SYSTEM));
  map_drives();
  std::remove(img.c_str());
}

// A write-protected image (on a read-only mount, which even the administrator cannot write):
// the copy meets the critical-error box, and after Abort the notice; the image is as it was.
TEST_F(FileCommandsTest, CopyIntoAWriteProtectedImageAsksAndStops) {
  const std::string ro = root_ + "-ro";
  const std::string img = ro + "/fd.img";
  if (std::system(("mkdir -p " + ro + " && mount -t tmpfs -o size=4m tmpfs " + ro + " && mkfs.fat -C -n QVTEST --invariant " +
                   img + " 1440 >/dev/null 2>&1 && mount -o remount,ro " + ro).c_str()) != 0) {
    std::system(("umount " + ro + " 2>/dev/null").c_str());
    GTEST_SKIP() << "needs mount and mkfs.fat";
  }
  map_image_as_d(img);
  write("A.TXT", "a");
  write("B.TXT", "b");
  show("C:\\");
  mark({"A.TXT", "B.TXT"});
  const auto before = dos::set_critical_error_handler(&critical_error_handler);
  user().text("D:\\").key(KEY_RET).key('A').key(KEY_RET);
  run(cmd_copy);
  dos::set_critical_error_handler(before);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("書き込み禁止のディスクに書き込もうとしました"));
  EXPECT_TRUE(saw("ファイルアクセスエラー"));
  EXPECT_TRUE(saw("コピーを中止しました"));
  dos::EntryInfo ei;
  EXPECT_NE(dos::DOS_OK, dos::dos_entry_info("D:\\A.TXT", ei));
  map_drives();
  EXPECT_EQ(0, std::system(("fsck.fat -n " + img + " >/dev/null 2>&1").c_str()));
  std::system(("umount " + ro).c_str());
}

// The removal of a tree inside a disk image polls ESC before every entry: ESC typed with the
// last answer stops it at once, and the tree stays.
TEST_F(FileCommandsTest, EscStopsTheRemovalOfATreeInAnImage) {
  const std::string img = root_ + "-D.img";
  if (std::system(("mkfs.fat -C -n QVTEST --invariant " + img + " 1440 >/dev/null 2>&1 && mmd -i " + img +
                   " ::/TOP ::/TOP/SUB && echo x > " + root_ + "-F.TXT && mcopy -i " + img + " " + root_ +
                   "-F.TXT ::/TOP/A.TXT && mcopy -i " + img + " " + root_ + "-F.TXT ::/TOP/SUB/B.TXT")
                      .c_str()) != 0)
    GTEST_SKIP() << "needs mkfs.fat and mtools";
  map_image_as_d(img);
  show("D:\\");
  put_on("TOP");
  user().step([] {
    console_testing::push_key('Y');
    console_testing::push_key(KEY_ESC);
  }).key(KEY_RET);
  run(cmd_delete);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("ユーザーからの中止要求を検出しました"));
  dos::EntryInfo ei;
  EXPECT_EQ(dos::DOS_OK, dos::dos_entry_info("D:\\TOP\\A.TXT", ei));
  EXPECT_EQ(dos::DOS_OK, dos::dos_entry_info("D:\\TOP\\SUB\\B.TXT", ei));
  map_drives();
  std::remove(img.c_str());
  std::remove((root_ + "-F.TXT").c_str());
}

// --- Move -------------------------------------------------------------------------------------

TEST_F(FileCommandsTest, MoveOnOneFileSystemRenamesAndKeepsTheFile) {
  write("A.TXT", "a");
  ino_t before = inode("A.TXT");
  show("C:\\");
  put_on("A.TXT");
  user().text("D:\\IN").key(KEY_RET);
  run(cmd_move);
  EXPECT_FALSE(exists("A.TXT"));
  // The same inode proves that the file was renamed into place; a copy followed by a delete would
  // have produced a new one.
  EXPECT_EQ(before, inode("drive_D/IN/A.TXT"));
  EXPECT_EQ(-1, index_of("A.TXT"));
}

TEST_F(FileCommandsTest, MoveWhoseSecondFileFailsStopsThere) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  write("C.TXT", "c");
  write("drive_D/B.TXT", "old");
  chmod(path("drive_D/B.TXT").c_str(), 0444);
  show("C:\\");
  mark({"A.TXT", "B.TXT", "C.TXT"});
  // A.TXT meets no clash, so O and Y answer the one on B.TXT. The last Enter closes the error
  // notice.
  user().text("D:").key(KEY_RET).key('O').key('Y').key(KEY_RET);
  run(cmd_move);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("ファイルアクセスエラー！"));
  EXPECT_FALSE(exists("A.TXT"));
  EXPECT_EQ("a", content("drive_D/A.TXT"));
  // The source of a failed move must survive. A.TXT stays moved, and C.TXT is not touched.
  EXPECT_EQ("b", content("B.TXT"));
  EXPECT_EQ("old", content("drive_D/B.TXT"));
  EXPECT_EQ("c", content("C.TXT"));
  EXPECT_FALSE(exists("drive_D/C.TXT"));
  EXPECT_EQ(0, file_table().marked_count);  // re-read
}

TEST_F(FileCommandsTest, MoveOfADirectoryBeeps) {
  make_dir("SUB");
  show("C:\\");
  put_on("SUB");
  // Move has no directory form as Copy and Delete do, so no keys are scripted and a beep is the
  // only reaction expected.
  int before = console_testing::bell_count();
  run(cmd_move);
  EXPECT_GT(console_testing::bell_count(), before);
  EXPECT_TRUE(exists("SUB"));
}

// --- Delete -----------------------------------------------------------------------------------

TEST_F(FileCommandsTest, DeleteRemovesA40LevelTreeWithProtectedFilesButNotWhatALinkReaches) {
  std::string rel = "TOP";
  // Forty levels, L0 to L39, give a path of 3 + 10 * 3 + 30 * 4 = 153 characters, deeper than a
  // DOS path can name. This exercises the step-by-step descent of empty_current_dir.
  for (int i = 0; i < 40; ++i) {
    rel += "/L" + std::to_string(i);
    make_dir(rel);
    write(rel + "/F.TXT", "x");
  }
  write("TOP/RO.TXT", "r");
  chmod(host("TOP/RO.TXT").c_str(), 0444);
  write("TOP/L0/HS.SYS", "h");
  // 0x07 sets read-only, hidden and system together.
  ASSERT_EQ(dos::DOS_OK, dos::dos_set_attributes("C:\\TOP\\L0\\HS.SYS", 0x07));
  // A link inside the tree to a directory full of files elsewhere.
  make_dir("KEEP");
  for (int i = 0; i < 5; ++i) write("KEEP/K" + std::to_string(i) + ".TXT", "k");
  ASSERT_EQ(0, symlink(host("KEEP").c_str(), host("TOP/L0/L1/TOKEEP").c_str()));
  show("C:\\");
  put_on("TOP");
  // One Y covers the whole tree: the removal does not ask about the protected files inside it.
  user().key('Y');
  run(cmd_delete);
  EXPECT_TRUE(user().done());
  EXPECT_FALSE(exists("TOP"));
  // All five files behind TOKEEP are still there, so the link was removed without being entered.
  EXPECT_EQ(5u, host_names("KEEP").size());
  EXPECT_EQ(-1, index_of("TOP"));
  EXPECT_EQ("C:\\", cwd());
  EXPECT_FALSE(saw("ディレクトリの削除に失敗しました"));
}

TEST_F(FileCommandsTest, DeleteOfALinkToADirectoryRemovesTheLinkOnly) {
  make_dir("KEEP");
  write("KEEP/K.TXT", "k");
  ASSERT_EQ(0, symlink("KEEP", host("LINK").c_str()));
  show("C:\\");
  put_on("LINK");
  user().key('Y');
  run(cmd_delete);
  EXPECT_FALSE(exists("LINK"));
  // Entering LINK as a directory would have deleted this file.
  EXPECT_EQ("k", content("KEEP/K.TXT"));
}

// The whole tree is looked at before anything goes: a file system mounted anywhere inside
// refuses the removal, names the mount point, and every file is still there, also those listed
// before it.
TEST_F(FileCommandsTest, TreeWithAMountPointInsideIsRefusedWhole) {
  for (int i = 0; i < 12; ++i) write("TOP/A" + std::to_string(i) + ".TXT", "a");
  write("TOP/SUB/B.TXT", "b");
  make_dir("TOP/SUB/MNT");
  write("TOP/ZZZ/Z.TXT", "z");
  if (geteuid() != 0 || mount("tmpfs", host("TOP/SUB/MNT").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "needs root to mount a tmpfs";
  struct Unmount {
    std::string p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{host("TOP/SUB/MNT")};
  write("TOP/SUB/MNT/INSIDE.TXT", "i");
  show("C:\\");
  put_on("TOP");
  user().key('Y').key(KEY_RET);
  run(cmd_delete);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("マウントポイントがあるため削除できません"));
  EXPECT_TRUE(saw("[ TOP\\SUB\\MNT ]"));
  EXPECT_EQ("i", content("TOP/SUB/MNT/INSIDE.TXT"));
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(exists("TOP/A" + std::to_string(i) + ".TXT")) << i;
  EXPECT_EQ("b", content("TOP/SUB/B.TXT"));
  EXPECT_EQ("z", content("TOP/ZZZ/Z.TXT"));
}

// Another process swaps directories of the tree for a link to a directory outside it and back
// (rename with RENAME_EXCHANGE, in a loop) while the tree is removed: whatever moment the swap
// meets, the link is never followed and nothing outside the tree goes.
// A directory inside that cannot be read is found by the same look: the removal is refused,
// names it, and nothing goes.
TEST_F(FileCommandsTest, TreeWithAnUnreadableDirectoryInsideIsRefusedWhole) {
  for (int i = 0; i < 12; ++i) write("TOP/A" + std::to_string(i) + ".TXT", "a");
  write("TOP/SUB/B.TXT", "b");
  show("C:\\");
  put_on("TOP");
  dos::inject_host_error(dos::HostOp::Open, EACCES, 1, "SUB");
  user().key('Y').key(KEY_RET);
  run(cmd_delete);
  dos::clear_injected_errors();
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("ディレクトリの削除に失敗しました"));
  EXPECT_TRUE(saw("[ TOP\\SUB ] を読めません"));
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(exists("TOP/A" + std::to_string(i) + ".TXT")) << i;
  EXPECT_EQ("b", content("TOP/SUB/B.TXT"));
}

// Another process that swaps each directory of a tree for a link to a directory elsewhere and
// back (rename with RENAME_EXCHANGE), one after the other, over and over, until it is stopped.
// A link the command took away is put back (the directory swapped out returned to the tree
// first), so that the swapping goes on to the end.
class LinkSwapper {
 public:
  // `pairs`: a directory of the tree, its link (both host paths), alternately. With `hold_ms`
  // each sweep over all of them is held that long before the next (the tree stays swapped,
  // then unswapped, for a while).
  LinkSwapper(std::vector<std::string> pairs, std::string outside, int hold_ms = 0) {
    pid_ = fork();
    if (pid_ != 0) return;
    for (;;) {
      if (hold_ms > 0) usleep(static_cast<useconds_t>(hold_ms) * 1000);
      for (size_t k = 0; k < pairs.size(); k += 2) {
        const char* in_tree = pairs[k].c_str();
        const char* spare = pairs[k + 1].c_str();
        if (syscall(SYS_renameat2, AT_FDCWD, in_tree, AT_FDCWD, spare, RENAME_EXCHANGE) != 0 && errno == ENOENT) {
          rename(spare, in_tree);
          symlink(outside.c_str(), spare);
        }
      }
    }
  }
  ~LinkSwapper() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST_F(FileCommandsTest, TreeRemovalRacedWithSwappedLinksNeverDeletesOutside) {
  constexpr int DIRS = 300, OUTSIDE = 20, ROUNDS = 5;
  for (int i = 0; i < OUTSIDE; ++i) write("OUTSIDE/K" + std::to_string(i) + ".TXT", "k");
  const std::string outside = host("OUTSIDE");
  // Each round meets the swaps at other moments.
  for (int round = 0; round < ROUNDS && host_names("OUTSIDE").size() == OUTSIDE; ++round) {
    std::vector<std::string> pairs = race_tree(DIRS, outside);
    show("C:\\");
    put_on("RACE");
    LinkSwapper swapper(std::move(pairs), outside);
    ASSERT_TRUE(swapper.started());
    // Every look at an entry of the tree takes a moment, as on a slow disk: the swaps meet the
    // removal between its look at an entry and what it does with it.
    dos::inject_host_delay(dos::HostOp::Stat, 1, 1 << 20, "/RACE/D");
    new_user().key('Y').key(KEY_RET);
    run(cmd_delete);
    dos::clear_injected_errors();
    swapper.stop();
    EXPECT_EQ(static_cast<size_t>(OUTSIDE), host_names("OUTSIDE").size()) << "round " << round;
  }
}

// The same swaps while the tree is copied: whatever moment they meet, the copy holds links
// where the tree held links, and never a file of the directory they lead to.
TEST_F(FileCommandsTest, DirectoryCopyRacedWithSwappedLinksNeverCopiesWhatTheyReach) {
  constexpr int DIRS = 300, ROUNDS = 3;
  write("OUTSIDE/SECRET.TXT", "s");
  const std::string outside = host("OUTSIDE");
  auto secrets_copied = [&] {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path("drive_D/OUT"), ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      n += it->path().filename() == "SECRET.TXT" ? 1 : 0;
    return n;
  };
  for (int round = 0; round < ROUNDS && secrets_copied() == 0; ++round) {
    fs::remove_all(path("drive_D/OUT"));
    std::vector<std::string> pairs = race_tree(DIRS, outside);
    show("C:\\");
    put_on("RACE");
    LinkSwapper swapper(std::move(pairs), outside, 20);
    ASSERT_TRUE(swapper.started());
    // Notices a swap may give (a directory that turned into a link on the way) are answered.
    new_user().text("D:\\OUT").key(KEY_RET).key(KEY_RET).key(KEY_RET);
    run(cmd_copy);
    swapper.stop();
    EXPECT_EQ(0, secrets_copied()) << "round " << round;
  }
}

// Another process changes the directory of the marked files while they are copied, as fast as
// it can: it swaps the directory itself with another one holding the same names (rename with
// RENAME_EXCHANGE), or replaces one of its files (a new file renamed over it). The files come
// from the directory the user marked them in, whatever its path leads to meanwhile (found
// swapped at the first file, the copy stops there with the access notice). A file
// replaced under its name is copied whole as it was or as it became; when the replace falls
// between the copy's look at the file and its open, the copy stops there with the access notice
// (what was opened is not what was looked at), the files before it copied.
TEST_F(FileCommandsTest, MarkedCopyRacedWithItsDirectoryChangedCopiesOnlyWhatWasMarked) {
  constexpr int FILES = 100, REPLACED = 50;
  auto name_of = [](int i) { return format_text("F%03d.TXT", i); };
  // The swaps meet the copy at other moments in each of three rounds.
  for (const bool swap_dir : {true, true, true, false}) {
    SCOPED_TRACE(swap_dir ? "the directory swapped" : "a file replaced");
    fs::remove_all(host("SRC"));
    fs::remove_all(host("DECOY"));
    fs::remove_all(path("drive_D/OUT"));
    std::vector<std::string> marked;
    for (int i = 0; i < FILES; ++i) {
      write("SRC/" + name_of(i), "seen " + name_of(i));
      write("DECOY/" + name_of(i), "decoy " + name_of(i));
      marked.push_back(name_of(i));
    }
    show("C:\\SRC");
    mark(marked);
    const std::string src = host("SRC"), decoy = host("DECOY");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string tmp = src + "/new.tmp", replaced = src + "/" + name_of(REPLACED);
      for (unsigned n = 0;; ++n) {
        if (swap_dir) {
          // Each way held a few files' time, so that files are looked at and opened in the
          // directory put at the path.
          syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
          usleep(3000);
        } else {
          std::ofstream(tmp) << "new " << n;
          rename(tmp.c_str(), replaced.c_str());
        }
      }
    }
    // Each open of a file takes a moment, as on a slow disk: the changes meet the copy between
    // its files and between its look at a file and the open.
    dos::inject_host_delay(dos::HostOp::Open, 1, 1 << 20, "F0");
    new_user().text("D:\\OUT").key(KEY_RET).key(KEY_RET);
    run(cmd_copy);
    dos::clear_injected_errors();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Swapped before the first file, the directory shown is not at its path: nothing is copied.
    const bool stopped = saw("コピーを中止しました");
    for (int i = 0; i < FILES; ++i) {
      const bool there = exists("drive_D/OUT/" + name_of(i));
      EXPECT_TRUE(there || (stopped && (swap_dir || i >= REPLACED))) << name_of(i);
      if (!there) continue;
      const std::string copied = content("drive_D/OUT/" + name_of(i));
      if (!swap_dir && i == REPLACED) {
        EXPECT_TRUE(copied == "seen " + name_of(i) || copied.rfind("new ", 0) == 0) << copied;
      } else {
        EXPECT_EQ("seen " + name_of(i), copied);
      }
    }
    // The directory is back at its path for the next case.
    if (content("SRC/F000.TXT").rfind("decoy", 0) == 0)
      syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
  }
}

// A tree deeper than any path the host resolves at once (some 5,000 bytes of host path, 300
// levels) goes whole.
TEST_F(FileCommandsTest, TreeRemovalOfATreeDeeperThanAHostPath) {
  make_dir("DEEP");
  int fd = open(host("DEEP").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 300; ++i) {
    const std::string name = "level-directory-" + std::to_string(i);
    ASSERT_EQ(0, mkdirat(fd, name.c_str(), 0755));
    int f = openat(fd, "F.TXT", O_WRONLY | O_CREAT, 0444);
    ASSERT_GE(f, 0);
    close(f);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  close(fd);
  show("C:\\");
  put_on("DEEP");
  user().key('Y');
  run(cmd_delete);
  EXPECT_TRUE(user().done());
  EXPECT_FALSE(exists("DEEP"));
  EXPECT_EQ("C:\\", cwd());
}

TEST_F(FileCommandsTest, DeleteMarkedAsksForProtectedFilesWithDelcon) {
  writable_settings().delcon = 1;
  write("A.TXT", "a");
  write("RO.TXT", "r");
  write("B.TXT", "b");
  chmod(host("RO.TXT").c_str(), 0444);
  show("C:\\");
  mark({"A.TXT", "RO.TXT", "B.TXT"});
  // Y accepts the deletion of the marks as a whole, N keeps RO.TXT. A.TXT and B.TXT carry none of
  // the three attributes and bring up no box of their own.
  user().key('Y').key('N');
  run(cmd_delete);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("Read Only ですが、"));
  EXPECT_FALSE(exists("A.TXT"));
  EXPECT_TRUE(exists("RO.TXT"));
  EXPECT_FALSE(exists("B.TXT"));
  // Without delcon the ordinary confirmation is all.
  writable_settings().delcon = 0;
  show("C:\\");
  put_on("RO.TXT");
  // A single Y now has to be enough for the read-only file.
  new_user().key('Y');
  run(cmd_delete);
  EXPECT_TRUE(user().done());
  EXPECT_FALSE(exists("RO.TXT"));
}

TEST_F(FileCommandsTest, DeleteWithMarksOnADirectoryDeletesFilesUnlessShiftIsHeld) {
  make_dir("SUB");
  write("SUB/IN.TXT", "i");
  write("A.TXT", "a");
  show("C:\\");
  mark({"A.TXT"});
  put_on("SUB");
  // With a mark set and no SHIFT, this Y confirms the deletion of marked files, although the
  // cursor is on a directory.
  user().key('Y');
  run(cmd_delete);
  EXPECT_FALSE(exists("A.TXT"));
  EXPECT_TRUE(exists("SUB/IN.TXT"));
  write("B.TXT", "b");
  show("C:\\");
  mark({"B.TXT"});
  put_on("SUB");
  new_user().key('Y');
  // SHIFT gives the cursor directory precedence over the mark, so SUB goes with its contents and
  // B.TXT stays.
  run(cmd_delete, SHIFT_HELD);
  EXPECT_FALSE(exists("SUB"));
  EXPECT_TRUE(exists("B.TXT"));
}

// One failed unlink is one question of the critical-error box, whatever deletes the file, and a
// file that could not be deleted keeps its attributes.
int critical_questions = 0;
int count_and_fail(int, uint8_t, int) {
  ++critical_questions;
  return 1;
}

TEST_F(FileCommandsTest, FailedDeleteAsksOnceAndLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    const char* file;    // the file the fault meets
    mode_t mode;
    const char* cursor;  // the entry under the cursor
    bool marked;         // A.TXT marked
  };
  const Case cases[] = {
      {"the file under the cursor", "A.TXT", 0644, "A.TXT", false},
      {"a read-only file under the cursor", "A.TXT", 0444, "A.TXT", false},
      {"a marked read-only file", "A.TXT", 0444, "A.TXT", true},
      {"a read-only file in a tree", "TREE/A.TXT", 0444, "TREE", false},
  };
  const auto before = dos::set_critical_error_handler(count_and_fail);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file, "a");
    ASSERT_EQ(0, chmod(host(c.file).c_str(), c.mode));
    show("C:\\");
    put_on(c.cursor);
    if (c.marked) mark({"A.TXT"});
    new_user().key('Y').key(KEY_RET);
    critical_questions = 0;
    dos::inject_host_error(dos::HostOp::Unlink, EIO, 5, "A.TXT");
    run(cmd_delete);
    dos::clear_injected_errors();
    EXPECT_TRUE(user().done());
    EXPECT_EQ(1, critical_questions);
    EXPECT_TRUE(exists(c.file));
    struct stat st;
    ASSERT_EQ(0, stat(host(c.file).c_str(), &st));
    EXPECT_EQ(c.mode, st.st_mode & 07777);
    fs::remove_all(host("TREE"));
    fs::remove(host("A.TXT"));
  }
  dos::set_critical_error_handler(before);
}

// In a disk image too: a file of a tree that cannot go is one question, and the directory that
// still holds it is not tried again after it (which would ask a second time).
TEST_F(FileCommandsTest, FailedDeleteInAnImageTreeAsksOnce) {
  const std::string img = root_ + "-D.img";
  if (std::system(("mkfs.fat -C -n QVTEST --invariant " + img + " 1440 >/dev/null 2>&1 && mmd -i " + img +
                   " ::/TREE && echo x > " + root_ + "-F.TXT && mcopy -i " + img + " " + root_ +
                   "-F.TXT ::/TREE/A.TXT")
                      .c_str()) != 0)
    GTEST_SKIP() << "needs mkfs.fat and mtools";
  map_image_as_d(img);
  const auto before = dos::set_critical_error_handler(count_and_fail);
  show("D:\\");
  put_on("TREE");
  new_user().key('Y').key(KEY_RET);
  critical_questions = 0;
  // A write-protected medium refuses both the file and its directory.
  dos::inject_host_error(dos::HostOp::Unlink, EROFS, 5, "A.TXT");
  dos::inject_host_error(dos::HostOp::RemoveDir, EROFS, 5, "TREE");
  run(cmd_delete);
  dos::clear_injected_errors();
  dos::set_critical_error_handler(before);
  EXPECT_TRUE(user().done());
  EXPECT_EQ(1, critical_questions);
  EXPECT_TRUE(saw("ディレクトリの削除に失敗しました"));
  dos::EntryInfo ei;
  EXPECT_EQ(dos::DOS_OK, dos::dos_entry_info("D:\\TREE\\A.TXT", ei));
  map_drives();
  std::remove(img.c_str());
  std::remove((root_ + "-F.TXT").c_str());
}

TEST_F(FileCommandsTest, DeleteFailureIsReported) {
  write("A.TXT", "a");
  show("C:\\");
  put_on("A.TXT");
  // The file system refuses both attempts (the plain one and the one after clearing attributes).
  dos::inject_host_error(dos::HostOp::Unlink, EACCES, 2, "A.TXT");
  // Y confirms the deletion, Enter closes the failure notice.
  user().key('Y').key(KEY_RET);
  run(cmd_delete);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("ファイルが削除できませんでした"));
  EXPECT_TRUE(saw("削除を中止しました"));
  EXPECT_TRUE(exists("A.TXT"));
}

// --- Attr -------------------------------------------------------------------------------------

// A link has no attributes of its own: Attr says so and changes nothing, neither on the link
// under the cursor nor on a marked one; the target keeps its mode and gets no stored attribute.
TEST_F(FileCommandsTest, AttrNeverChangesATargetThroughItsLink) {
  struct Case {
    const char* what;
    bool marked;
    std::vector<int> keys;  // after the command starts
  };
  const Case cases[] = {
      // Without the refusal: read-only flipped and applied.
      {"the link under the cursor", false, {' ', KEY_RET, KEY_RET}},
      // Mode box A, read-only flipped, RET; the notice of what could not be changed.
      {"a marked link beside a file", true, {'A', ' ', KEY_RET, KEY_RET}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("OUT/T.TXT", "t");
    ASSERT_EQ(0, chmod(host("OUT/T.TXT").c_str(), 0644));
    write("IN/B.TXT", "b");
    ASSERT_EQ(0, symlink("../OUT/T.TXT", host("IN/LNK.TXT").c_str()));
    show("C:\\IN");
    put_on("LNK.TXT");
    if (c.marked) mark({"B.TXT", "LNK.TXT"});
    auto& u = new_user();
    for (int k : c.keys) u.key(static_cast<KeyCode>(k));
    run(cmd_attr);
    struct stat st;
    ASSERT_EQ(0, stat(host("OUT/T.TXT").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    char value[64];
    EXPECT_LT(getxattr(host("OUT/T.TXT").c_str(), "user.DOSATTRIB", value, sizeof value), 0);
    if (c.marked) {
      EXPECT_TRUE(saw("属性・日付を変更できないファイルがありました"));
      ASSERT_EQ(0, stat(host("IN/B.TXT").c_str(), &st));
      EXPECT_EQ(0u, st.st_mode & 0222);  // the file beside it was changed
    } else {
      EXPECT_TRUE(saw("シンボリックリンクには独自の属性がありません"));
    }
    show("C:\\");
    fs::remove_all(host("IN"));
    fs::remove_all(host("OUT"));
  }
}

// Another process swaps the file under the cursor for a link to a file outside and back
// (rename with RENAME_EXCHANGE, in a loop) while Attr changes it, over and over: whatever moment
// the swap meets, the outside file keeps its mode, its time and has no stored attribute.
TEST_F(FileCommandsTest, AttrRacedWithASwappedLinkNeverChangesTheOutsideFile) {
  constexpr int ROUNDS = 40;
  write("OUT/T.TXT", "t");
  ASSERT_EQ(0, chmod(host("OUT/T.TXT").c_str(), 0644));
  struct timespec old_time[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, host("OUT/T.TXT").c_str(), old_time, 0));
  write("IN/F.TXT", "f");
  make_dir("SPARE");
  ASSERT_EQ(0, symlink(host("OUT/T.TXT").c_str(), host("SPARE/F.TXT").c_str()));
  auto outside_untouched = [&] {
    struct stat st;
    char value[64];
    return stat(host("OUT/T.TXT").c_str(), &st) == 0 && (st.st_mode & 07777) == 0644 &&
           st.st_mtim.tv_sec == 1500000000 &&
           getxattr(host("OUT/T.TXT").c_str(), "user.DOSATTRIB", value, sizeof value) < 0;
  };
  LinkSwapper swapper({host("IN/F.TXT"), host("SPARE/F.TXT")}, host("OUT/T.TXT"));
  ASSERT_TRUE(swapper.started());
  // Every call on the entry takes a moment, as on a slow disk: the swaps meet Attr between its
  // look at the entry and its changes.
  dos::inject_host_delay(dos::HostOp::Any, 1, 1 << 20, "F.TXT");
  for (int round = 0; round < ROUNDS && outside_untouched(); ++round) {
    show("C:\\IN");
    put_on("F.TXT");
    // Read-only and hidden flipped, a new date typed, RET; then whatever notice follows.
    new_user()
        .key(' ')
        .key(KEY_DOWN)
        .key(' ')
        .key(KEY_DOWN)
        .key(KEY_DOWN)
        .key(KEY_DOWN)
        .text("01")
        .key(KEY_RET)
        .key(KEY_RET)
        .key(KEY_RET);
    run(cmd_attr);
  }
  dos::clear_injected_errors();
  swapper.stop();
  EXPECT_TRUE(outside_untouched());
  // Attr did change the file itself, wherever the swaps left it.
  const std::string file = fs::is_symlink(host("IN/F.TXT")) ? host("SPARE/F.TXT") : host("IN/F.TXT");
  char value[64];
  EXPECT_GT(getxattr(file.c_str(), "user.DOSATTRIB", value, sizeof value), 0);
}

// --- Rename and Make directory ----------------------------------------------------------------

TEST_F(FileCommandsTest, RenameFileAndDirectory) {
  write("A.TXT", "a");
  make_dir("DIR");
  show("C:\\");
  put_on("A.TXT");
  // The box opens with the current name, which is erased before the new one is typed.
  for (int i = 0; i < 12; ++i) user().key(0x08);
  user().text("NEW.TXT").key(KEY_RET);
  run(cmd_rename);
  EXPECT_EQ("a", content("NEW.TXT"));
  EXPECT_GE(index_of("NEW.TXT"), 0);
  put_on("DIR");
  auto& u = new_user();
  for (int i = 0; i < 12; ++i) u.key(0x08);
  u.text("FOLDER").key(KEY_RET);
  run(cmd_rename);
  EXPECT_TRUE(fs::is_directory(host("FOLDER")));
  // The title pads the name to 12 columns: DIR is followed by nine blanks, then the one before the
  // bracket.
  EXPECT_TRUE(saw("ディレクトリ [ DIR          ] の名称を変更します"));
}

TEST_F(FileCommandsTest, RenameRefusedSaysSo) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  show("C:\\");
  put_on("A.TXT");
  for (int i = 0; i < 12; ++i) user().key(0x08);
  // B.TXT already exists. The rename has to be refused without replacing it, and the second Enter
  // closes the notice.
  user().text("B.TXT").key(KEY_RET).key(KEY_RET);
  run(cmd_rename);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("名前を変更できませんでした"));
  EXPECT_EQ("a", content("A.TXT"));
  EXPECT_EQ("b", content("B.TXT"));
}

TEST_F(FileCommandsTest, RenameLeftUnchangedKeepsTheLongHostName) {
  write("zz long name.txt", "l");
  show("C:\\");
  put_on("ZZLONG~1.TXT");
  // Enter alone accepts the name offered for the entry, the alias ZZLONG~1.TXT. That must not turn
  // the alias into the real host name.
  user().key(KEY_RET);
  run(cmd_rename);
  EXPECT_TRUE(exists("zz long name.txt"));
}

TEST_F(FileCommandsTest, MakeDirectoryOneLevelAndMany) {
  show("C:\\");
  // Without SHIFT only one level can be made, so the three-level path fails; the second Enter
  // closes the notice.
  user().text("SUB1\\SUB2\\SUB3").key(KEY_RET).key(KEY_RET);
  run(cmd_mkdir);
  EXPECT_TRUE(saw("ディレクトリの作成に失敗しました"));
  // Not even the first level may be left behind by the failed attempt.
  EXPECT_FALSE(exists("SUB1"));
  new_user().text("SUB1\\SUB2\\SUB3").key(KEY_RET);
  // The same path with SHIFT held creates all three levels.
  run(cmd_mkdir, SHIFT_HELD);
  EXPECT_TRUE(fs::is_directory(host("SUB1/SUB2/SUB3")));
  EXPECT_TRUE(saw("[ 複数階層 ]"));
  new_user().text("ONE").key(KEY_RET);
  run(cmd_mkdir);
  EXPECT_TRUE(fs::is_directory(host("ONE")));
  EXPECT_GE(index_of("ONE"), 0);
}

}  // namespace
}  // namespace qv
