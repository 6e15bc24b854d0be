#include "platform/dos/user_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dos/drives.h"
#include "platform/dos/test_tree.h"

namespace qv::dos {
namespace {

// UTF-8 text in a source compiled for Shift-JIS literals.
std::string utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// Every way a user names a directory reads the same: DOS names and aliases (Japanese ones too),
// host names in any letter case and in Japanese, host paths and relative paths that leave the
// drive; what is missing is kept as typed for a destination, or refused where it must exist.
TEST(UserPath, EveryFormResolvesTheSameWay) {
  testing::TempTree t;
  t.dir("c/DOCS/OLD");
  t.dir("c/My Long Folder");
  t.dir("c/" + utf8(u8"日本語のフォルダ"));
  t.dir("d/SUB");
  ASSERT_EQ(DOS_OK, t.drives("C=c;D=d"));
  const std::string home = t.path("c/DOCS");
  ::setenv("HOME", home.c_str(), 1);

  struct Case {
    std::string typed;
    bool must_exist;
    DosStatus status;
    std::string dos_path;
  };
  const Case cases[] = {
      {"C:\\DOCS", true, DOS_OK, "C:\\DOCS"},
      {"docs\\old", true, DOS_OK, "C:\\DOCS\\OLD"},
      {"c:docs/old/", true, DOS_OK, "C:\\DOCS\\OLD"},
      {"C:\\my long folder", true, DOS_OK, "C:\\MYLONG~1"},
      {"MYLONG~1", true, DOS_OK, "C:\\MYLONG~1"},
      {"日本語のフォルダ", true, DOS_OK, "C:\\日本語~1"},  // the host name typed in Shift-JIS
      {"日本語~1", true, DOS_OK, "C:\\日本語~1"},          // its alias
      {"../d/sub", true, DOS_OK, "D:\\SUB"},                // leaves C: for the drive holding it
      {"..\\d", true, DOS_OK, "D:\\"},
      {t.path("d/SUB"), true, DOS_OK, "D:\\SUB"},           // a host path
      {"~/OLD", true, DOS_OK, "C:\\DOCS\\OLD"},
      {"~", true, DOS_OK, "C:\\DOCS"},
      {"DOCS\\NEW\\DEEP", false, DOS_OK, "C:\\DOCS\\NEW\\DEEP"},  // a destination to be made
      {"DOCS\\NEW", true, DOSERR_PATH_NOT_FOUND, ""},
      {"DOCS\\A*", false, DOSERR_PATH_NOT_FOUND, ""},
      {"X:\\", true, DOSERR_INVALID_DRIVE, ""},
      {"/", true, DOSERR_PATH_NOT_FOUND, ""},                // no drive holds it
      {"../../../../../../../../..", true, DOSERR_PATH_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string out;
    EXPECT_EQ(c.status, dos_resolve_user_path(c.typed, c.must_exist, out));
    if (c.status == DOS_OK) {
      EXPECT_EQ(c.dos_path, out);
    }
  }
}

}  // namespace
}  // namespace qv::dos
