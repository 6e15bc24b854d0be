// Real faults under the commands: a small tmpfs as drive D: that fills up during a copy, a move
// and a directory copy, and read and write errors injected into the host calls of a copy and a
// move. Every case ends with its notice, the source intact, no partial file at the destination,
// and the program going on.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "console/keyboard.h"
#include "fileops/file_commands.h"
#include "fileops/fileops_testing.h"
#include "platform/dos/host_fs.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using dos::HostOp;

class FaultMatrixTest : public fileops_testing::FileOpsFixture {
 protected:
  // D: becomes a tmpfs of `kib` KiB; false (and the test is skipped) without root.
  bool small_disk(int kib) {
    if (geteuid() != 0) return false;
    std::string opts = "size=" + std::to_string(kib) + "k";
    if (mount("tmpfs", d_root_.c_str(), "tmpfs", 0, opts.c_str()) != 0) return false;
    mounted_ = true;
    return true;
  }
  void TearDown() override {
    if (mounted_) umount2(d_root_.c_str(), MNT_DETACH);
    FileOpsFixture::TearDown();
  }
  // Three files of 100 KiB each in C:\SRC, shown and marked.
  void three_marked() {
    for (const char* n : {"A.BIN", "B.BIN", "C.BIN"})
      write(std::string("SRC/") + n, std::string(100 * 1024, n[0]));
    show("C:\\SRC");
    mark({"A.BIN", "B.BIN", "C.BIN"});
  }
  // The program goes on: a later command still works.
  void still_running() {
    show("C:\\SRC");
    EXPECT_GE(index_of("C.BIN"), 0);
    EXPECT_FALSE(user().ran_dry());
  }
  bool mounted_ = false;
};

TEST_F(FaultMatrixTest, CopyFillsTheDisk) {
  if (!small_disk(256)) GTEST_SKIP() << "needs root to mount a tmpfs";
  three_marked();
  user().text("D:\\").key(KEY_RET).key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("コピー先ディスクの容量が不足しています"));
  EXPECT_TRUE(saw("コピーを中止しました"));
  EXPECT_EQ((std::vector<std::string>{"A.BIN", "B.BIN"}), host_names("drive_D"));
  EXPECT_EQ(100u * 1024, content("SRC/C.BIN").size());
  still_running();
}

TEST_F(FaultMatrixTest, MoveToAnotherFileSystemFillsTheDisk) {
  if (!small_disk(256)) GTEST_SKIP() << "needs root to mount a tmpfs";
  three_marked();
  user().text("D:\\").key(KEY_RET).key(KEY_RET);
  run(cmd_move);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("コピー先ディスクの容量が不足しています"));
  // The first two moved (copied, then their sources deleted), the third stays whole.
  EXPECT_EQ((std::vector<std::string>{"A.BIN", "B.BIN"}), host_names("drive_D"));
  EXPECT_EQ(std::vector<std::string>{"C.BIN"}, host_names("SRC"));
  EXPECT_EQ(100u * 1024, content("SRC/C.BIN").size());
  still_running();
}

TEST_F(FaultMatrixTest, DirectoryCopyFillsTheDisk) {
  if (!small_disk(256)) GTEST_SKIP() << "needs root to mount a tmpfs";
  write("TREE/A.BIN", std::string(100 * 1024, 'a'));
  write("TREE/SUB/B.BIN", std::string(100 * 1024, 'b'));
  write("TREE/SUB/DEEP/C.BIN", std::string(100 * 1024, 'c'));
  show("C:\\");
  put_on("TREE");
  user().text("D:\\").key(KEY_RET).key(KEY_RET);
  run(cmd_copy);
  EXPECT_TRUE(user().done());
  EXPECT_TRUE(saw("コピー先ディスクの容量が不足しています"));
  EXPECT_EQ(100u * 1024, content("drive_D/TREE/A.BIN").size());
  EXPECT_EQ(100u * 1024, content("drive_D/TREE/SUB/B.BIN").size());
  EXPECT_FALSE(exists("drive_D/TREE/SUB/DEEP/C.BIN"));
  if (exists("drive_D/TREE/SUB/DEEP")) {
    EXPECT_TRUE(host_names("drive_D/TREE/SUB/DEEP").empty());
  }
  EXPECT_EQ(100u * 1024, content("TREE/SUB/DEEP/C.BIN").size());
  EXPECT_EQ("C:\\", cwd());
}

// Read and write errors in the middle of a copy and of a move to another file system.
TEST_F(FaultMatrixTest, InjectedReadAndWriteErrorsDuringCopyAndMove) {
  if (!small_disk(1024)) GTEST_SKIP() << "needs root to mount a tmpfs";
  struct Case {
    const char* what;
    int16_t (*command)();
    HostOp op;
    int err;
    const char* notice;
  } cases[] = {
      {"copy, read error", cmd_copy, HostOp::Read, EIO, "ファイルアクセスエラー！"},
      {"copy, write error", cmd_copy, HostOp::Write, EIO, "ファイルアクセスエラー！"},
      {"copy, no space on the way", cmd_copy, HostOp::Write, ENOSPC, "コピー先ディスクの容量が不足しています"},
      {"move, read error", cmd_move, HostOp::Read, EIO, "ファイルアクセスエラー！"},
      {"move, write error", cmd_move, HostOp::Write, EIO, "ファイルアクセスエラー！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(d_root_)) fs::remove_all(e.path());
    write("SRC/A.BIN", std::string(200 * 1024, 'a'));
    write("SRC/B.BIN", std::string(200 * 1024, 'b'));
    show("C:\\SRC");
    mark({"A.BIN", "B.BIN"});
    // The reads and writes of the copy go through the in-kernel copy or the buffer; both obey
    // the rule. Critical errors are failed at once (no handler in this fixture).
    dos::inject_host_error(c.op, c.err, 1);
    new_user().text("D:\\").key(KEY_RET).key(KEY_RET);
    run(c.command);
    dos::clear_injected_errors();
    EXPECT_TRUE(user().done());
    EXPECT_TRUE(saw(c.notice));
    EXPECT_TRUE(host_names("drive_D").empty());
    EXPECT_EQ(200u * 1024, content("SRC/A.BIN").size());
    EXPECT_EQ(200u * 1024, content("SRC/B.BIN").size());
  }
}

}  // namespace
}  // namespace qv
