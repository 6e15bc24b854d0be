#include "platform/dos/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

using testing::TempTree;

constexpr uid_t NOBODY = 65534;

// Runs `plant` in a child process that is the user nobody (as another user would plant it).
bool as_nobody(const std::function<void()>& plant) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
    plant();
    ::_exit(0);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The file the last directory goes to, named in a shared temporary directory (sticky, writable
// by all): another user's link or file under that name is never written through or over.
TEST(PrivateHostFile, ANameFromOutsideIsWrittenOnlyWhenItIsTheUsersOwnFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant entries as another user";
  TempTree t;
  ASSERT_EQ(0, ::chmod(t.root().c_str(), 0755));
  t.dir("shared");
  ASSERT_EQ(0, ::chmod(t.path("shared").c_str(), 01777));
  t.file("victim", "precious\n");
  const std::string victim = t.path("victim");
  const std::string name = t.path("shared/qvlast");

  struct Case {
    const char* what;
    std::function<void()> plant;  // what lies under the name before the write
    bool written;
    const char* why;
  } cases[] = {
      {"nothing there", [] {}, true, ""},
      {"the user's own file (as mktemp makes it)",
       [&] { int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600); ::close(fd); }, true, ""},
      {"another user's link to the user's file",
       [&] { ASSERT_TRUE(as_nobody([&] { if (::symlink(victim.c_str(), name.c_str()) != 0) ::_exit(1); })); },
       false, "is a symbolic link"},
      {"the user's own link", [&] { ASSERT_EQ(0, ::symlink(victim.c_str(), name.c_str())); }, false,
       "is a symbolic link"},
      {"a dangling link (a file would be created at its target)",
       [&] { ASSERT_EQ(0, ::symlink(t.path("created").c_str(), name.c_str())); }, false,
       "is a symbolic link"},
      {"another user's file",
       [&] { ASSERT_TRUE(as_nobody([&] { int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0666); ::_exit(fd < 0); })); },
       false, "belongs to another user"},
      {"a directory", [&] { ASSERT_EQ(0, ::mkdir(name.c_str(), 0700)); }, false, "is not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(0, ::mkfifo(name.c_str(), 0600)); }, false, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(name);
    c.plant();
    struct stat before {};
    ASSERT_EQ(0, ::lstat(name.c_str(), &before) == 0 || errno == ENOENT ? 0 : -1);
    std::string why;
    EXPECT_EQ(c.written, write_private_host_file(name, "/home/user/dir\n", why));
    EXPECT_EQ(c.why, why);
    EXPECT_EQ("precious\n", t.read("victim"));
    EXPECT_FALSE(t.exists("created"));
    struct stat st {};
    ASSERT_EQ(0, ::lstat(name.c_str(), &st));
    if (c.written) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(0600u, st.st_mode & 0777);
      EXPECT_EQ(::geteuid(), st.st_uid);
      EXPECT_EQ("/home/user/dir\n", t.read("shared/qvlast"));
    } else {
      EXPECT_EQ(before.st_ino, st.st_ino);  // the planted entry is left as it was
    }
    // No temporary file is left beside it.
    EXPECT_EQ(1u, host_dir_names(t.path("shared")).size());
  }
}

// Where the directory takes no new file, the user's own file is written in place; a link there
// is still not followed. (Run as nobody: root may add to any directory.)
TEST(PrivateHostFile, AnUnwritableDirectoryTakesTheOwnFileInPlace) {
  TempTree t;
  t.file("dir/last", "old contents that are longer\n");
  t.file("victim", "precious\n");
  ASSERT_EQ(0, ::symlink(t.path("victim").c_str(), t.path("dir/link").c_str()));
  auto check = [&] {
    std::string why;
    if (!write_private_host_file(t.path("dir/last"), "/srv\n", why)) ::_exit(10);
    if (write_private_host_file(t.path("dir/link"), "/srv\n", why) || why != "is a symbolic link") ::_exit(11);
  };
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chmod(t.root().c_str(), 0755));
    ASSERT_EQ(0, ::chown(t.path("dir").c_str(), NOBODY, NOBODY));
    ASSERT_EQ(0, ::chown(t.path("dir/last").c_str(), NOBODY, NOBODY));
    ASSERT_EQ(0, ::chmod(t.path("dir").c_str(), 0555));
    EXPECT_TRUE(as_nobody(check));
  } else {
    ASSERT_EQ(0, ::chmod(t.path("dir").c_str(), 0555));
    const pid_t pid = ::fork();
    if (pid == 0) {
      check();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  EXPECT_EQ("/srv\n", t.read("dir/last"));
  EXPECT_EQ("precious\n", t.read("victim"));
}

}  // namespace
}  // namespace qv::dos
