// The directory tree on real temporary directories, with the emulated DOS/V console for the keys
// and the notices.
#include "tree/dir_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/testing.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/subdirs.h"
#include "platform/dos/test_tree.h"
#include "tree/tree_test_support.h"
#include "tree/tree_testing.h"

namespace qv {
namespace {

namespace ct = console_testing;
using tree_test::TreeFixture;
using tree_test::all_lines;
using tree_test::all_paths;

TEST_F(TreeFixture, DriveWithoutSubdirectoriesIsTheRootLineAlone) {
  tmp.file("a/ONLY.TXT", "x");
  EXPECT_EQ(tree_build_drive(1), 0);
  auto lines = tree_render();
  ASSERT_TRUE(lines);
  EXPECT_EQ(all_lines(*lines), (std::vector<std::string>{"A:\\"}));
  EXPECT_EQ(tree_path(0), "A:\\");
  EXPECT_TRUE(tree_complete());
  tree_free();
  EXPECT_EQ(tree_node_count(), -1);
  tree_free();  // a second release does nothing
}

// The example tree: A, B, C with D below B, in name order whatever order they were made in.
TEST_F(TreeFixture, KnownShapeRendersPathsAndLinesInNameOrder) {
  tmp.dir("a/C");
  tmp.dir("a/B/D");
  tmp.dir("a/A");
  tmp.file("a/B/FILE.TXT", "not a directory");
  ASSERT_EQ(tree_build_drive(1), 4);
  auto lines = tree_render();
  ASSERT_TRUE(lines);
  // DOS/V pieces: 0x19 0x06 (├─), 0x03 0x06 (└─), 0x05 + blank (│).
  EXPECT_EQ(all_lines(*lines), (std::vector<std::string>{
                                   "A:\\",
                                   "\x19\x06" "A          ",
                                   "\x19\x06" "B          ",
                                   "\x05 \x03\x06" "D          ",
                                   "\x03\x06" "C          ",
                               }));
  EXPECT_EQ(all_paths(), (std::vector<std::string>{"A:\\", "A:\\A\\", "A:\\B\\", "A:\\B\\D\\", "A:\\C\\"}));
  // Asked out of order: the walk starts again.
  EXPECT_EQ(tree_path(3), "A:\\B\\D\\");
  EXPECT_EQ(tree_path(1), "A:\\A\\");
  EXPECT_EQ(tree_path(9), "");
  EXPECT_EQ(tree_line_level(3), 2);
  EXPECT_EQ(tree_drive(), 1);
}

TEST_F(TreeFixture, NamesAreTheDosNamesAndLongLinesKeepTheirPadding) {
  tmp.dir("a/Long directory name/sub");
  tmp.dir("a/x1");
  ASSERT_EQ(tree_build_drive(1), 3);
  auto paths = all_paths();
  // The host name that is no 8.3 name appears as its alias, which the DOS services resolve.
  EXPECT_EQ(paths[1], "A:\\LONGDI~1\\");
  EXPECT_EQ(paths[2], "A:\\LONGDI~1\\sub\\");
  EXPECT_EQ(paths[3], "A:\\x1\\");
  std::string host;
  ASSERT_EQ(dos::dos_host_path("A:\\LONGDI~1\\sub", host), dos::DOS_OK);
  EXPECT_EQ(host, tmp.path("a/Long directory name/sub"));
  EXPECT_EQ(tree_line_host_name(1), "Long directory name");
  EXPECT_EQ(tree_line_host_name(2), "sub");
  EXPECT_EQ(tree_line_host_name(0), "");
}

TEST_F(TreeFixture, SubtreeGivesPathsRelativeToItsRoot) {
  tmp.dir("a/WORK/SRC/LIB");
  tmp.dir("a/WORK/DOC");
  tmp.dir("a/OTHER");
  ASSERT_EQ(dos::dos_chdir("A:\\"), dos::DOS_OK);
  ASSERT_EQ(tree_build_subtree(1, "WORK"), 3);
  std::vector<std::string> rel;
  for (int i = 0; i <= 3; ++i) rel.push_back(tree_rel_path(i));
  EXPECT_EQ(rel, (std::vector<std::string>{"WORK\\", "WORK\\DOC\\", "WORK\\SRC\\", "WORK\\SRC\\LIB\\"}));
  EXPECT_EQ(tree_path(3), "A:\\WORK\\SRC\\LIB\\");
  tree_free();

  // Relative to the drive's current directory, and a directory without subdirectories.
  ASSERT_EQ(dos::dos_chdir("A:\\WORK"), dos::DOS_OK);
  ASSERT_EQ(tree_build_subtree(1, "DOC"), 0);
  EXPECT_EQ(tree_rel_path(0), "DOC\\");
  EXPECT_EQ(tree_path(0), "A:\\WORK\\DOC\\");
  EXPECT_TRUE(tree_complete());
  tree_free();

  // A directory that is not there: the root alone, marked as not read.
  ASSERT_EQ(tree_build_subtree(1, "NOSUCH"), 0);
  EXPECT_EQ(tree_line_flags(0), TREE_UNREAD);
  EXPECT_FALSE(tree_complete());
}

TEST_F(TreeFixture, EscDuringTheScanAbandonsTheBuild) {
  tmp.dir("a/A/B");
  ui_test::ScriptedUser user;
  user.key(KEY_RET);      // for the notice
  ct::push_key(KEY_ESC);  // typed while the drive is read
  EXPECT_EQ(tree_build_drive(1), -1);
  EXPECT_EQ(tree_node_count(), -1);
  EXPECT_TRUE(tree_test::seen(user, "ユーザーからの中止要求を検出しました"));
  EXPECT_TRUE(tree_test::seen(user, "処理を中止しました"));
  EXPECT_TRUE(user.done());
}

// A directory of a network drive is read on a helper, and ESC is seen while it is waited for.
TEST_F(TreeFixture, EscIsSeenWhileASlowRemoteDirectoryIsRead) {
  tmp.dir("r/A/B");
  ASSERT_EQ(tmp.drives("A=a;R=r,remote"), dos::DOS_OK);
  dos::inject_host_delay(dos::HostOp::ListDir, 3000, 1, tmp.path("r"));
  ui_test::ScriptedUser user;
  user.key(KEY_RET);
  ct::push_key(KEY_ESC);
  const time_t start = time(nullptr);
  EXPECT_EQ(tree_build_drive(18), -1);
  EXPECT_LE(time(nullptr) - start, 2);  // the read itself would take 3 s
  EXPECT_TRUE(tree_test::seen(user, "ユーザーからの中止要求を検出しました"));
}

TEST_F(TreeFixture, DeadRemoteDirectoryIsGivenUpAndMarked) {
  tmp.dir("r/A/B");
  tmp.dir("r/C");
  ASSERT_EQ(tmp.drives("A=a;R=r,remote"), dos::DOS_OK);
  dos::inject_host_delay(dos::HostOp::ListDir, 1500, 1, tmp.path("r/A"));
  tree_set_read_timeout_ms(200);
  ASSERT_EQ(tree_build_drive(18), 2);
  EXPECT_EQ(all_paths(), (std::vector<std::string>{"R:\\", "R:\\A\\", "R:\\C\\"}));
  EXPECT_EQ(tree_line_flags(1), TREE_UNREAD);
  // The mount that did not answer is not asked again during this build.
  EXPECT_EQ(tree_line_flags(2), TREE_UNREAD);
  EXPECT_EQ(tree_gaps().unread, 2);
  auto lines = tree_render();
  ASSERT_TRUE(lines);
  EXPECT_EQ(std::string(lines->line(1)), "\x19\x06" "A           ?");
}

TEST_F(TreeFixture, SymbolicLinkLoopIsShownButNotEntered) {
  tmp.dir("a/A/B");
  ASSERT_EQ(symlink("..", tmp.path("a/A/B/UP").c_str()), 0);
  ASSERT_EQ(symlink(tmp.path("a").c_str(), tmp.path("a/ROOTLINK").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tmp.path("a/A/DANGLING").c_str()), 0);
  tmp.file("a/A/file.txt");
  ASSERT_EQ(symlink("file.txt", tmp.path("a/A/FILELINK").c_str()), 0);
  ASSERT_EQ(tree_build_drive(1), 4);
  EXPECT_EQ(all_paths(), (std::vector<std::string>{"A:\\", "A:\\A\\", "A:\\A\\B\\", "A:\\A\\B\\UP\\",
                                                   "A:\\ROOTLINK\\"}));
  EXPECT_EQ(tree_line_flags(3), TREE_LINK);
  EXPECT_EQ(tree_line_flags(4), TREE_LINK);
  EXPECT_EQ(tree_gaps().links, 2);
  EXPECT_FALSE(tree_complete());
  auto lines = tree_render();
  ASSERT_TRUE(lines);
  EXPECT_EQ(std::string(lines->line(3)), "\x05   \x03\x06" "UP          ->");
}

TEST_F(TreeFixture, UnreadableDirectoryIsSkippedSilently) {
  tmp.dir("a/A/HIDDEN/DEEP");
  tmp.dir("a/B");
  // Root reads any directory whatever its mode: the refusal is the host's, injected below it.
  dos::inject_host_error(dos::HostOp::ListDir, EACCES, 1, tmp.path("a/A"));
  ASSERT_EQ(tree_build_drive(1), 2);
  EXPECT_EQ(all_paths(), (std::vector<std::string>{"A:\\", "A:\\A\\", "A:\\B\\"}));
  EXPECT_EQ(tree_line_flags(1), TREE_UNREAD);
  EXPECT_FALSE(ct::keyboard_underrun());  // no box waited for a key
  if (geteuid() != 0) {
    // Without root the mode itself is enough.
    tree_free();
    chmod(tmp.path("a/A").c_str(), 0);
    EXPECT_EQ(tree_build_drive(1), 2);
    EXPECT_EQ(tree_line_flags(1), TREE_UNREAD);
    chmod(tmp.path("a/A").c_str(), 0755);
  }
}

TEST_F(TreeFixture, FortyLevelsStopAtLevel33AndSayItIsCut) {
  std::string rel = "a";
  for (int i = 1; i <= 40; ++i) {
    rel += '/';
    rel += static_cast<char>('A' + (i - 1) % 26);
  }
  tmp.dir(rel);
  ASSERT_EQ(tree_build_drive(1), TREE_MAX_LEVEL);
  EXPECT_EQ(tree_line_level(TREE_MAX_LEVEL), TREE_MAX_LEVEL);
  EXPECT_EQ(tree_line_flags(TREE_MAX_LEVEL), TREE_CUT);
  EXPECT_EQ(tree_gaps().cut, 1);
  std::string deepest = tree_path(TREE_MAX_LEVEL);
  EXPECT_EQ(deepest.size(), 3 + 2 * 33u);
  auto lines = tree_render();
  ASSERT_TRUE(lines);
  std::string last(lines->line(TREE_MAX_LEVEL));
  EXPECT_EQ(last.substr(64), "\x03\x06" "G           +");
}

TEST_F(TreeFixture, PathsLongerThanTheLimitAreNotListedAndTheParentIsMarked) {
  // 8.3 names of 12 bytes: "A:\" + 9 * 13 = 120 bytes fit, a tenth level does not.
  std::string rel = "a";
  for (int i = 0; i < 11; ++i) rel += "/DIRNAME" + std::to_string(i) + ".EXT";
  tmp.dir(rel);
  int32_t n = tree_build_drive(1);
  ASSERT_EQ(n, 9);
  for (int i = 0; i <= n; ++i) EXPECT_LE(tree_path(i).size(), size_t{TREE_PATH_MAX});
  EXPECT_EQ(tree_line_flags(9), TREE_CUT);
  EXPECT_EQ(tree_gaps().cut, 1);
}

TEST_F(TreeFixture, LackOfMemoryAbandonsTheBuildAndRenderFailureKeepsTheTree) {
  tmp.dir("a/A");
  tmp.dir("a/B");
  tree_fail_after_nodes(2);  // the head and one directory
  {
    ui_test::ScriptedUser user;
    user.key(KEY_RET);
    EXPECT_EQ(tree_build_drive(1), -1);
    EXPECT_TRUE(tree_test::seen(user, "ツリーリスト作成中にメモリが不足しました"));
  }
  EXPECT_EQ(tree_node_count(), -1);
  tree_fail_after_nodes(-1);

  ASSERT_EQ(tree_build_drive(1), 2);
  tree_fail_next_render();
  {
    ui_test::ScriptedUser user;
    user.key(KEY_RET);
    EXPECT_EQ(tree_render(), nullptr);
    EXPECT_TRUE(user.done());
  }
  EXPECT_EQ(tree_node_count(), 2);
  EXPECT_TRUE(tree_render());
}

TEST_F(TreeFixture, PseudoFileSystemsAreListedButNotEntered) {
  if (access("/proc/self", F_OK) != 0) GTEST_SKIP() << "no /proc";
  ASSERT_EQ(tmp.drives("A=a;Z=/"), dos::DOS_OK);
  // The walker's view of / : /proc is there, and not to be entered.
  dos::DirWalker w;
  std::vector<dos::Subdir> subs;
  ASSERT_EQ(w.list(25, "/", "Z:\\", subs, {}), dos::DOS_OK);
  bool saw_proc = false;
  for (auto& s : subs) {
    if (s.host_name == "proc") {
      saw_proc = true;
      EXPECT_EQ(s.kind, dos::SubdirKind::Foreign);
    }
  }
  EXPECT_TRUE(saw_proc);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

using tree_test::TreeFixture;

// Japanese host names are their Shift-JIS names: two bytes and two columns a character, padded
// to the same 11 columns.
TEST_F(TreeFixture, JapaneseNamesKeepTheirCharactersAndTheirColumns) {
  tmp.dir(std::string(reinterpret_cast<const char*>(u8"a/資料/古い")));
  tmp.dir("a/ZZZ");
  ASSERT_EQ(tree_build_drive(1), 3);
  EXPECT_EQ(tree_path(1), "A:\\ZZZ\\");  // name order: bytes, and 0x8E (資) after 'Z'
  EXPECT_EQ(tree_path(3), "A:\\資料\\古い\\");
  auto lines = tree_render();
  ASSERT_TRUE(lines);
  EXPECT_EQ(std::string(lines->line(2)), "\x03\x06" "資料       ");
  EXPECT_EQ(std::string(lines->line(3)), "  \x03\x06" "古い       ");
}

}  // namespace
}  // namespace qv
