/*
 * Runs NewFileInDir against a real directory, in most tests once with an unnamed file and once
 * with the named fallback, and judges it by what the directory lists and holds afterwards. The
 * fixture opens OUT in a temporary tree and lends its descriptor to create(). Errors injected into
 * host_fs() select the fallback or break one step of commit(), so each must be set just before the
 * call it is meant for. The last test forks a writer and kills it, because clean-up at process
 * death cannot be seen from inside.
 */
#include "platform/dos/new_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/dos/host_fs.h"
#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

class NewFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.dir("OUT");
    dir_fd_ = ::open(tree_.path("OUT").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd_, 0);
  }
  // Objects local to a test body are destroyed before this runs, so their destructors can still
  // unlink through dir_fd_.
  void TearDown() override {
    clear_injected_errors();
    ::close(dir_fd_);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // The iterator gives no fixed order, hence the sort before lists are compared. An unnamed file
    // has no entry and does not show up here.
    for (auto& e : fs::directory_iterator(tree_.path("OUT"))) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string content(const std::string& name) const {
    std::ifstream in(tree_.path("OUT/" + name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The unnamed file where the directory's file system has it; with `named`, the fallback of a
  // file system without O_TMPFILE.
  void start(NewFileInDir& f, bool named) {
    // One error is enough: it hits the O_TMPFILE open, create() takes it as missing support, and
    // the next open, with a "~QV" name, goes through.
    if (named) inject_host_error(HostOp::Open, EOPNOTSUPP, 1);
    ASSERT_EQ(0, f.create(dir_fd_));
    // The unnamed variant needs O_TMPFILE below the temporary tree; otherwise create() falls back
    // and this check fails.
    ASSERT_EQ(!named, f.unnamed());
  }
  static bool looks_like_temp(const std::string& n) {
    // 3 characters of "~QV", 5 random ones and 4 of ".TMP" make 12. The size is tested first
    // because substr(8) throws on a shorter string.
    return n.size() == 12 && n.rfind("~QV", 0) == 0 && n.substr(8) == ".TMP";
  }
  TempTree tree_;
  int dir_fd_ = -1;
};

TEST_F(NewFileTest, WrittenFileIsPrivateUntilCommittedAndAppearsWhole) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed");
    // The second round needs the name free again, as commit() without replace would return
    // -EEXIST.
    fs::remove_all(tree_.path("OUT/DATA.TXT"));
    NewFileInDir f;
    start(f, named);
    struct stat st;
    ASSERT_EQ(0, fstat(f.fd(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ASSERT_EQ(5, host_fs().write(f.fd(), "hello", 5));
    // Nothing under the final name yet; a named temporary is the only other entry.
    std::vector<std::string> during = names();
    if (named) {
      ASSERT_EQ(1u, during.size());
      EXPECT_TRUE(looks_like_temp(during[0])) << during[0];
      EXPECT_EQ(f.temp_name(), during[0]);
    } else {
      EXPECT_TRUE(during.empty());
    }
    // Must come before commit(), which closes the descriptor.
    ASSERT_EQ(0, host_fs().fchmod(f.fd(), 0644));
    ASSERT_EQ(0, f.commit("DATA.TXT", false));
    EXPECT_EQ(std::vector<std::string>{"DATA.TXT"}, names());
    EXPECT_EQ("hello", content("DATA.TXT"));
    ASSERT_EQ(0, stat(tree_.path("OUT/DATA.TXT").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
  }
}

// Whatever fails on the way, the old file of that name stays as it was and nothing else is left.
TEST_F(NewFileTest, FailedOrRefusedCommitKeepsTheOldFile) {
  struct Case {
    const char* what;
    bool named;
    bool replace;
    HostOp op;  // HostOp::Any: nothing injected
    int err;
    int expect;
  } cases[] = {
      {"unnamed, name taken, no replace", false, false, HostOp::Any, 0, -EEXIST},
      {"named, name taken, no replace", true, false, HostOp::Any, 0, -EEXIST},
      {"unnamed, replace, link fails", false, true, HostOp::MakeLink, EIO, -EIO},
      {"unnamed, replace, rename fails", false, true, HostOp::Rename, EIO, -EIO},
      {"named, replace, rename fails", true, true, HostOp::Rename, EIO, -EIO},
      {"named, replace, late write error at close", true, true, HostOp::Close, EIO, -EIO},
      {"unnamed, replace, late write error at close", false, true, HostOp::Close, EIO, -EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree_.file("OUT/OLD.TXT", "old contents");
    {
      // The scope destroys f before the directory is checked. After a failed link commit() returns
      // with the descriptor still open, and the destructor closes it.
      NewFileInDir f;
      start(f, c.named);
      ASSERT_EQ(3, host_fs().write(f.fd(), "new", 3));
      // Set after create() and the write, so that the single error meets a step of commit().
      if (c.op != HostOp::Any) inject_host_error(c.op, c.err, 1);
      EXPECT_EQ(c.expect, f.commit("OLD.TXT", c.replace));
      clear_injected_errors();
    }
    EXPECT_EQ(std::vector<std::string>{"OLD.TXT"}, names());
    EXPECT_EQ("old contents", content("OLD.TXT"));
  }
}

TEST_F(NewFileTest, ReplaceSwapsTheFileInOneStep) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed");
    // Written anew each round; otherwise the "new" left by the first round would satisfy the
    // second.
    tree_.file("OUT/OLD.TXT", "old contents");
    NewFileInDir f;
    start(f, named);
    ASSERT_EQ(3, host_fs().write(f.fd(), "new", 3));
    ASSERT_EQ(0, f.commit("OLD.TXT", true));
    EXPECT_EQ(std::vector<std::string>{"OLD.TXT"}, names());
    EXPECT_EQ("new", content("OLD.TXT"));
  }
}

TEST_F(NewFileTest, GivenUpFileLeavesNothing) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed");
    {
      NewFileInDir f;
      start(f, named);
      ASSERT_EQ(4, host_fs().write(f.fd(), "part", 4));
    }
    EXPECT_TRUE(names().empty());
  }
}

TEST_F(NewFileTest, TakenAndPlantedNamesAreSkipped) {
  // 200 names planted in the directory and 200 more found taken at the moment of creation.
  for (int i = 0; i < 200; ++i) tree_.file("OUT/" + random_temp_name(), "planted");
  // Counted rather than taken as 200, since two random names may coincide.
  const size_t planted = names().size();
  inject_host_error(HostOp::Open, EOPNOTSUPP, 1);
  // These errors are for the "~QV" names, so create() succeeds at its 201st name at the earliest,
  // well within its 1000 tries.
  inject_host_error(HostOp::Open, EEXIST, 200, "~QV");
  NewFileInDir f;
  ASSERT_EQ(0, f.create(dir_fd_));
  EXPECT_FALSE(f.unnamed());
  ASSERT_EQ(0, f.commit("NEW.TXT", false));
  EXPECT_EQ(planted + 1, names().size());
  // The names do not repeat from one run to the next (nor within one).
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) seen.insert(random_temp_name());
  // 36^5 is 60,466,176 names and 500 draws form 124,750 pairs, so even one repeat is rare; the
  // limit still allows nine.
  EXPECT_GT(seen.size(), 490u);
}

TEST_F(NewFileTest, UnfinishedNamedFilesAreRemovedForTheSignalHandler) {
  NewFileInDir a, b;
  start(a, true);
  start(b, true);
  EXPECT_EQ(2u, names().size());
  // The slots and both objects keep their names. The destructors later unlink them again, ignore
  // the result and free the slots.
  remove_unfinished_files();
  EXPECT_TRUE(names().empty());
}

// A real process killed while it writes: SIGKILL leaves nothing of an unnamed file, and a
// signal with a handler that calls remove_unfinished_files (as the program's terminal handler
// does) nothing of a named one.
TEST_F(NewFileTest, KilledWriterLeavesNothing) {
  struct Case {
    const char* what;
    bool named;
    int sig;
  } cases[] = {
      {"unnamed, SIGKILL", false, SIGKILL},
      {"unnamed, SIGHUP", false, SIGHUP},
      {"named, SIGHUP", true, SIGHUP},
      {"named, SIGTERM", true, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct sigaction sa {};
      sa.sa_handler = [](int sig) {
        remove_unfinished_files();
        // With the default action restored, the raised signal ends the child once the handler
        // returns, so the parent sees death by that signal and not an exit status.
        signal(sig, SIG_DFL);
        raise(sig);
      };
      sigaction(SIGHUP, &sa, nullptr);
      sigaction(SIGTERM, &sa, nullptr);
      NewFileInDir f;
      if (c.named) inject_host_error(HostOp::Open, EOPNOTSUPP, 1);
      if (f.create(dir_fd_) != 0) _exit(2);
      char block[4096] = {'x'};
      bool told = false;
      for (;;) {
        if (host_fs().write(f.fd(), block, sizeof block) < 0) _exit(3);
        if (!told) {
          told = true;
          // Sent only after the first block is written, so the signal meets a file with data in
          // it.
          if (write(ready[1], "r", 1) != 1) _exit(4);
        }
        // Keeps the file small while the loop runs: with full blocks the offset passes 1,048,576
        // at the 257th write, at 1,052,672, and goes back to 0.
        if (lseek(f.fd(), 0, SEEK_CUR) > (1 << 20)) lseek(f.fd(), 0, SEEK_SET);
      }
    }
    ::close(ready[1]);
    char r = 0;
    // The parent has closed its own write end, so a child that exits early makes read() return 0
    // instead of blocking.
    ASSERT_EQ(1, read(ready[0], &r, 1));
    ::close(ready[0]);
    kill(pid, c.sig);
    int status = 0;
    // The directory may be checked only after the child is gone: its handler has then run and its
    // descriptors are closed.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(c.sig, WTERMSIG(status));
    EXPECT_TRUE(names().empty());
  }
}

}  // namespace
}  // namespace qv::dos
