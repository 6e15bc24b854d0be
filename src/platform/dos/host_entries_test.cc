/*
 * Tests the host entry calls against real files in a temporary tree, with two drive letters mapped
 * to directories of that tree. Results are checked on both sides: through the DOS calls, which
 * also shows that the name tables followed a change, and directly on the host. Faults are injected
 * where a real disk would have to fail.
 */
#include "platform/dos/host_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

using testing::TempTree;

// Gives each test a fresh drive C with a plain file, a file with a long name, a directory, a link
// to it and a FIFO. Drive D starts without entries.
class HostEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.file("C/A.TXT", "abc");
    tree_.file("C/zz long name.txt", "long");
    tree_.dir("C/SUB");
    // The target is relative, so it is looked up beside the link, in C.
    ASSERT_EQ(0, symlink("SUB", tree_.path("C/LINK").c_str()));
    ASSERT_EQ(0, mkfifo(tree_.path("C/PIPE").c_str(), 0644));
    ASSERT_EQ(DOS_OK, tree_.drives("C=C;D=D"));
  }
  TempTree tree_;
};

// Following the link changes the kind to Directory but not the host name, which is cut from the
// path and stays LINK. The alias ZZLONG~1.TXT comes from "zz long name.txt" with the spaces
// dropped and six characters kept.
TEST_F(HostEntriesTest, EntryKindsIdentityAndNames) {
  struct Case {
    const char* path;
    bool follow;
    EntryKind kind;
    const char* host_name;
  } cases[] = {
      {"C:\\A.TXT", false, EntryKind::File, "A.TXT"},
      {"C:\\ZZLONG~1.TXT", false, EntryKind::File, "zz long name.txt"},
      {"C:\\SUB", false, EntryKind::Directory, "SUB"},
      {"C:\\LINK", false, EntryKind::Symlink, "LINK"},
      {"C:\\LINK", true, EntryKind::Directory, "LINK"},
      {"C:\\PIPE", false, EntryKind::Fifo, "PIPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EntryInfo e;
    ASSERT_EQ(DOS_OK, dos_entry_info(c.path, e, c.follow));
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.host_name, e.host_name);
    EXPECT_FALSE(e.other_fs);
  }
  EntryInfo link, sub;
  ASSERT_EQ(DOS_OK, dos_entry_info("C:\\LINK", link, true));
  ASSERT_EQ(DOS_OK, dos_entry_info("C:\\SUB", sub, false));
  // Identity is device and inode, so the followed link and the directory it leads to count as one
  // entry.
  EXPECT_TRUE(link.same_entry(sub));
  EntryInfo missing;
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_entry_info("C:\\NONE.TXT", missing));
}

TEST_F(HostEntriesTest, HostNameLookupIsExact) {
  EntryInfo e;
  ASSERT_EQ(DOS_OK, dos_find_host_name("C:\\", "zz long name.txt", e));
  EXPECT_EQ("ZZLONG~1.TXT", e.dos_name);
  // A.TXT exists, but this lookup compares host names byte by byte, unlike a DOS path.
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_find_host_name("C:\\", "a.txt", e));
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_find_host_name("C:\\", "../A.TXT", e));
  std::string host;
  ASSERT_EQ(DOS_OK, dos_host_name_for("C:\\", "zzlong~1.txt", host));
  EXPECT_EQ("zz long name.txt", host);
  // No entry matches, so the name is converted as for a new file.
  ASSERT_EQ(DOS_OK, dos_host_name_for("C:\\", "NEW.TXT", host));
  EXPECT_EQ("NEW.TXT", host);
  EXPECT_NE(DOS_OK, dos_host_name_for("C:\\", "A*.TXT", host));
}

TEST_F(HostEntriesTest, RenameToAHostNameReplacesOnlyWhenAsked) {
  tree_.file("C/B.TXT", "bbb");
  // The refused rename must leave the existing target's content alone.
  EXPECT_EQ(DOSERR_FILE_EXISTS, dos_rename_host("C:\\B.TXT", "C:\\", "A.TXT", false));
  EXPECT_EQ("abc", tree_.read("C/A.TXT"));
  ASSERT_EQ(DOS_OK, dos_rename_host("C:\\B.TXT", "C:\\", "A.TXT", true));
  EXPECT_EQ("bbb", tree_.read("C/A.TXT"));
  EXPECT_FALSE(tree_.exists("C/B.TXT"));
  // To another drive letter of the same file system, under a long name.
  ASSERT_EQ(DOS_OK, dos_rename_host("C:\\A.TXT", "D:\\", "a long one.txt", false));
  EXPECT_EQ("bbb", tree_.read("D/a long one.txt"));
  // The names of both directories follow.
  EntryInfo e;
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_entry_info("C:\\A.TXT", e));
  EXPECT_EQ(DOS_OK, dos_entry_info("D:\\ALONGO~1.TXT", e));
}

TEST_F(HostEntriesTest, CopyRangeAndExactTimeAndPermissions) {
  DosHandle in, out;
  ASSERT_EQ(DOS_OK, dos_open("C:\\A.TXT", OPEN_READ, in));
  ASSERT_EQ(DOS_OK, dos_create("D:\\COPY.TXT", 0, out));
  size_t done = 0;
  DosStatus s = dos_copy_range(in, out, 3, done);
  // Not every host file system offers the in-kernel copy; callers have a fallback for that, so it
  // is no failure.
  if (s == DOSERR_NOT_SUPPORTED) {
    GTEST_SKIP() << "no in-kernel copy here";
  }
  ASSERT_EQ(DOS_OK, s);
  EXPECT_EQ(3u, done);
  // The set-user-ID bit is masked off: 04755 & 0777 leaves 0755, checked below.
  ASSERT_EQ(DOS_OK, dos_set_permissions(out, 04755));
  // Set after the copy, since writing would move the time again. The 123 nanoseconds must survive
  // the close, and a DOS time, with its 2-second steps, could not hold them.
  ASSERT_EQ(DOS_OK, dos_set_exact_time(out, {1600000000, 123}));
  ASSERT_EQ(DOS_OK, dos_close(out));
  dos_close(in);
  struct stat st;
  ASSERT_EQ(0, stat(tree_.path("D/COPY.TXT").c_str(), &st));
  EXPECT_EQ("abc", tree_.read("D/COPY.TXT"));
  EXPECT_EQ(0755u, st.st_mode & 07777);
  EXPECT_EQ(1600000000, st.st_mtim.tv_sec);
  EXPECT_EQ(123, st.st_mtim.tv_nsec);
}

// The in-kernel copy must also fail on faults meant for plain reads and writes, so that such a
// fault is seen whichever way the data is moved. Each round arms one fault, and clears it before
// closing the handles.
TEST_F(HostEntriesTest, CopyRangeObeysInjectedReadAndWriteFaults) {
  for (HostOp op : {HostOp::Read, HostOp::Write, HostOp::CopyRange}) {
    DosHandle in, out;
    ASSERT_EQ(DOS_OK, dos_open("C:\\A.TXT", OPEN_READ, in));
    ASSERT_EQ(DOS_OK, dos_create("D:\\COPY.TXT", 0, out));
    inject_host_error(op, EIO, 1);
    size_t done = 0;
    EXPECT_NE(DOS_OK, dos_copy_range(in, out, 3, done));
    EXPECT_EQ(0u, done);
    clear_injected_errors();
    dos_close(out);
    dos_close(in);
  }
}

TEST_F(HostEntriesTest, LinksAreReadAndMadeAndDeletedThemselves) {
  std::string target;
  ASSERT_EQ(DOS_OK, dos_read_link("C:\\LINK", target));
  EXPECT_EQ("SUB", target);
  // Drive D has no SUB, so the new link dangles; making it still succeeds, and its name still
  // counts as taken in the next call.
  ASSERT_EQ(DOS_OK, dos_make_link("D:\\", "LINK", target));
  EXPECT_EQ(DOSERR_FILE_EXISTS, dos_make_link("D:\\", "LINK", target));
  tree_.file("C/SUB/KEEP.TXT", "k");
  // Deleting the link to a directory removes the link, not what it leads to.
  ASSERT_EQ(DOS_OK, dos_delete("C:\\LINK"));
  EXPECT_FALSE(tree_.exists("C/LINK"));
  EXPECT_EQ("k", tree_.read("C/SUB/KEEP.TXT"));
}

TEST_F(HostEntriesTest, DirectoryByHostName) {
  ASSERT_EQ(DOS_OK, dos_make_dir_host("D:\\", "a long directory"));
  EntryInfo e;
  // Finding the new directory at once, by its long name, shows that no stale listing hides it.
  ASSERT_EQ(DOS_OK, dos_find_host_name("D:\\", "a long directory", e));
  EXPECT_EQ(EntryKind::Directory, e.kind);
  EXPECT_EQ(DOSERR_FILE_EXISTS, dos_make_dir_host("D:\\", "a long directory"));
}

}  // namespace
}  // namespace qv::dos
