#include "platform/dos/internal/name_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/drives.h"
#include "platform/dos/files.h"
#include "platform/dos/internal/dos_state.h"
#include "platform/dos/names.h"
#include "platform/dos/test_tree.h"
#include "platform/text/codec.h"

namespace qv::dos {
namespace {

using testing::TempTree;

std::string ascii_upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}
std::string ascii_lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return s;
}

// Sibling sets where a lookup by spellings could go wrong. For every name typed (each host
// name, its upper- and lower-case forms, the `typed` extras) the probe, where it is sure, must
// name the entry the directory's whole table names; for every host name, it must agree with the
// table on whether the name is its own. `sure` are the typed names the probe must answer (the
// fast path is really taken), `own` the host names it must know keep their names.
TEST(NameProbe, AgreesWithTheWholeTable) {
  struct Case {
    std::vector<std::string> hosts;  // UTF-8; "a=b" makes a hard link a to b
    std::vector<std::string> typed;  // CP932 as typed
    std::vector<std::string> sure;
    std::vector<std::string> own;
  } cases[] = {
      {{"small"}, {"Small", "smalL"}, {"small", "SMALL", "Small", "smalL"}, {"small"}},
      {{"SMALL", "small"}, {}, {"small", "SMALL", "Small"}, {"SMALL"}},  // small gets an alias
      {{"Small", "small"}, {"sMall"}, {"SMALL", "Small", "small", "sMall"}, {"Small"}},
      {{"sMALL", "small", "smaLL"}, {"SMAll"}, {"sMALL", "small", "SMALL", "SMAll"}, {"sMALL"}},
      {{"README.TXT", "readme.txt", "ReadMe.Txt"}, {}, {"readme.txt", "README.TXT"}, {"README.TXT"}},
      {{"123", "1-2", "$$$.$$$"}, {"456"}, {"123", "1-2", "$$$.$$$"}, {"123", "1-2", "$$$.$$$"}},
      {{"Makefile", "makefile"}, {}, {"MAKEFILE", "Makefile", "makefile"}, {"Makefile"}},
      // Names with '~': a kept name and the alias numbering around it belong to the table.
      {{"LONGFI~1.TXT", "longfilename.txt", "AB~1", "ab~1"}, {"LONGFI~2.TXT"}, {}, {"AB~1", "LONGFI~1.TXT"}},
      // Names that need aliases, Japanese names, too many letters to try: the table decides.
      {{"a b", "ab.c.d", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "abcdefgh.ijk"},
       {"\x93\xFA\x96\x7B.TXT", "AB", "ABCDEF~1.IJK"}, {}, {}},
      // The same inode under two spellings, as where case is ignored: unsure. BAR is another
      // entry than Bar (a link to it), and the first.
      {{"FOO", "foo=FOO", "Bar", "BAR=Bar"}, {}, {"BAR", "Bar", "bar"}, {"BAR"}},
      {{"dir.d/", "link@"}, {}, {"LINK", "DIR.D", "dir.d", "link"}, {"dir.d", "link"}},
  };
  for (const Case& c : cases) {
    TempTree t;
    const std::string dir = t.path("d");
    t.dir("d");
    std::vector<std::string> names;
    std::string set;
    for (std::string h : c.hosts) {
      const std::string at = dir + "/";
      if (size_t eq = h.find('='); eq != std::string::npos) {
        ASSERT_EQ(0, link((at + h.substr(eq + 1)).c_str(), (at + h.substr(0, eq)).c_str()));
        h.resize(eq);
      } else if (h.back() == '/') {
        h.pop_back();
        t.dir("d/" + h);
      } else if (h.back() == '@') {
        h.pop_back();
        ASSERT_EQ(0, symlink("nowhere", (at + h).c_str()));
      } else {
        t.file("d/" + h);
      }
      names.push_back(h);
      set += " " + h;
    }
    const NameTable table(names);

    std::vector<std::string> typed = c.typed;
    for (const std::string& h : names) {
      auto cp = text::utf8_to_cp932(h);
      const std::string dos = cp ? *cp : h;
      for (const std::string& v : {dos, ascii_upper(dos), ascii_lower(dos)}) typed.push_back(v);
    }
    for (const std::string& q : typed) {
      const long idx = table.find(q);
      std::string host;
      const bool sure = probe_dos_name_in(dir, q, host);
      if (sure) {
        ASSERT_GE(idx, 0) << set << " typed " << q << ": the probe found " << host;
        EXPECT_EQ(names[static_cast<size_t>(idx)], host) << set << " typed " << q;
        EXPECT_EQ(table.dos_name(static_cast<size_t>(idx)), host) << set << " typed " << q;
      }
      bool want = false;
      for (const std::string& w : c.sure) want = want || w == q;
      if (want) {
        EXPECT_TRUE(sure) << set << " typed " << q;
      }
    }
    for (size_t i = 0; i < names.size(); ++i) {
      const bool own = probe_own_name_in(dir, names[i]);
      if (own) {
        EXPECT_EQ(names[i], table.dos_name(i)) << set << " host " << names[i];
      }
      bool want = false;
      for (const std::string& o : c.own) want = want || o == names[i];
      EXPECT_EQ(want, own) << set << " host " << names[i];
    }
  }
}

// Starting in a small directory below a large one: the large one's names are not read, the
// paths come out as its full table would give them, and a name the table would alias still
// goes through the table.
TEST(NameProbe, APathThroughALargeDirectoryReadsNoNamesThere) {
  TempTree t;
  t.dir("c/big/small");
  t.dir("c/big/Other");
  t.dir("c/big/other");
  t.file("c/big/small/inner.txt");
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big/f%05d.dat", i);
    t.file(std::string("c/") + name);
  }
  struct stat st;
  ASSERT_EQ(0, stat(t.path("c/big").c_str(), &st));
  ASSERT_GE(st.st_size, 32 * 1024) << "the directory must count as large";
  ASSERT_EQ(DOS_OK, t.drives("C=c"));
  const std::string big = t.path("c/big");
  usleep(30000);  // the directory's last change clearly past: its answers may be kept

  std::string dos;
  ASSERT_EQ(DOS_OK, dos_path_from_host(t.path("c/big/small"), dos));
  EXPECT_EQ("C:\\big\\small", dos);
  EXPECT_FALSE(dos_state().names.holds(big));
  uint8_t attr = 0;
  ASSERT_EQ(DOS_OK, dos_get_attributes("C:\\BIG\\SMALL\\INNER.TXT", attr));
  EXPECT_EQ(DOS_OK, dos_get_attributes("C:\\big\\F00042.DAT", attr));
  EXPECT_FALSE(dos_state().names.holds(big));

  // Passed again, the answer kept is used (no look at the file system's type is needed)...
  inject_host_error(HostOp::StatFs, EIO, 1 << 20);
  ASSERT_EQ(DOS_OK, dos_get_attributes("C:\\BIG\\SMALL\\INNER.TXT", attr));
  EXPECT_FALSE(dos_state().names.holds(big));
  clear_injected_errors();
  // ... while the directory stays as it was: a new "SMALL" comes first now.
  t.dir("c/big/SMALL");
  EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_get_attributes("C:\\BIG\\SMALL\\INNER.TXT", attr));
  ASSERT_EQ(DOS_OK, dos_get_attributes("C:\\BIG\\SMALL", attr));
  t.file("c/big/SMALL/INNER.TXT");
  EXPECT_EQ(DOS_OK, dos_get_attributes("C:\\BIG\\SMALL\\INNER.TXT", attr));
  std::filesystem::remove_all(t.path("c/big/SMALL"));

  // "other" comes after "Other": its DOS name is an alias, which only the table can give.
  ASSERT_EQ(DOS_OK, dos_path_from_host(t.path("c/big/other"), dos));
  EXPECT_TRUE(dos_state().names.holds(big));
  EXPECT_EQ(0u, dos.rfind("C:\\big\\OTHER~", 0)) << dos;
}

}  // namespace
}  // namespace qv::dos
