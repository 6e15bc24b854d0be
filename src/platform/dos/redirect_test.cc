/*
 * Checks the redirection calls end to end by running them against a made-up host: a temporary
 * tree, a hand-written mount table and shell scripts standing in for the mounting programs. The
 * fixture points the code at these through environment variables and the two use_ hooks, and takes
 * the hooks and variables away after each test. The tests set up drives, connect and cancel
 * letters, then look at the drive list, the host paths, the kept file and the scripts' log.
 * Setting the drives anew and restoring the connections plays the part of a new run. The last test
 * stands outside the fixture and asks for the root mount without a table of its own.
 */
#include "platform/dos/redirect.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/mounts.h"
#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

using testing::TempTree;

// Asks for entries from 0 up until a call returns anything but DOS_OK. An error in the middle
// therefore looks like the end of the list, which is why the tests check the size before they
// index.
std::vector<std::pair<std::string, std::string>> redirections() {
  std::vector<std::pair<std::string, std::string>> out;
  std::string local, network;
  for (int i = 0; dos_get_redirection(i, local, network) == DOS_OK; ++i)
    out.emplace_back(local, network);
  return out;
}

// A tree with a fake mount table, fake mounting programs and its own state and runtime
// directories: nothing here reaches a network or the user's own files.
class RedirectTest : public ::testing::Test {
 protected:
  // The variables are set before the restore at the end, since the kept file is found through
  // XDG_STATE_HOME. The two QV_FAKE_ variables are for the scripts, which inherit them from this
  // process.
  void SetUp() override {
    t.dir("state");
    t.dir("run");
    t.dir("bin");
    setenv("XDG_STATE_HOME", t.path("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", t.path("run").c_str(), 1);
    setenv("QV_FAKE_TABLE", t.path("mountinfo").c_str(), 1);
    setenv("QV_FAKE_LOG", t.path("log").c_str(), 1);
    table({});
    use_mount_table(t.path("mountinfo"));
    use_mount_programs_from(t.path("bin"));
    // The state directory is still empty here, so no connection is mapped from it.
    dos_restore_connections();
  }
  void TearDown() override {
    use_mount_table("");
    use_mount_programs_from("");
    for (const char* v : {"XDG_STATE_HOME", "XDG_RUNTIME_DIR", "QV_FAKE_TABLE", "QV_FAKE_LOG"}) unsetenv(v);
  }

  // The mount table: the root, and the given "type source mount-point" mounts.
  void table(const std::vector<std::string>& mounts) {
    // Opening truncates the file, so each call replaces the whole table instead of adding to it.
    std::ofstream out(t.path("mountinfo"));
    out << "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    int id = 30;
    for (const std::string& m : mounts) {
      // Splits at the first two spaces only: "cifs //srv/pub /tmp/x" gives type "cifs", source
      // "//srv/pub" and mount point "/tmp/x", written as "30 21 0:50 / /tmp/x rw - cifs //srv/pub
      // rw".
      std::string type = m.substr(0, m.find(' '));
      std::string rest = m.substr(m.find(' ') + 1);
      std::string source = rest.substr(0, rest.find(' '));
      std::string point = rest.substr(rest.find(' ') + 1);
      out << id++ << " 21 0:50 / " << point << " rw - " << type << " " << source << " rw\n";
    }
  }
  // A fake program: a shell script logging its arguments and its standard input.
  void program(const std::string& name, const std::string& body) {
    const std::string path = t.path("bin/" + name);
    // The script drains its input before the body runs and turns each newline into "|", so an
    // input of several lines stays one log line. The temporary stream closes at the end of the
    // statement, so the file is complete before it is made executable.
    std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" >> \"$QV_FAKE_LOG\"\n"
                        << "echo \"stdin $(tr '\\n' '|')\" >> \"$QV_FAKE_LOG\"\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  std::string state_file() const { return t.read("state/qv/connections"); }

  // Each test gets a new fixture object and so a new tree; no kept file or log carries over.
  TempTree t;
};

TEST_F(RedirectTest, RemoteDrivesAreListedFromQvdrivesAndTheMountTable) {
  t.dir("c");
  t.dir("n");
  t.dir("mnt/share/docs");
  t.dir("mnt/nfs");
  table({"cifs //fileserver/share " + t.path("mnt/share"), "nfs4 nas:/export " + t.path("mnt/nfs")});
  // C: is the only drive that is neither marked remote nor on a network mount, so four of the five
  // are listed. N: counts through its mark alone and, having no network source, shows its host
  // directory.
  ASSERT_EQ(DOS_OK, t.drives("C=c;N=n,remote;S=mnt/share;T=mnt/share/docs;U=mnt/nfs"));
  EXPECT_TRUE(dos_redirector_present());
  EXPECT_FALSE(dos_netware_present());
  const auto list = redirections();
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ(std::make_pair(std::string("N:"), t.path("n")), list[0]);
  EXPECT_EQ(std::make_pair(std::string("S:"), std::string("\\\\fileserver\\share")), list[1]);
  // A drive below the mount point lies on the share too; its path is its own directory.
  EXPECT_EQ(std::make_pair(std::string("T:"), t.path("mnt/share/docs")), list[2]);
  // Only a source in the "//server/share" form is rewritten with backslashes; an NFS source is
  // shown as it stands.
  EXPECT_EQ(std::make_pair(std::string("U:"), std::string("nas:/export")), list[3]);
}

TEST_F(RedirectTest, AHostDirectoryIsConnectedKeptAndCancelledForReal) {
  t.dir("c");
  t.dir("share");
  t.file("share/A.TXT", "a");
  t.dir("mnt/s");
  table({"cifs //srv/pub " + t.path("mnt/s")});
  ASSERT_EQ(DOS_OK, t.drives("C=c;N=c,remote"));
  // The order of the rows matters: the second expects E: to be in use because the first has just
  // taken it. The first also shows that a lower-case letter is accepted, and it is listed as "E:"
  // below.
  struct Case {
    uint8_t type;
    const char* local;
    std::string network;
    DosStatus status;
  } cases[] = {
      {REDIRECT_DISK, "e:", t.path("share"), DOS_OK},
      {REDIRECT_DISK, "E:", t.path("share"), DOSERR_ALREADY_ASSIGNED},
      {REDIRECT_DISK, "C:", t.path("share"), DOSERR_ALREADY_ASSIGNED},
      {REDIRECT_DISK, "F:", "\\\\SRV\\PUB", DOS_OK},  // mounted by the host already
      {REDIRECT_DISK, "G:", t.path("missing"), DOSERR_BAD_NET_NAME},
      {REDIRECT_DISK, "G:", "nonsense", DOSERR_BAD_NET_NAME},
      {REDIRECT_DISK, "G:", t.path("share") + "\ttab", DOSERR_BAD_NET_NAME},
      {REDIRECT_DISK, "G", t.path("share"), DOSERR_INVALID_FUNCTION},
      {REDIRECT_PRINTER, "LPT1", "\\\\server\\printer", DOSERR_NOT_SUPPORTED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.status, dos_redirect_device(c.type, c.local, c.network, "secret")) << c.local << " " << c.network;

  auto list = redirections();
  // The two new connections and N:, which is listed for its remote mark.
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(std::make_pair(std::string("E:"), t.path("share")), list[0]);
  // The share was matched to "//srv/pub" without regard to case, but the name is listed as it was
  // given.
  EXPECT_EQ(std::make_pair(std::string("F:"), std::string("\\\\SRV\\PUB")), list[1]);
  bool remote = false;
  // Drive numbers count from 0 for A:, so 5 is F:.
  ASSERT_EQ(DOS_OK, dos_ioctl_remote(5, remote));
  EXPECT_TRUE(remote);
  std::string host;
  ASSERT_EQ(DOS_OK, dos_host_path("E:\\A.TXT", host));
  EXPECT_EQ(t.path("share/A.TXT"), host);
  // The count reaches up to the highest letter, gaps included: N is the 14th letter, though only
  // C:, E:, F: and N: exist.
  EXPECT_EQ(14, dos_drive_count());  // N: is still the highest
  const std::string kept = state_file();
  EXPECT_NE(std::string::npos, kept.find("E\td\t" + t.path("share")));
  EXPECT_EQ(std::string::npos, kept.find("secret"));

  // The next run finds the connections again.
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  dos_restore_connections();
  // N: is not in the new drive setting and was never a kept connection, so only E: and F: come
  // back.
  ASSERT_EQ(2u, redirections().size());
  ASSERT_EQ(DOS_OK, dos_host_path("F:\\", host));
  EXPECT_EQ(t.path("mnt/s"), host);

  ASSERT_EQ(DOS_OK, dos_chdir("E:\\"));
  // Makes E: (4) the current drive, so that cancelling it has to move the current drive to C: (2).
  dos_select_disk(4);
  EXPECT_EQ(DOS_OK, dos_cancel_redirection("E:"));
  EXPECT_EQ(2, dos_get_drive());  // moved off the cancelled drive
  EXPECT_FALSE(dos_drive_valid(4));
  EXPECT_TRUE(t.exists("share/A.TXT"));  // the directory itself is left alone
  EXPECT_EQ(DOSERR_INVALID_FUNCTION, dos_cancel_redirection("E:"));
  EXPECT_EQ(DOSERR_INVALID_FUNCTION, dos_cancel_redirection("C:"));  // local, not redirected
  EXPECT_EQ(std::string::npos, state_file().find("E\t"));

  // A kept connection whose directory went away is dropped at the start.
  ASSERT_EQ(DOS_OK, dos_redirect_device(REDIRECT_DISK, "H:", t.path("share"), ""));
  std::filesystem::remove_all(t.path("share"));
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  dos_restore_connections();
  EXPECT_FALSE(dos_drive_valid(7));
  EXPECT_EQ(std::string::npos, state_file().find("H\t"));
}

TEST_F(RedirectTest, AMissingMountingProgramIsNamed) {
  t.dir("c");
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  struct Case {
    const char* network;
    const char* missing;
  } cases[] = {{"\\\\server\\share", "gio"}, {"//server/share", "gio"}, {"me@host:/srv", "sshfs"},
               {"host:docs", "sshfs"}};
  // The bin directory holds no scripts in this test, so each form of name gets as far as looking
  // for its program and stops there.
  for (const Case& c : cases) {
    EXPECT_EQ(DOSERR_NOT_SUPPORTED, dos_redirect_device(REDIRECT_DISK, "E:", c.network, "pw")) << c.network;
    EXPECT_EQ(c.missing, dos_redirect_missing_program()) << c.network;
  }
  EXPECT_FALSE(dos_drive_valid(4));
  EXPECT_FALSE(t.exists("log"));
}

// The password reaches the mounting program on its standard input only.
TEST_F(RedirectTest, SharesAreMountedWithThePasswordOnStandardInputOnly) {
  t.dir("c");
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  // gio: the share appears under the gvfs directory; unmounting takes it away.
  program("gio",
          "if [ \"$2\" = \"-u\" ]; then rm -rf \"$XDG_RUNTIME_DIR/gvfs/smb-share:server=srv,share=pub\";"
          " else mkdir -p \"$XDG_RUNTIME_DIR/gvfs/smb-share:server=srv,share=pub\"; fi");
  // sshfs: a mount line in the table; fusermount takes it out again. A wrong password fails.
  program("sshfs",
          "case \"$(tail -n 1 \"$QV_FAKE_LOG\")\" in *wrong*) echo 'read: Permission denied' >&2; exit 1;; esac;"
          " echo \"40 21 0:60 / $2 rw - fuse.sshfs $1 rw\" >> \"$QV_FAKE_TABLE\"");
  // Called as "-u directory", so $2 is the mount point. The result goes to a second file first,
  // because redirecting onto the table would empty it before grep had read it.
  program("fusermount3", "grep -v \" $2 \" \"$QV_FAKE_TABLE\" > \"$QV_FAKE_TABLE.new\"; mv \"$QV_FAKE_TABLE.new\" \"$QV_FAKE_TABLE\"");

  ASSERT_EQ(DOS_OK, dos_redirect_device(REDIRECT_DISK, "G:", "\\\\SRV\\PUB", "gpass"));
  std::string host;
  ASSERT_EQ(DOS_OK, dos_host_path("G:\\", host));
  EXPECT_EQ(t.path("run/gvfs/smb-share:server=srv,share=pub"), host);
  // The script finds "stdin wrong|" as the last log line and exits with "Permission denied", which
  // has to come back as the password error. The letter must stay free, as the next connection uses
  // it again.
  EXPECT_EQ(DOSERR_INVALID_PASSWORD, dos_redirect_device(REDIRECT_DISK, "S:", "me@host:/srv", "wrong"));
  EXPECT_FALSE(t.exists("run/qv-net/S"));  // the mount point made for it is gone again
  ASSERT_EQ(DOS_OK, dos_redirect_device(REDIRECT_DISK, "S:", "me@host:/srv", "spass"));
  ASSERT_EQ(DOS_OK, dos_host_path("S:\\", host));
  EXPECT_EQ(t.path("run/qv-net/S"), host);
  auto list = redirections();
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(std::make_pair(std::string("G:"), std::string("\\\\SRV\\PUB")), list[0]);
  EXPECT_EQ(std::make_pair(std::string("S:"), std::string("me@host:/srv")), list[1]);

  // A new run finds both mounts still there and maps them again, without mounting anything.
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  // Every run of a script adds to the log, so an unchanged size proves that the restore started
  // none.
  const size_t logged = t.read("log").size();
  dos_restore_connections();
  EXPECT_EQ(2u, redirections().size());
  EXPECT_EQ(logged, t.read("log").size());

  EXPECT_EQ(DOS_OK, dos_cancel_redirection("G:"));
  EXPECT_EQ(DOS_OK, dos_cancel_redirection("S:"));
  EXPECT_FALSE(t.exists("run/gvfs/smb-share:server=srv,share=pub"));
  // The fusermount3 script edits only the table, so the directory is removed by the cancelling
  // itself.
  EXPECT_FALSE(t.exists("run/qv-net/S"));
  EXPECT_TRUE(redirections().empty());

  const std::string log = t.read("log");
  // The input is two empty lines followed by the password, each newline shown as "|".
  EXPECT_NE(std::string::npos, log.find("gio mount smb://SRV/PUB\nstdin ||gpass|\n")) << log;
  EXPECT_NE(std::string::npos, log.find("gio mount -u smb://SRV/PUB\n")) << log;
  EXPECT_NE(std::string::npos, log.find("sshfs me@host:/srv " + t.path("run/qv-net/S") +
                                        " -o StrictHostKeyChecking=yes -o password_stdin\nstdin spass|\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("fusermount3 -u " + t.path("run/qv-net/S"))) << log;
  // Never on a command line, never in the kept file.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    for (const char* secret : {"gpass", "spass", "wrong"})
      if (line.find(secret) != std::string::npos) {
        // rfind with position 0 can match only at the start of the line, so this demands that a
        // line holding a password is a logged input line, not one with arguments.
        EXPECT_EQ(0u, line.rfind("stdin ", 0)) << line;
      }
  for (const char* secret : {"gpass", "spass", "wrong"})
    EXPECT_EQ(std::string::npos, state_file().find(secret));
}

// The type of the root file system differs between machines, so it only has to be non-empty. The
// "fuse." prefix alone does not make a type a network one: sshfs counts, archivemount does not.
TEST(Mounts, TheRootIsMounted) {
  MountEntry m;
  ASSERT_TRUE(mount_of("/", m));
  EXPECT_EQ("/", m.mount_point);
  EXPECT_FALSE(m.fs_type.empty());
  EXPECT_TRUE(is_network_fs_type("nfs4"));
  EXPECT_TRUE(is_network_fs_type("fuse.sshfs"));
  EXPECT_FALSE(is_network_fs_type("fuse.archivemount"));
  EXPECT_FALSE(is_network_fs_type("ext4"));
}

}  // namespace
}  // namespace qv::dos
