// Real faults under the commands: a small tmpfs as drive D: that fills up during a copy, a move
// and a directory copy, read and write errors injected into the host calls of a copy and a move,
// and the copying process killed or hung up in the middle. Every case ends with the source
// intact, the old destination intact or replaced whole, no partial or temporary file at the
// destination, and (where the program lives on) its notice and the program going on.
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/dos/new_file.h"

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
  bool small_disk(int kib) { return small_disk_at(d_root_, kib); }
  bool small_disk_at(const std::string& where, int kib) {
    if (geteuid() != 0) return false;
    std::string opts = "size=" + std::to_string(kib) + "k";
    if (mount("tmpfs", where.c_str(), "tmpfs", 0, opts.c_str()) != 0) return false;
    mounts_.push_back(where);
    return true;
  }
  void TearDown() override {
    for (const std::string& m : mounts_) umount2(m.c_str(), MNT_DETACH);
    FileOpsFixture::TearDown();
  }
  uint64_t free_on_d() const {
    struct statvfs sv;
    statvfs(d_root_.c_str(), &sv);
    return uint64_t(sv.f_bavail) * sv.f_frsize;
  }
  // Three files of 100 KiB each in C:\SRC, shown and marked.
  void three_marked() {
    for (const char* n : {"A.BIN", "B.BIN", "C.BIN"})
      write(std::string("SRC/") + n, std::string(100 * 1024, n[0]));
    show("C:\\SRC");
    mark({"A.BIN", "B.BIN", "C.BIN"});
  }
  // The program goes on: a later command still works.
  void still_running(const std::string& listed = "C.BIN") {
    show("C:\\SRC");
    EXPECT_GE(index_of(listed), 0);
    EXPECT_FALSE(user().ran_dry());
  }
  std::vector<std::string> mounts_;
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

// The disk fills up after the space check passed (another program wrote meanwhile): the write
// moves some bytes and then meets ENOSPC. That is the disk-full notice, through the buffer (a
// source on another kind of file system) and through the in-kernel copy (tmpfs to tmpfs).
TEST_F(FaultMatrixTest, DiskFillingDuringTheWriteIsTheDiskFullNotice) {
  if (!small_disk(4096)) GTEST_SKIP() << "needs root to mount a tmpfs";
  struct Case {
    const char* what;
    bool source_on_tmpfs;
  } cases[] = {{"through the buffer", false}, {"through the in-kernel copy", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(d_root_)) fs::remove_all(e.path());
    fs::create_directories(path("SRC"));
    if (c.source_on_tmpfs) {
      ASSERT_TRUE(small_disk_at(path("SRC"), 4096));
    }
    const std::string data(2 << 20, 'd');
    write("SRC/BIG.BIN", data);
    show("C:\\SRC");
    // Once the copy has made its file, the disk is filled up to 10 KB.
    bool filled = false;
    dos::host_fs().before_open([&](const std::string& name) {
      if (filled || name != ".") return;  // the new file is made in its directory
      filled = true;
      const uint64_t free_bytes = free_on_d();
      write("drive_D/OTHER.BIN", std::string(free_bytes - 10 * 1024, 'o'));
    });
    new_user().key(KEY_RET);
    EXPECT_EQ(-1, copy_into_dir("BIG.BIN", "D:\\"));
    dos::clear_injected_errors();
    EXPECT_TRUE(user().done());
    EXPECT_TRUE(saw("コピー先ディスクの容量が不足しています"));
    EXPECT_FALSE(saw("ファイルアクセスエラー！"));
    EXPECT_EQ(std::vector<std::string>{"OTHER.BIN"}, host_names("drive_D"));
    EXPECT_EQ(data, content("SRC/BIG.BIN"));
  }
}

// A 64 KB disk holding a 40 KB DATA.DAT: a 50 KB DATA.DAT fits only in place of the old one. The
// user is asked after choosing O; without the yes nothing changes, with it a failed copy leaves
// no file at all (the old one was given up knowingly), never a part of the new one.
TEST_F(FaultMatrixTest, ReplaceThatFitsOnlyInPlaceIsAskedFirst) {
  if (!small_disk(64)) GTEST_SKIP() << "needs root to mount a tmpfs";
  const std::string old_data(40 * 1024, 'o');
  const std::string new_data(50 * 1024, 'n');
  struct Case {
    const char* what;
    char answer;
    bool write_error;
    const char* notice;  // null: none
    bool old_kept;
    bool new_there;
  } cases[] = {
      {"no", 'N', false, nullptr, true, false},
      {"yes, then a write error", 'Y', true, "ファイルアクセスエラー！", false, false},
      {"yes", 'Y', false, nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(d_root_)) fs::remove_all(e.path());
    write("drive_D/DATA.DAT", old_data);
    write("SRC/DATA.DAT", new_data);
    show("C:\\SRC");
    put_on("DATA.DAT");
    auto& u = new_user();
    u.text("D:\\").key(KEY_RET).key('O').key('Y').key(c.answer);
    if (c.notice) u.key(KEY_RET);
    if (c.write_error) dos::inject_host_error(HostOp::Write, EIO, 1);
    run(cmd_copy);
    dos::clear_injected_errors();
    EXPECT_TRUE(u.done());
    EXPECT_FALSE(u.ran_dry());
    EXPECT_TRUE(saw("失敗すると古いファイルは残りません"));
    if (c.notice) {
      EXPECT_TRUE(saw(c.notice));
    }
    if (c.old_kept) {
      EXPECT_EQ(old_data, content("drive_D/DATA.DAT"));
    }
    if (c.new_there) {
      EXPECT_EQ(new_data, content("drive_D/DATA.DAT"));
    }
    if (!c.old_kept && !c.new_there) {
      EXPECT_TRUE(host_names("drive_D").empty());
    }
    if (c.old_kept || c.new_there) {
      EXPECT_EQ(std::vector<std::string>{"DATA.DAT"}, host_names("drive_D"));
    }
    EXPECT_EQ(new_data, content("SRC/DATA.DAT"));
    still_running("DATA.DAT");
  }
}

// The process that copies or moves is killed (SIGKILL) or hung up (SIGHUP, with the handler the
// program's terminal installs) in the middle of writing a file. Nothing of the new file remains,
// the old file it was replacing is whole, and the source of a move is still there.
TEST_F(FaultMatrixTest, KilledOrHungUpInTheMiddleOfACopyOrMove) {
  if (!small_disk(16 * 1024)) GTEST_SKIP() << "needs root to mount a tmpfs";
  struct Case {
    const char* what;
    bool move;
    bool replacing;
    int sig;
  } cases[] = {
      {"copy, SIGKILL", false, false, SIGKILL},
      {"copy, SIGHUP", false, false, SIGHUP},
      {"copy over an old file, SIGKILL", false, true, SIGKILL},
      {"copy over an old file, SIGTERM", false, true, SIGTERM},
      {"move to another file system, SIGKILL", true, false, SIGKILL},
      {"move to another file system, SIGHUP", true, false, SIGHUP},
  };
  const std::string data(8 << 20, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(d_root_)) fs::remove_all(e.path());
    write("SRC/BIG.BIN", data);
    if (c.replacing) write("drive_D/BIG.BIN", "old contents");
    show("C:\\SRC");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      struct sigaction sa {};
      sa.sa_handler = [](int sig) {
        dos::remove_unfinished_files();
        signal(sig, SIG_DFL);
        raise(sig);
      };
      sigaction(SIGHUP, &sa, nullptr);
      sigaction(SIGTERM, &sa, nullptr);
      // Slow writes; the parent hears when the new file has been made.
      dos::inject_host_delay(HostOp::Write, 50, 100000);
      dos::host_fs().before_open([fd = ready[1]](const std::string& name) {
        if (name != ".") return;  // the new file, made in its directory
        if (::write(fd, "r", 1) != 1) _exit(4);
        ::close(fd);
      });
      const int16_t r = c.move ? move_file("BIG.BIN", "D:\\") : copy_file("BIG.BIN", "D:\\BIG.BIN");
      _exit(r == 0 ? 0 : 3);
    }
    ::close(ready[1]);
    char r = 0;
    ASSERT_EQ(1, read(ready[0], &r, 1));
    ::close(ready[0]);
    usleep(120 * 1000);  // some writes in
    kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before the signal came";
    EXPECT_EQ(c.sig, WTERMSIG(status));
    EXPECT_EQ(data, content("SRC/BIG.BIN"));
    if (c.replacing) {
      EXPECT_EQ(std::vector<std::string>{"BIG.BIN"}, host_names("drive_D"));
      EXPECT_EQ("old contents", content("drive_D/BIG.BIN"));
    } else {
      EXPECT_TRUE(host_names("drive_D").empty());
    }
  }
}

}  // namespace
}  // namespace qv
