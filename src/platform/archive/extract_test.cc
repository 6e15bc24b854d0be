// Unpacking in the process: names made on Japanese systems arrive as UTF-8 host names, nothing
// in a hostile archive reaches outside the destination, an existing file is left to the caller's
// answer, and a write that fails leaves neither a part of the file nor a stray name.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/archive/extract.h"
#include "platform/archive/testing/archive_bytes.h"
#include "platform/dos/host_fs.h"
#include "platform/image/image_fs.h"
#include "platform/text/codec.h"

namespace qv::archive {
namespace {

namespace fs = std::filesystem;

// The result is dereferenced unchecked, so the text must be one that CP932 can express.
std::string cp932(const char* utf8) { return *text::utf8_to_cp932(utf8); }

// Gives each test its own temporary directory. Archives lie beside `dest`, not in it, so
// tree(dest_) lists just what was extracted or put there by the test.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name into the template, so it must be a writable array.
    char tmpl[] = "/tmp/qv_extract_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    dest_ = dir_ + "/dest";
    fs::create_directories(dest_);
  }
  void TearDown() override {
    // The mount has to go first, since remove_all() cannot remove a directory that is still a
    // mount point.
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  std::string write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the archive is complete
    // before its path is returned.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return dir_ + "/" + name;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every path below `root`, relative, sorted (links not followed).
  static std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
      out.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Keeps the error text in why_, where the assertions can print it or search it.
  int extract(const std::string& archive, ExtractReport& report, const ExtractHooks& hooks = {}) {
    std::string why;
    int r = extract_archive(archive, dest_, hooks, report, why);
    why_ = why;
    return r;
  }

  // mounted_ stays empty unless a test mounts something, and TearDown() goes by that.
  std::string dir_, dest_, why_, mounted_;
};

TEST_F(ExtractTest, JapaneseNamesArriveAsUtf8HostNames) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> tree;
  };
  // In CP932 the second byte of ソ, 表 and 能 is 0x5C, the backslash, so splitting the raw bytes at
  // separators would break these names. The last case also has a real backslash as separator. The
  // expected trees are in byte order, a directory before its contents.
  const std::vector<Case> cases = {
      {"ZIP in CP932", testing::zip({{cp932("日本語/表示.txt"), "a"}, {cp932("ソフト.txt"), "b"}}),
       {"ソフト.txt", "日本語", "日本語/表示.txt"}},
      {"ZIP with the UTF-8 flag", testing::zip({{"日本語.txt", "c"}}, true), {"日本語.txt"}},
      {"LZH in EUC-JP", testing::lzh({{"\xC6\xFC\xCB\xDC.txt", "g"}}), {"日本.txt"}},
      {"LZH in CP932", testing::lzh({{cp932("ソフト\\能力.txt"), "f"}}), {"ソフト", "ソフト/能力.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from an empty destination, or the files of the case before would show up in the tree.
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    ExtractReport report;
    ASSERT_EQ(0, extract(write("a.bin", c.bytes), report)) << why_;
    EXPECT_EQ(c.tree, tree(dest_));
    EXPECT_TRUE(report.refused.empty());
  }
  EXPECT_EQ("f", slurp(dest_ + "/ソフト/能力.txt"));
}

TEST_F(ExtractTest, NothingReachesOutsideTheDestination) {
  const std::string outside = dir_ + "/outside";
  fs::create_directories(outside);
  // The archive plants a link to a directory outside, then writes through it, climbs with
  // "..", names an absolute path, links hard to a file outside.
  const std::string bytes = testing::tar({
      {"../x", "climb"},
      {"a/../../y", "climb"},
      {outside + "/abs", "absolute"},
      {"lnk", outside, '2'},
      {"lnk/through", "through the link"},
      {"hard", "../outside/victim", '1'},
      {"ok.txt", "fine"},
  });
  // The victim exists before the extraction, so the hard link would have a target to reach if its
  // path were not refused.
  std::ofstream(outside + "/victim") << "victim";
  ExtractReport report;
  ASSERT_EQ(0, extract(write("evil.tar", bytes), report)) << why_;
  EXPECT_EQ(std::vector<std::string>{"victim"}, tree(outside));
  EXPECT_EQ("victim", slurp(outside + "/victim"));
  EXPECT_FALSE(fs::exists(dir_ + "/x"));
  EXPECT_FALSE(fs::exists(dir_ + "/y"));
  // The absolute name lands below the destination; the link is made but never passed through.
  EXPECT_EQ("absolute", slurp(dest_ + outside + "/abs"));
  EXPECT_TRUE(fs::is_symlink(dest_ + "/lnk"));
  EXPECT_EQ("fine", slurp(dest_ + "/ok.txt"));
  // The four are the two climbing names, the file behind the planted link and the hard link. The
  // absolute name, the link itself and ok.txt are made.
  EXPECT_EQ(4u, report.refused.size());
}

TEST_F(ExtractTest, AnExistingFileGetsTheCallersAnswer) {
  const std::string archive = write("a.zip", testing::zip({{"A.TXT", "new"}, {"B.TXT", "new b"}}));
  struct Case {
    ClashAnswer answer;
    std::vector<std::string> tree;
    std::string a_txt;
  };
  // Skip and Rename leave the old A.TXT and still go on to B.TXT; Cancel stops at A.TXT, so B.TXT
  // is missing from its tree.
  const std::vector<Case> cases = {
      {ClashAnswer::Skip, {"A.TXT", "B.TXT"}, "old"},
      {ClashAnswer::Overwrite, {"A.TXT", "B.TXT"}, "new"},
      {ClashAnswer::Rename, {"A.TXT", "A2.TXT", "B.TXT"}, "old"},
      {ClashAnswer::Cancel, {"A.TXT"}, "old"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    std::ofstream(dest_ + "/A.TXT") << "old";
    int asked = 0;
    ExtractHooks hooks;
    hooks.clash = [&](const ExtractMember& m, const ExistingEntry& e, std::string& name) {
      ++asked;
      EXPECT_EQ("A.TXT", m.name);
      EXPECT_EQ(3u, e.size);
      // Set for every answer, though the extractor uses it for Rename alone.
      name = "A2.TXT";
      return c.answer;
    };
    ExtractReport report;
    ASSERT_EQ(0, extract(archive, report, hooks)) << why_;
    // One question per run: B.TXT does not exist, and after a rename the second lookup finds
    // A2.TXT free.
    EXPECT_EQ(1, asked);
    EXPECT_EQ(c.tree, tree(dest_));
    EXPECT_EQ(c.a_txt, slurp(dest_ + "/A.TXT"));
    EXPECT_EQ(c.answer == ClashAnswer::Cancel, report.cancelled);
    if (c.answer == ClashAnswer::Rename) {
      EXPECT_EQ("new", slurp(dest_ + "/A2.TXT"));
    }
  }
}

// Opening A.TXT for writing would follow the link and change the file outside. The new file must
// take the link's place and leave its target as it was.
TEST_F(ExtractTest, ExistingLinkIsReplacedNotWrittenThrough) {
  const std::string outside = dir_ + "/target.txt";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, dest_ + "/A.TXT");
  ExtractHooks hooks;
  hooks.clash = [](const ExtractMember&, const ExistingEntry&, std::string&) { return ClashAnswer::Overwrite; };
  ExtractReport report;
  ASSERT_EQ(0, extract(write("a.zip", testing::zip({{"A.TXT", "new"}})), report, hooks)) << why_;
  EXPECT_EQ("keep", slurp(outside));
  EXPECT_FALSE(fs::is_symlink(dest_ + "/A.TXT"));
  EXPECT_EQ("new", slurp(dest_ + "/A.TXT"));
}

// A 64 KiB tmpfs holds small.txt but not the 256 KiB of big.bin. The failure ends the extraction
// with -ENOSPC, the finished file stays and no temporary name is left beside it.
TEST_F(ExtractTest, AFullDiskLeavesNoPartFileAndSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  ASSERT_EQ(0, ::mount("tmpfs", dest_.c_str(), "tmpfs", 0, "size=64k"));
  // Set right after mounting, so TearDown() unmounts even when a later check fails.
  mounted_ = dest_;
  ExtractReport report;
  const std::string archive =
      write("big.zip", testing::zip({{"small.txt", "s"}, {"big.bin", std::string(256 * 1024, 'b')}}));
  EXPECT_EQ(-ENOSPC, extract(archive, report));
  EXPECT_NE(std::string::npos, why_.find("big.bin")) << why_;
  EXPECT_EQ(std::vector<std::string>{"small.txt"}, tree(dest_));
}

// Found by the fuzzer (through the archive drive, which reads members the same way): data
// shorter than the size the headers claim was padded to that size.
TEST_F(ExtractTest, AMemberShorterThanItsHeaderClaimsIsLeftOut) {
  testing::Member liar{"LIAR.TXT", "abc"};
  // Three bytes of data against a claim of 4000000000, with no gap in them: the member counts as
  // damaged, not sparse. It is refused without an error, so OK.TXT still comes out.
  liar.claimed = 4000000000u;
  ExtractReport report;
  ASSERT_EQ(0, extract(write("l.zip", testing::zip({liar, {"OK.TXT", "fine"}})), report)) << why_;
  EXPECT_EQ(std::vector<std::string>{"OK.TXT"}, tree(dest_));
  ASSERT_EQ(1u, report.refused.size());
  EXPECT_NE(std::string::npos, report.refused[0].find("LIAR.TXT"));
}

// A drive inside a disk image: written through its file system, 8.3 names only, no links.
TEST_F(ExtractTest, IntoADiskImageDrive) {
  if (std::system("command -v mkfs.fat >/dev/null") != 0) GTEST_SKIP() << "needs dosfstools";
  const std::string img = dir_ + "/fd.img";
  // The count is in blocks of 1024 bytes, so 1440 makes the image of a 1.44 MB floppy disk.
  ASSERT_EQ(0, std::system(("mkfs.fat -C -n QVTEST " + img + " 1440 >/dev/null").c_str()));
  std::shared_ptr<dos::HostFs> fs;
  image::ImageDriveInfo info;
  std::string why;
  ASSERT_EQ(0, image::open_image_fs(img, 0, fs, info, why)) << why;
  const std::string root = "/.qv-extract-test";
  // From here on paths below `root` belong to the image, which makes the extractor take its way
  // for mounted destinations.
  dos::mount_host_fs(root, fs);
  const std::string archive = write("a.tar", testing::tar({{"DOCS/README.TXT", "read me"},
                                                          {"a long name.txt", "long"},
                                                          {"LINK", "DOCS", '2'},
                                                          {"TOP.TXT", "top"}}));
  ExtractReport report;
  std::string err;
  // Called directly, because the fixture's extract() goes to dest_.
  EXPECT_EQ(0, extract_archive(archive, root, {}, report, err)) << err;
  struct stat st;
  EXPECT_EQ(0, dos::host_fs().stat(root + "/DOCS/README.TXT", &st, false));
  // "read me" is 7 bytes long. DOCS has no entry of its own before it in the archive, so it was
  // made on the way to the file.
  EXPECT_EQ(7, st.st_size);
  EXPECT_EQ(0, dos::host_fs().stat(root + "/TOP.TXT", &st, false));
  EXPECT_EQ(2u, report.refused.size());  // the long name and the link
  std::vector<dos::HostDirEntry> all;
  ASSERT_EQ(0, dos::host_fs().list_dir(root, all, nullptr, false));
  std::vector<std::string> names;
  for (auto& e : all) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  // The exact list also shows that the temporary file of the long name was removed after its
  // rename failed.
  EXPECT_EQ((std::vector<std::string>{"DOCS", "TOP.TXT"}), names);
  dos::unmount_host_fs(root);
  // Lets go of the test's hold on the file system before fsck.fat looks at the image; -n checks
  // without changing it.
  fs.reset();
  EXPECT_EQ(0, std::system(("fsck.fat -n " + img + " >/dev/null").c_str()));
}

TEST_F(ExtractTest, EscBetweenMembersStops) {
  ExtractHooks hooks;
  int seen = 0;
  // True for A (1 < 2) and false for B, so B is not made and C is not reached. Stopping this way
  // is no error: the result is 0 and `cancelled` tells of it.
  hooks.begin = [&](const ExtractMember&) { return ++seen < 2; };
  ExtractReport report;
  ASSERT_EQ(0, extract(write("a.zip", testing::zip({{"A", "1"}, {"B", "2"}, {"C", "3"}})), report, hooks));
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(std::vector<std::string>{"A"}, tree(dest_));
}

}  // namespace
}  // namespace qv::archive
