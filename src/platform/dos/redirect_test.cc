#include "platform/dos/redirect.h"

#include <gtest/gtest.h>

#include "platform/dos/disk.h"
#include "platform/dos/drives.h"
#include "platform/dos/mounts.h"
#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

using testing::TempTree;

std::vector<std::pair<std::string, std::string>> redirections() {
  std::vector<std::pair<std::string, std::string>> out;
  std::string local, network;
  for (int i = 0; dos_get_redirection(i, local, network) == DOS_OK; ++i)
    out.emplace_back(local, network);
  return out;
}

TEST(Redirect, ListsConnectsAndCancelsDriveLetters) {
  TempTree t;
  t.dir("share");
  ASSERT_EQ(DOS_OK, t.drives("C=c;N=n,remote"));
  EXPECT_TRUE(dos_redirector_present());
  EXPECT_FALSE(dos_netware_present());
  auto list = redirections();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("N:", list[0].first);
  EXPECT_EQ(t.path("n"), list[0].second);

  struct Case {
    uint8_t type;
    const char* local;
    std::string network;
    DosStatus status;
  } cases[] = {
      {REDIRECT_DISK, "e:", t.path("share"), DOS_OK},
      {REDIRECT_DISK, "E:", t.path("share"), DOSERR_ALREADY_ASSIGNED},
      {REDIRECT_DISK, "C:", t.path("share"), DOSERR_ALREADY_ASSIGNED},
      {REDIRECT_DISK, "F:", "\\\\nosuchserver\\share", DOSERR_BAD_NET_NAME},
      {REDIRECT_DISK, "F:", t.path("missing"), DOSERR_BAD_NET_NAME},
      {REDIRECT_DISK, "F", t.path("share"), DOSERR_INVALID_FUNCTION},
      {REDIRECT_PRINTER, "LPT1", "\\\\server\\printer", DOSERR_NOT_SUPPORTED},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.status, dos_redirect_device(c.type, c.local, c.network, "secret")) << c.local;

  list = redirections();
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("E:", list[0].first);
  bool remote = false;
  ASSERT_EQ(DOS_OK, dos_ioctl_remote(5, remote));
  EXPECT_TRUE(remote);
  EXPECT_EQ(14, dos_drive_count());  // N: is still the highest

  ASSERT_EQ(DOS_OK, dos_chdir("E:\\"));
  dos_select_disk(4);
  EXPECT_EQ(DOS_OK, dos_cancel_redirection("E:"));
  EXPECT_EQ(2, dos_get_drive());  // moved off the cancelled drive
  EXPECT_FALSE(dos_drive_valid(4));
  EXPECT_EQ(DOSERR_INVALID_FUNCTION, dos_cancel_redirection("E:"));
  EXPECT_EQ(DOSERR_INVALID_FUNCTION, dos_cancel_redirection("C:"));  // local, not redirected
  EXPECT_EQ(1u, redirections().size());
}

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
