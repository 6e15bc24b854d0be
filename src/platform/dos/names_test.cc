#include "platform/dos/names.h"

#include "platform/dos/internal/name_cache.h"
#include "platform/dos/test_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <set>

namespace qv::dos {
namespace {

TEST(Names, ValidEightThree) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"README.TXT", true},  {"readme.txt", true},   {"A", true},          {"ABCDEFGH.IJK", true},
      {"ABCDEFGHI", false},  {"A.BCDE", false},      {"A.B.C", false},     {".PROFILE", false},
      {"ABC.", false},       {"", false},            {"A B", false},       {"A+B", false},
      {"A;B", false},        {"A[1]", false},        {"$(X)", true},       {"~!#%&'", true},
      {"\x95\x5C.TXT", true},  // 表.TXT: a trail byte 0x5C is part of the character
      {"\x95", false},          // a lead byte without trail byte
      {"\xB1\xB2\xB3", true},   // half-width katakana
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, is_valid_83(c.name)) << c.name;
}

TEST(Names, AliasForms) {
  struct Case {
    const char* host;
    unsigned number;
    const char* alias;
  } cases[] = {
      {"longfilename.txt", 1, "LONGFI~1.TXT"},
      {"longfilename.txt", 10, "LONGF~10.TXT"},
      {"a+b,c;d=e[f].txt", 1, "A_B_C_~1.TXT"},
      {"x.jpeg", 1, "X~1.JPE"},
      {".bashrc", 1, "BASHRC~1"},
      {"my.archive.tar.gz", 1, "MYARCH~1.GZ"},
      {"with space.doc", 1, "WITHSP~1.DOC"},
      {"...", 1, "_~1"},
      // Double-byte characters are never split: 日本語ファイル (CP932) keeps whole characters.
      {"\x93\xFA\x96\x7B\x8C\xEA\x83\x74\x83\x40\x83\x43\x83\x8B.txt", 1,
       "\x93\xFA\x96\x7B\x8C\xEA~1.TXT"},
      {"a\x93\xFA\x96\x7B\x8C\xEA\x83\x74.txt", 1, "A\x93\xFA\x96\x7B~1.TXT"},
  };
  for (const Case& c : cases) {
    std::string base, ext;
    alias_parts(c.host, base, ext);
    EXPECT_EQ(c.alias, make_alias(base, ext, c.number)) << c.host;
  }
}

std::map<std::string, std::string> mapping(const std::vector<std::string>& names) {
  NameTable t(names);
  std::map<std::string, std::string> m;
  for (size_t i = 0; i < names.size(); ++i) m[names[i]] = t.dos_name(i);
  return m;
}

// The number of an alias STEM~N.EXT of the given stem and extension, or 0 for another name.
unsigned alias_number(const std::string& dos, const std::string& stem, const std::string& ext) {
  const std::string head = stem + "~", tail = ext.empty() ? "" : "." + ext;
  if (dos.size() <= head.size() + tail.size() || dos.compare(0, head.size(), head) != 0 ||
      dos.compare(dos.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const std::string digits = dos.substr(head.size(), dos.size() - head.size() - tail.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<unsigned>(std::stoul(digits));
}

TEST(Names, TableKeepsValidNamesAndNumbersTheRestByHostName) {
  std::vector<std::string> names = {"zeta-longname.txt", "Alpha-longname.txt", "README.TXT",
                                    "readme.txt", "LONGNA~1.TXT", "longname-b.txt",
                                    "longname-a.txt", "notes.md"};
  auto m = mapping(names);
  EXPECT_EQ("README.TXT", m["README.TXT"]);    // first in byte order keeps the name
  EXPECT_EQ("README~1.TXT", m["readme.txt"]);  // its case twin gets an alias
  EXPECT_EQ("LONGNA~1.TXT", m["LONGNA~1.TXT"]);  // a real name that looks like an alias
  // Two names of one stem: numbers of their own from 2 to 9, never the ~1 of a name alone.
  const unsigned a = alias_number(m["longname-a.txt"], "LONGNA", "TXT");
  const unsigned b = alias_number(m["longname-b.txt"], "LONGNA", "TXT");
  EXPECT_TRUE(a >= 2 && a <= 9) << m["longname-a.txt"];
  EXPECT_TRUE(b >= 2 && b <= 9) << m["longname-b.txt"];
  EXPECT_NE(a, b);
  EXPECT_EQ("ALPHA-~1.TXT", m["Alpha-longname.txt"]);  // alone with its stem
  EXPECT_EQ("ZETA-L~1.TXT", m["zeta-longname.txt"]);
  EXPECT_EQ("notes.md", m["notes.md"]);  // valid 8.3 in lower case: shown as spelled
}

// An alias is a function of the host name and of the names it meets: the same for every
// process, whatever the program did before, and a file added or removed changes no other
// file's alias unless the two wanted the same one.
TEST(Names, AliasesDependOnlyOnTheNamesThatMeet) {
  std::vector<std::string> photos;
  for (int i = 0; i < 30; ++i) photos.push_back("IMG_2023" + std::to_string(1201 + i * 7) + ".jpg");
  photos.push_back("IMG_202309.jpg");
  const auto before = mapping(photos);
  // The names of the example: a file that sorts first does not take another's number.
  std::vector<std::string> more = photos;
  more.push_back("IMG_2023011.jpg");
  const auto after = mapping(more);
  EXPECT_EQ(before.at("IMG_202309.jpg"), after.at("IMG_202309.jpg"));

  // One name at a time added to the directory and taken away again: the others that change
  // are few (only where two wanted one number), where numbering in order would move most.
  size_t moved = 0;
  const std::vector<std::string> newcomers = {"IMG_2023000.jpg", "IMG_20230101_x.jpg", "IMG_20~1.JPG",
                                              "img_2024.jpeg", "IMG_20231231.jpg", "IMG_2022.jpg",
                                              "IMG_2099.jpg", "IMG_20.long.jpg"};
  for (const std::string& extra : newcomers) {
    std::vector<std::string> with = photos;
    with.push_back(extra);
    const auto m = mapping(with);
    for (const std::string& p : photos) moved += m.at(p) != before.at(p);
  }
  EXPECT_LE(moved, newcomers.size()) << "aliases moved by names that did not meet them";

  // A name alone with its stem is STEM~1; once two share it, neither is: an alias ~1 noted
  // while a file was alone never comes to name another file.
  EXPECT_EQ("LONGFI~1.TXT", mapping({"longfile one.txt"}).at("longfile one.txt"));
  const auto two = mapping({"longfile one.txt", "longfile two.txt"});
  EXPECT_NE("LONGFI~1.TXT", two.at("longfile one.txt"));
  EXPECT_NE("LONGFI~1.TXT", two.at("longfile two.txt"));
  // The same names in any other table of the same directory (another process).
  EXPECT_EQ(two, mapping({"longfile two.txt", "longfile one.txt"}));
}

TEST(Names, TableDoesNotDependOnHostOrderAndNamesAreUnique) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("report-" + std::to_string(i) + ".document");
  for (int i = 0; i < 5; ++i) names.push_back("REPORT~" + std::to_string(i + 1) + ".DOC");
  names.push_back("Report.doc");
  names.push_back("report.DOC");
  auto expected = mapping(names);
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(names.begin(), names.end(), rng);
    EXPECT_EQ(expected, mapping(names));
  }
  std::map<std::string, int> seen;
  for (auto& [host, dos] : expected) {
    EXPECT_TRUE(is_valid_83(dos)) << host << " -> " << dos;
    EXPECT_EQ(1, ++seen[upper_dos_name(dos)]) << dos << " given twice";
  }
}

// Random host names of every kind: each gets a valid, unique DOS name that finds it again, in
// any case, and the table is the same for every order of the names.
TEST(Names, RandomNamesRoundTrip) {
  const std::vector<std::string> pieces = {
      "a", "B", "long", "name", ".", ".", " ", "+", ";", "[", "~1", "txt", "TXT", "jpeg",
      "\xE6\x97\xA5", "\xE8\xA1\xA8", "\xEF\xBD\xB1", "\xF0\x9F\x98\x80", "\xFF", "-", "_", "0"};
  std::mt19937 rng(42);
  std::set<std::string> unique;
  while (unique.size() < 2000) {
    std::string n;
    int parts = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < parts; ++i) n += pieces[rng() % pieces.size()];
    if (n == "." || n == "..") continue;
    unique.insert(n);
  }
  std::vector<std::string> names(unique.begin(), unique.end());
  std::shuffle(names.begin(), names.end(), rng);
  NameTable t(names);
  std::map<std::string, int> seen;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& dos = t.dos_name(i);
    ASSERT_TRUE(is_valid_83(dos)) << names[i] << " -> " << dos;
    ASSERT_EQ(1, ++seen[upper_dos_name(dos)]) << dos;
    EXPECT_EQ(static_cast<long>(i), t.find(upper_dos_name(dos))) << dos;
  }
  auto expected = mapping(names);
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(expected, mapping(names));
}

TEST(Names, JapaneseAndUnconvertibleHostNames) {
  // UTF-8 host names: 日本.TXT fits 8.3 as Shift-JIS; 日本語のファイル名.txt does not.
  std::vector<std::string> names = {"\xE6\x97\xA5\xE6\x9C\xAC.TXT",
                                    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95"
                                    "\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D.txt",
                                    "bad\xFF\xFE.txt", "emoji\xF0\x9F\x98\x80.txt"};
  NameTable t(names);
  EXPECT_EQ("\x93\xFA\x96\x7B.TXT", t.dos_name(0));
  EXPECT_FALSE(t.is_alias(0));
  EXPECT_EQ("\x93\xFA\x96\x7B\x8C\xEA~1.TXT", t.dos_name(1));
  EXPECT_EQ("BAD__~1.TXT", t.dos_name(2));  // bytes that are not UTF-8
  EXPECT_EQ("EMOJI_~1.TXT", t.dos_name(3));  // no CP932 character
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(static_cast<long>(i), t.find(t.dos_name(i))) << i;
    EXPECT_EQ(static_cast<long>(i), t.find(upper_dos_name(t.dos_name(i)))) << i;
  }
  EXPECT_EQ(-1, t.find("NOPE.TXT"));

  // Host names that are not UTF-8 but Shift-JIS, as archives made on Japanese systems hold
  // them: 日本.TXT, 表.TXT and ｱｲｳ are those names; one cut after a lead byte is neither.
  const std::vector<std::string> sjis = {"\x93\xFA\x96\x7B.TXT", "\x95\x5C.TXT", "\xB1\xB2\xB3",
                                         "\x93\xFA\x96.TXT", "\x93\xFA\x96\x7B\x8C\xEA\x83\x74\x83\x40.txt"};
  NameTable st(sjis);
  const char* expected[] = {"\x93\xFA\x96\x7B.TXT", "\x95\x5C.TXT", "\xB1\xB2\xB3", "___~1.TXT",
                            "\x93\xFA\x96\x7B\x8C\xEA~1.TXT"};
  for (size_t i = 0; i < sjis.size(); ++i) {
    EXPECT_EQ(expected[i], st.dos_name(i)) << i;
    EXPECT_EQ(i == 3 || i == 4, st.is_alias(i)) << i;
    EXPECT_EQ(static_cast<long>(i), st.find(upper_dos_name(st.dos_name(i)))) << i;
  }
}

// A directory where every host name is a valid 8.3 name of its own (UTF-8 Japanese ones as
// their Shift-JIS names): each keeps it, in any host order, and is found in either case.
TEST(Names, DirectoryOfValidNamesKeepsThemAll) {
  std::vector<std::string> names = {"README.TXT", "notes.md", "\xE6\x97\xA5\xE6\x9C\xAC.TXT",
                                    "\x95\x5C.TXT", "A", "zz.Z"};
  const char* dos[] = {"README.TXT", "notes.md", "\x93\xFA\x96\x7B.TXT", "\x95\x5C.TXT", "A", "zz.Z"};
  for (int round = 0; round < 2; ++round) {
    NameTable t(names);
    for (size_t i = 0; i < names.size(); ++i) {
      const size_t k = round == 0 ? i : names.size() - 1 - i;
      EXPECT_EQ(dos[k], t.dos_name(i)) << names[i];
      EXPECT_FALSE(t.is_alias(i)) << names[i];
      EXPECT_EQ(static_cast<long>(i), t.find(upper_dos_name(dos[k]))) << names[i];
      std::string lower = dos[k];
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(static_cast<long>(i), t.find(lower)) << names[i];
    }
    std::reverse(names.begin(), names.end());
  }
}

// Numbers past 9 shorten the base; two stems can then reach the same alias ("LONGF~10.TXT"
// from stem LONGF and from stem LONGFI): each name is given one, no alias twice.
TEST(Names, AliasNumbersPastNineAndStemsThatMeet) {
  std::vector<std::string> names;
  for (int i = 1; i <= 11; ++i) names.push_back("longfi-" + std::to_string(i) + "-x.txt");
  for (const char* n : {"longf..txt", "longf...txt", "longf .txt", "longf  .txt", "longf   .txt",
                        "longf. .txt", ".longf.txt", "..longf.txt", "longf. ..txt", "longf.. .txt",
                        "longf ..txt"})
    names.push_back(n);
  auto m = mapping(names);
  // Stem LONGFI has 2..9 (eight names); the other three go on past 9 with the base cut to
  // LONGF, where stem LONGF's names past its own 2..9 go too.
  std::set<unsigned> one_digit;
  size_t past_nine = 0;
  for (int i = 1; i <= 11; ++i) {
    const std::string& dos = m["longfi-" + std::to_string(i) + "-x.txt"];
    if (unsigned n = alias_number(dos, "LONGFI", "TXT"); n != 0) {
      EXPECT_TRUE(n >= 2 && n <= 9) << dos;
      one_digit.insert(n);
    } else {
      EXPECT_GE(alias_number(dos, "LONGF", "TXT"), 10u) << dos;
      ++past_nine;
    }
  }
  EXPECT_EQ(8u, one_digit.size());
  EXPECT_EQ(3u, past_nine);
  NameTable t(names);
  std::set<std::string> seen;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(seen.insert(t.dos_name(i)).second) << t.dos_name(i) << " given twice";
    std::string lower = t.dos_name(i);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(static_cast<long>(i), t.find(lower)) << lower;
  }
}

// Entries removed and added one by one: the others keep their names, every name is found by
// its DOS name in either case and by a host name that is no DOS name, and the host list
// follows in step.
TEST(Names, AddAndRemoveKeepNamesAndLookups) {
  std::vector<std::string> initial = {"alpha-longname.txt", "README.TXT", "readme.txt",
                                      "\xE6\x97\xA5\xE6\x9C\xAC.TXT",  // 日本.TXT
                                      "a very long host name that is longer than twelve.bytes",
                                      "beta-longname.txt", "notes.md"};
  std::vector<std::string> hosts = initial;  // what the table's host list must hold
  NameTable t(hosts);
  std::vector<std::string> dos;
  for (size_t i = 0; i < t.size(); ++i) dos.push_back(t.dos_name(i));

  auto check = [&](const char* when) {
    ASSERT_EQ(hosts.size(), t.size()) << when;
    ASSERT_EQ(hosts.size(), t.hosts().size()) << when;
    std::set<std::string> seen;
    for (size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(hosts[i], t.hosts()[i]) << when << " " << i;
      EXPECT_EQ(dos[i], t.dos_name(i)) << when << " " << i;
      EXPECT_TRUE(seen.insert(upper_dos_name(t.dos_name(i))).second) << when << " " << dos[i];
      EXPECT_EQ(static_cast<long>(i), t.find(upper_dos_name(dos[i]))) << when << " " << dos[i];
      std::string lower = dos[i];
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(static_cast<long>(i), t.find(lower)) << when << " " << lower;
      // A host name that could be a DOS name matches the entry of that DOS name first.
      if (!is_valid_83(hosts[i])) {
        EXPECT_EQ(static_cast<long>(i), t.find(hosts[i])) << when << " " << hosts[i];
      }
    }
  };
  check("built");

  auto remove = [&](std::string_view host) {
    const long at = std::find(hosts.begin(), hosts.end(), host) - hosts.begin();
    ASSERT_LT(at, static_cast<long>(hosts.size())) << host;
    t.remove(static_cast<size_t>(at));
    hosts.erase(hosts.begin() + at);
    dos.erase(dos.begin() + at);
  };
  auto add = [&](std::string_view host) {
    t.add(host);
    hosts.emplace_back(host);
    dos.push_back(t.dos_name(t.size() - 1));
  };
  remove("alpha-longname.txt");  // the first entry
  remove("notes.md");            // the last
  check("removed");
  add("alpha-longname-2.txt");   // alone with its stem again: ~1
  EXPECT_EQ("ALPHA-~1.TXT", dos.back());
  add("Readme.Txt");             // both spellings taken, README~1 too: a number of its own
  EXPECT_GE(alias_number(dos.back(), "README", "TXT"), 2u) << dos.back();
  add("NOTES.MD");               // free again
  EXPECT_EQ("NOTES.MD", dos.back());
  add("beta-longname-2.txt");    // BETA-L~1 stays where it is
  EXPECT_GE(alias_number(dos.back(), "BETA-L", "TXT"), 2u) << dos.back();
  remove("README.TXT");          // in the middle
  check("changed");
  EXPECT_EQ(-1, t.hosts().index_of("README.TXT"));
  // A typed name is longer than a DOS name or holds a zero byte: never a table name.
  EXPECT_EQ(-1, t.find(std::string("NOTES.MD\0X", 10)));
  EXPECT_EQ(-1, t.find("NOTES.MD.TOO.LONG"));

  // The directory read again in another order with one entry more: the names stay.
  NameList again;
  for (size_t i = hosts.size(); i-- > 0;) again.push_back(hosts[i]);
  again.push_back("alpha-longname-3.txt");
  NameTable t2(again, t);
  for (size_t i = 0; i + 1 < again.size(); ++i)
    EXPECT_EQ(t.dos_name(static_cast<size_t>(t.hosts().index_of(again[i]))), t2.dos_name(i)) << again[i];
  EXPECT_GE(alias_number(t2.dos_name(again.size() - 1), "ALPHA-", "TXT"), 2u);
}

// The cached names of a directory change in place, or in a copy while someone still holds
// them: the holder keeps what it had, and every copy's host names are its own table's.
TEST(NameCache, ChangesWhileTheNamesAreHeldGoToACopy) {
  testing::TempTree t;
  t.file("longname-a.txt");
  t.file("B.TXT");
  const std::string dir = t.root();
  NameCache cache;
  int err = 0;
  auto held = cache.get(dir, err);
  ASSERT_TRUE(held) << err;
  ASSERT_EQ(2u, held->host_names.size());
  EXPECT_EQ(&held->host_names, &held->table.hosts());

  t.file("longname-b.txt");
  cache.note_added(dir, "longname-b.txt");
  auto now = cache.get(dir, err);
  ASSERT_TRUE(now);
  EXPECT_NE(held.get(), now.get());
  EXPECT_EQ(2u, held->host_names.size());
  ASSERT_EQ(3u, now->host_names.size());
  EXPECT_EQ(&now->host_names, &now->table.hosts());
  EXPECT_EQ("longname-b.txt", now->host_names[2]);
  const std::string b_name = now->table.dos_name(2);
  EXPECT_EQ("LONGNA~1.TXT", now->table.dos_name(0));  // kept while it is in use
  EXPECT_NE("LONGNA~1.TXT", b_name);
  held.reset();

  ASSERT_EQ(0, std::remove(t.path("longname-a.txt").c_str()));
  cache.note_removed(dir, "longname-a.txt");
  auto after = cache.get(dir, err);
  ASSERT_TRUE(after);
  EXPECT_EQ(3u, now->host_names.size());
  ASSERT_EQ(2u, after->host_names.size());
  EXPECT_EQ(&after->host_names, &after->table.hosts());
  EXPECT_EQ(-1, after->host_names.index_of("longname-a.txt"));
  const long b = after->table.find(b_name);
  ASSERT_GE(b, 0);
  EXPECT_EQ("longname-b.txt", after->host_names[static_cast<size_t>(b)]);
}

// While a command works the names it was handed stay (a file added beside LONGNA~1 leaves it
// so); once the names are settled, the directory is named as the host names alone name it, and
// a read of the changed directory no longer keeps the old names either.
TEST(NameCache, SettledNamesAreThoseOfAFreshTable) {
  testing::TempTree t;
  t.file("longname-a.txt");
  const std::string dir = t.root();
  auto fresh = [&] {
    std::vector<HostDirEntry> entries;
    EXPECT_EQ(0, host_fs().list_dir(dir, entries, nullptr, false));
    std::map<std::string, std::string> m;
    std::vector<std::string> hosts;
    for (const HostDirEntry& e : entries) hosts.push_back(e.name);
    NameTable table(hosts);
    for (size_t i = 0; i < hosts.size(); ++i) m[hosts[i]] = table.dos_name(i);
    return m;
  };
  auto cached = [&](NameCache& cache) {
    int err = 0;
    auto d = cache.get(dir, err);
    std::map<std::string, std::string> m;
    for (size_t i = 0; d && i < d->host_names.size(); ++i)
      m[std::string(d->host_names[i])] = d->table.dos_name(i);
    return m;
  };
  for (bool outside : {false, true}) {
    NameCache cache;
    EXPECT_EQ("LONGNA~1.TXT", cached(cache)["longname-a.txt"]);
    t.file("longname-b.txt");
    if (outside) {
      cache.invalidate(dir);  // read again, as after another program's change
    } else {
      cache.note_added(dir, "longname-b.txt");
    }
    EXPECT_EQ("LONGNA~1.TXT", cached(cache)["longname-a.txt"]) << outside;
    cache.settle();
    EXPECT_EQ(fresh(), cached(cache)) << outside;
    EXPECT_NE("LONGNA~1.TXT", cached(cache)["longname-a.txt"]) << outside;
    ASSERT_EQ(0, std::remove(t.path("longname-b.txt").c_str()));
  }
}

// Beyond its budget of names the cache lets go of the directories used longest ago once they
// have been unused for a while, but keeps the most recent few whatever their size.
TEST(NameCache, LetsGoOfOldDirectoriesBeyondItsBudget) {
  testing::TempTree t;
  const char* dirs[] = {"a", "b", "c", "d", "e", "f"};
  for (const char* d : dirs) {
    for (int i = 0; i < 3; ++i) t.file(std::string(d) + "/F" + std::to_string(i) + ".TXT");
  }
  NameCache cache;
  int err = 0;
  // Still in use (within the hour): all kept.
  cache.set_name_budget(6, 3'600'000'000'000);
  for (const char* d : dirs) ASSERT_TRUE(cache.get(t.path(d), err)) << d;
  for (const char* d : dirs) EXPECT_TRUE(cache.holds(t.path(d))) << d;

  cache.clear();
  cache.set_name_budget(6, 0);
  for (const char* d : dirs) ASSERT_TRUE(cache.get(t.path(d), err)) << d;
  for (const char* d : {"a", "b"}) EXPECT_FALSE(cache.holds(t.path(d))) << d;
  for (const char* d : {"c", "d", "e", "f"}) EXPECT_TRUE(cache.holds(t.path(d))) << d;

  cache.set_name_budget(1000, 0);
  for (const char* d : dirs) ASSERT_TRUE(cache.get(t.path(d), err)) << d;
  for (const char* d : dirs) EXPECT_TRUE(cache.holds(t.path(d))) << d;
}

}  // namespace
}  // namespace qv::dos
