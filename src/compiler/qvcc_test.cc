// The real qvcc program, run on files in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "platform/dos/fifo_rescue.h"
#include "platform/text/codec.h"
#include "settings/layout.h"
#include "settings/settings.h"

namespace qv::qvcc {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out;  // as printed, UTF-8
};

struct RunOptions {
  // What the program may write to any one file: how a full disk is met halfway through the output.
  rlim_t max_file_size = RLIM_INFINITY;
  rlim_t max_memory = RLIM_INFINITY;
  // Runs as `nobody` when the tests run as root, so that file modes count.
  bool plain_user = false;
  const char* locale = "C.UTF-8";  // LC_ALL; LANG and the other LC_ variables are removed
};

// The user the plain-user runs are made as.
uid_t plain_uid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
gid_t plain_gid() { return ::geteuid() == 0 ? 65534 : ::getegid(); }

// The program as a plain user can run it. The build tree may lie where only root may enter (a
// checkout in root's home directory, a mkdtemp directory), so plain-user runs start a copy kept
// in a directory of the temporary tree that every user can pass; it goes when the tests end.
class PlainUserCopy {
 public:
  PlainUserCopy() {
    std::string tmpl = (fs::temp_directory_path() / "qvcc_bin_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    std::error_code ec;
    fs::permissions(dir_, fs::perms(0755), ec);
    const fs::path copy = dir_ / "qvcc";
    if (!fs::copy_file(QVCC_PATH, copy, ec) || ec) return;
    fs::permissions(copy, fs::perms(0755), ec);
    if (!ec) path_ = copy.string();
  }
  ~PlainUserCopy() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  PlainUserCopy(const PlainUserCopy&) = delete;
  PlainUserCopy& operator=(const PlainUserCopy&) = delete;
  // Empty when the copy could not be made.
  const std::string& path() const { return path_; }

 private:
  fs::path dir_;
  std::string path_;
};

const std::string& qvcc_for_plain_user() {
  static const PlainUserCopy copy;
  return copy.path();
}

// Runs qvcc in `cwd`; standard output and standard error are both read.
ProgramRun run_qvcc(const fs::path& cwd, const std::vector<std::string>& args,
                    const RunOptions& o = {}) {
  const bool as_plain_user = o.plain_user && ::geteuid() == 0;
  const std::string program = as_plain_user ? qvcc_for_plain_user() : std::string(QVCC_PATH);
  if (program.empty()) {
    ADD_FAILURE() << "no copy of qvcc that the plain user can run could be made";
    return {};
  }
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    for (const char* v : {"LANG", "LANGUAGE", "LC_CTYPE", "LC_MESSAGES"}) ::unsetenv(v);
    ::setenv("LC_ALL", o.locale, 1);
    struct rlimit rl = {o.max_file_size, o.max_file_size};
    if (o.max_file_size != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &rl);
    struct rlimit mem = {o.max_memory, o.max_memory};
    if (o.max_memory != RLIM_INFINITY) ::setrlimit(RLIMIT_AS, &mem);
    if (as_plain_user) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(plain_gid()) != 0 || ::setuid(plain_uid()) != 0)
        ::_exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  ProgramRun r;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The program's texts are CP932 in this file as in the program; the terminal gets UTF-8.
std::string utf8(const std::string& cp932) { return text::cp932_to_utf8(cp932).value_or("?"); }
const std::string BANNER = utf8("ＱＶカスタマイズデータコンパイラ【QVCC】  Version 1.23h\n\n");

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Qvcc : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qvcc_test_XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  size_t entries(const fs::path& d) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
  }
  fs::path dir_;
};

const std::string GOOD =
    "@environ\ntabsize = 4\nform = 2\nmaxfiles = 3000\n@end\n"
    "@cmds\neditor = vz\njump = +\nunpack = lzh, lha e -rx %s %s\nlist = lzh, lha l %s\n"
    "qvx = TOOLS.QVX\n@end\n"
    "@network\ncopy = 1\n@end\n@drivename\nA = FLOPPY\n@end\n";

TEST_F(Qvcc, CommandLineRefusals) {
  write(dir_ / "file", "x");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "ソースファイルが指定されていません\n"},
      {{"missing.src"}, "ソースファイルが見つかりません\n"},
      {{"file", "nodir"}, "出力先のパスが見つかりません\n"},
      {{"file", "file"}, "出力先のパスが見つかりません\n"},  // a file is not a directory
  };
  for (const Case& c : cases) {
    ProgramRun r = run_qvcc(dir_, c.args);
    EXPECT_EQ(BANNER + utf8(c.message), r.out);
    EXPECT_EQ(1, r.status);
  }
  EXPECT_EQ(1u, entries(dir_));
  // The C and POSIX locales get the messages in UTF-8 as well, not as question marks.
  for (const char* locale : {"C", "POSIX"}) {
    ProgramRun r = run_qvcc(dir_, {"missing.src"}, {.locale = locale});
    EXPECT_EQ(BANNER + utf8("ソースファイルが見つかりません\n"), r.out) << locale;
  }
}

TEST_F(Qvcc, WritesTheImageToTheCurrentOrTheGivenDirectory) {
  write(dir_ / "qv.src", GOOD);
  fs::create_directory(dir_ / "out");
  const std::string expected = compile_source(GOOD, "qv.src").image;
  struct Case {
    std::vector<std::string> args;
    fs::path output;
  } cases[] = {
      {{"qv.src"}, dir_ / "QV.CNF"},
      {{"qv.src", "out"}, dir_ / "out" / "QV.CNF"},
      {{(dir_ / "qv.src").string(), (dir_ / "out").string() + "/"}, dir_ / "out" / "QV.CNF"},
  };
  for (const Case& c : cases) {
    fs::remove(c.output);
    ProgramRun r = run_qvcc(dir_, c.args);
    EXPECT_EQ(BANNER + utf8("正常に終了しました\n"), r.out);
    EXPECT_EQ(0, r.status);
    std::string bytes = read_file(c.output);
    EXPECT_EQ(9440u, bytes.size());
    EXPECT_TRUE(bytes == expected);
  }
  // The file manager finds what the compiler wrote, although it asks for "qv.cnf".
  Settings s = builtin_settings();
  load_settings_file(locate_settings_file((dir_ / "out" / "qvv").string()), s);
  EXPECT_EQ(4, s.tabsize);
  EXPECT_EQ(1, s.form);
  EXPECT_EQ(3000, s.maxfiles);
  EXPECT_STREQ("vz", s.editor);
  EXPECT_STREQ("lha l %s", s.list[0].command);
  EXPECT_STREQ("", s.unpack[1].ext);
  EXPECT_EQ(1, s.network.copy);
  EXPECT_EQ(0, s.network.move);
  EXPECT_STREQ("FLOPPY", s.drivename[0]);
  EXPECT_STREQ("TOOLS.QVX", s.qvx.names[0]);
}

TEST_F(Qvcc, ErrorsLeaveTheOldFileAlone) {
  write(dir_ / "bad.src", "@environ\nform = 4\nbeep = 2\n@end\n@bogus\n");
  write(dir_ / "QV.CNF", "old contents");
  ProgramRun r = run_qvcc(dir_, {"bad.src"});
  EXPECT_EQ(BANNER + utf8("bad.src ( 2 ) １／２／３／５以外の値が設定されています\n"
                          "bad.src ( 3 ) ０／１以外の値が設定されています\n"
                          "bad.src ( 5 ) 間違ったブロック宣言文 '@bogus'\n"
                          "エラーが 3 個見つかりました\n"),
            r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("old contents", read_file(dir_ / "QV.CNF"));

  // A source that exists but cannot be read is one error.
  fs::create_directory(dir_ / "src.d");
  r = run_qvcc(dir_, {"src.d"});
  EXPECT_EQ(BANNER + utf8("src.d がオープンできません\nエラーが 1 個見つかりました\n"), r.out);
  EXPECT_EQ(1, r.status);
  r = run_qvcc(dir_, {"QV.CNF"});  // text without sections
  EXPECT_EQ(BANNER + utf8("QV.CNF  有効な定義情報が含まれていません\nエラーが 1 個見つかりました\n"),
            r.out);
  EXPECT_EQ("old contents", read_file(dir_ / "QV.CNF"));
}

// The disk fills up while a block is written: that block is named, and the old file stays as it
// was, with no partial file or leftover beside it.
TEST_F(Qvcc, WriteFailuresNameTheBlockAndKeepTheOldFile) {
  write(dir_ / "qv.src", GOOD);
  struct Case {
    rlim_t limit;
    std::string message;
  } cases[] = {
      {0, "ファイルに出力できません\n"},
      {8794 + 1, "ネットワーク管理ブロックの出力に失敗しました\n"},
      {8830 + 17, "ドライブ名称情報の出力に失敗しました\n"},
      {9298 + 141, "拡張モジュール定義ブロックの出力に失敗しました\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    write(dir_ / "QV.CNF", "old contents");
    ProgramRun r = run_qvcc(dir_, {"qv.src"}, {.max_file_size = c.limit});
    EXPECT_EQ(BANNER + utf8(c.message), r.out);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("old contents", read_file(dir_ / "QV.CNF"));
    EXPECT_EQ(2u, entries(dir_));
  }
  // Exactly enough room: the whole file is written.
  ProgramRun r = run_qvcc(dir_, {"qv.src"}, {.max_file_size = 9440});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(9440u, fs::file_size(dir_ / "QV.CNF"));

  // The output name is taken by a directory: the file cannot be put in place.
  fs::create_directories(dir_ / "out" / "QV.CNF");
  r = run_qvcc(dir_, {"qv.src", "out"});
  EXPECT_EQ(BANNER + utf8("ファイルが作成できません\n"), r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(1u, entries(dir_ / "out"));
}

TEST_F(Qvcc, ShiftJisAndUtf8SourcesGiveTheSameFile) {
  // 表示 as drive name and a shortcut comment, once in each encoding.
  write(dir_ / "sjis.src", "@drivename\nA = \x95\x5c\x8e\xa6\n@end\n@shortcut\nA0 = dir {\x95\x5c}\n@end\n");
  write(dir_ / "utf8.src",
        "@drivename\nA = \xe8\xa1\xa8\xe7\xa4\xba\n@end\n@shortcut\nA0 = dir {\xe8\xa1\xa8}\n@end\n");
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  EXPECT_EQ(0, run_qvcc(dir_, {"sjis.src", "a"}).status);
  EXPECT_EQ(0, run_qvcc(dir_, {"utf8.src", "b"}).status);
  std::string a = read_file(dir_ / "a" / "QV.CNF");
  EXPECT_EQ(std::string("\x95\x5c\x8e\xa6"), a.substr(8830, 4));
  EXPECT_TRUE(a == read_file(dir_ / "b" / "QV.CNF"));
  // A source name typed in UTF-8 is shown as typed.
  write(dir_ / "\xe8\xa1\xa8.src", "@environ\nform = 4\n");
  ProgramRun r = run_qvcc(dir_, {"\xe8\xa1\xa8.src"});
  EXPECT_NE(std::string::npos, r.out.find("\xe8\xa1\xa8.src ( 2 ) "));
}

// What is opened as the source is examined: a FIFO, a device or a file far too large for a
// source is refused as a source that cannot be opened, without waiting or reading it whole.
TEST_F(Qvcc, ASourceThatIsNoRegularFileOfSaneSizeIsRefused) {
  fs::create_symlink("/dev/zero", dir_ / "zero.src");
  {
    std::ofstream big(dir_ / "big.src");
  }
  fs::resize_file(dir_ / "big.src", 64u << 20);  // sparse: no disk space taken
  const char* cases[] = {"fifo.src", "zero.src", "/dev/zero", "big.src"};
  for (const char* name : cases) {
    SCOPED_TRACE(name);
    std::unique_ptr<dos::testing::FifoRescue> fifo;
    if (std::string(name) == "fifo.src") {
      fifo = std::make_unique<dos::testing::FifoRescue>((dir_ / name).string());
    }
    // Without the check, /dev/zero would be read until memory runs out: bounded here.
    ProgramRun r = run_qvcc(dir_, {name}, {.max_memory = rlim_t{1} << 30});
    EXPECT_EQ(BANNER + utf8(std::string(name) + " がオープンできません\nエラーが 1 個見つかりました\n"),
              r.out);
    EXPECT_EQ(1, r.status);
    if (fifo) {
      EXPECT_FALSE(fifo->rescued());
    }
    EXPECT_FALSE(fs::exists(dir_ / "QV.CNF"));
  }
}

// The new QV.CNF takes the mode of the file it replaces only when that is the user's own
// regular file, and never its set-user-ID or set-group-ID bit. A link planted in its place (to
// a mode-4777 file of another user) gives the mode of a new file.
TEST_F(Qvcc, ReplacingTakesOnlyTheModeOfTheUsersOwnFile) {
  write(dir_ / "qv.src", GOOD);
  mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t fresh = 0666 & ~mask;
  struct Case {
    const char* what;
    std::function<void()> plant;
    mode_t expected;
  } cases[] = {
      {"own file 04640",
       [&] {
         write(dir_ / "QV.CNF", "old");
         ::chmod((dir_ / "QV.CNF").c_str(), 04640);
       },
       0640},
      {"own file 0600",
       [&] {
         write(dir_ / "QV.CNF", "old");
         ::chmod((dir_ / "QV.CNF").c_str(), 0600);
       },
       0600},
      {"link to a mode-4777 file",
       [&] {
         write(dir_ / "target", "theirs");
         ::chmod((dir_ / "target").c_str(), 04777);
         if (::geteuid() == 0) {
           ASSERT_EQ(0, ::chown((dir_ / "target").c_str(), 65534, 65534));
         }
         fs::create_symlink("target", dir_ / "QV.CNF");
       },
       // Without root the target cannot be another user's: the user's own file is followed.
       ::geteuid() == 0 ? fresh : mode_t{0777}},
      {"dangling link", [&] { fs::create_symlink("nowhere", dir_ / "QV.CNF"); }, fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "QV.CNF");
    fs::remove(dir_ / "target");
    c.plant();
    ProgramRun r = run_qvcc(dir_, {"qv.src"});
    EXPECT_EQ(0, r.status) << r.out;
    struct stat st;
    ASSERT_EQ(0, ::stat((dir_ / "QV.CNF").c_str(), &st));
    EXPECT_EQ(c.expected, st.st_mode & 07777) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(9440, st.st_size);
  }
}

// Replacing an existing QV.CNF, as a user whom file modes bind: the user's own link is followed
// to the user's file, a write-protected file is refused and kept, and a writable file in a
// directory the user cannot write to is overwritten in place (and put back when a block fails).
TEST_F(Qvcc, ReplacingAnExistingFileRespectsLinksAndProtection) {
  fs::permissions(dir_, fs::perms(0755));
  const fs::path work = dir_ / "work", elsewhere = dir_ / "elsewhere";
  auto own = [](const fs::path& p) {
    if (::geteuid() == 0) {
      ASSERT_EQ(0, ::lchown(p.c_str(), plain_uid(), plain_gid()));
    }
  };
  auto old_file = [&](const fs::path& p, mode_t mode) {
    write(p, "old contents");
    ::chmod(p.c_str(), mode);
    own(p);
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    fs::path file;  // the file that is (or is not) replaced
    bool writable_dir;
    rlim_t limit;
    std::string message;  // after the banner
    mode_t mode;          // of the file afterwards
  } cases[] = {
      {"link to the user's own file",
       [&] {
         old_file(elsewhere / "qv.cnf", 0640);
         fs::create_symlink("../elsewhere/qv.cnf", work / "QV.CNF");
         own(work / "QV.CNF");
       },
       elsewhere / "qv.cnf", true, RLIM_INFINITY, "正常に終了しました\n", 0640},
      {"write-protected file", [&] { old_file(work / "QV.CNF", 0444); }, work / "QV.CNF", true,
       RLIM_INFINITY, "ファイルが作成できません\n", 0444},
      {"link to a write-protected file of the user",
       [&] {
         old_file(elsewhere / "qv.cnf", 0400);
         fs::create_symlink("../elsewhere/qv.cnf", work / "QV.CNF");
         own(work / "QV.CNF");
       },
       elsewhere / "qv.cnf", true, RLIM_INFINITY, "ファイルが作成できません\n", 0400},
      {"writable file in a directory the user cannot write to",
       [&] { old_file(work / "QV.CNF", 0604); }, work / "QV.CNF", false, RLIM_INFINITY,
       "正常に終了しました\n", 0604},
      {"the same with the disk full behind the main block",
       [&] { old_file(work / "QV.CNF", 0604); }, work / "QV.CNF", false, 8794 + 1,
       "ネットワーク管理ブロックの出力に失敗しました\n", 0604},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    fs::remove_all(elsewhere);
    fs::create_directory(work);
    fs::create_directory(elsewhere);
    own(elsewhere);
    write(work / "qv.src", GOOD);
    c.plant();
    if (c.writable_dir) own(work);
    else if (::geteuid() != 0) fs::permissions(work, fs::perms(0555));
    struct stat before;
    ASSERT_EQ(0, ::stat(c.file.c_str(), &before));

    ProgramRun r = run_qvcc(work, {"qv.src"}, {.max_file_size = c.limit, .plain_user = true});
    fs::permissions(work, fs::perms(0755));
    EXPECT_EQ(BANNER + utf8(c.message), r.out);
    const bool ok = c.message == "正常に終了しました\n";
    EXPECT_EQ(ok ? 0 : 1, r.status);
    struct stat after;
    ASSERT_EQ(0, ::stat(c.file.c_str(), &after));
    EXPECT_EQ(c.mode, after.st_mode & 07777) << std::oct << (after.st_mode & 07777);
    if (ok) {
      EXPECT_EQ(9440, after.st_size);
    } else {
      EXPECT_EQ("old contents", read_file(c.file));
      EXPECT_EQ(before.st_ino, after.st_ino);
    }
    if (!c.writable_dir) {
      EXPECT_EQ(before.st_ino, after.st_ino);  // written where it was
    }
    // A followed link stays a link, and nothing is left beside either file.
    EXPECT_EQ(c.file != work / "QV.CNF", fs::is_symlink(work / "QV.CNF"));
    EXPECT_EQ(2u, entries(work));
    EXPECT_EQ(c.file == work / "QV.CNF" ? 0u : 1u, entries(elsewhere));
  }
}

// Every value of two settings records that differ, by name.
std::vector<std::string> differences(const Settings& a, const Settings& b) {
  std::vector<std::string> out;
  auto text = [&](const std::string& what, const char* x, const char* y) {
    if (std::string(x) != y) out.push_back(what + ": '" + x + "' / '" + y + "'");
  };
  auto number = [&](const std::string& what, int x, int y) {
    if (x != y) out.push_back(what + ": " + std::to_string(x) + " / " + std::to_string(y));
  };
  for (int i = 0; i < COLOUR_SLOT_COUNT; ++i) {
    const std::string item(layout::COLOUR_ITEMS[i]);
    number(item + " colour", colour_slot(a, i)->colour, colour_slot(b, i)->colour);
    number(item + " attributes", colour_slot(a, i)->attr, colour_slot(b, i)->attr);
  }
  for (int l = 0; l < SHORTCUT_LETTERS; ++l) {
    for (int p = 0; p < SHORTCUT_PAGES; ++p) {
      const std::string key = std::string(1, static_cast<char>('A' + l)) + std::to_string(p);
      text(key + " command", a.shortcut[l].command[p], b.shortcut[l].command[p]);
      text(key + " comment", a.shortcut[l].comment[p], b.shortcut[l].comment[p]);
    }
  }
  for (const layout::WordField& w : layout::ENVIRON_WORDS)
    number(std::string(w.keyword), a.*w.member, b.*w.member);
  auto table = [&](const char* name, const ExtCommand* x, const ExtCommand* y, int n) {
    for (int k = 0; k < n; ++k) {
      text(std::string(name) + " " + std::to_string(k), x[k].ext, y[k].ext);
      text(std::string(name) + " " + std::to_string(k), x[k].command, y[k].command);
    }
  };
  table("unpack", a.unpack, b.unpack, UNPACK_ENTRIES);
  table("list", a.list, b.list, LIST_ENTRIES);
  table("exec", a.exec, b.exec, EXEC_ENTRIES);
  text("editor", a.editor, b.editor);
  text("jump", a.jump, b.jump);
  text("pager", a.pager, b.pager);
  text("pack", a.pack, b.pack);
  number("qvx", a.qvx.count, b.qvx.count);
  for (int k = 0; k < MODULE_ENTRIES; ++k) text("qvx", a.qvx.names[k], b.qvx.names[k]);
  for (const layout::SwitchField& f : layout::NETWORK_SWITCHES)
    number("network " + std::string(f.keyword), a.network.*f.member, b.network.*f.member);
  for (int d = 0; d < DRIVE_NAME_ENTRIES; ++d)
    text(std::string("drive name ") + static_cast<char>('A' + d), a.drivename[d], b.drivename[d]);
  if (std::memcmp(a.reserved, b.reserved, RESERVED_SIZE) != 0) out.push_back("reserved block");
  return out;
}

// A source that leaves whole key = value sections out compiles (a keyword left out is 0), and
// qvcc says on standard error which sections were absent, one line each, in the user's
// language; one that has them all says nothing more.
TEST_F(Qvcc, AbsentSectionsAreNamed) {
  const std::string ja = " \xE3\x81\x8C\xE3\x81\x82\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93: ";
  struct Case {
    std::string source;
    const char* locale;
    std::string notes;
  } cases[] = {
      {"@shortcut\nA0 = list, ls\n@end\n", "C.UTF-8",
       "qvcc: @environ section absent: its keywords were all stored as 0\n"
       "qvcc: @cmds section absent: its keywords were all stored as 0\n"
       "qvcc: @network section absent: its keywords were all stored as 0\n"
       "qvcc: @drivename section absent: its keywords were all stored as 0\n"},
      {"@environ\ndelcon = 1\n@end\n@Network\ncopy = 1\n@end\n", "C.UTF-8",
       "qvcc: @cmds section absent: its keywords were all stored as 0\n"
       "qvcc: @drivename section absent: its keywords were all stored as 0\n"},
      {"@environ\n@end\n@cmds\n@end\n@network\n@end\n", "ja_JP.UTF-8", "qvcc: @drivename" + ja},
      {GOOD, "C.UTF-8", ""},
  };
  for (const Case& c : cases) {
    write(dir_ / "qv.src", c.source);
    ProgramRun r = run_qvcc(dir_, {"qv.src"}, {.locale = c.locale});
    EXPECT_EQ(0, r.status) << c.source;
    const std::string done = BANNER + utf8("正常に終了しました\n");
    ASSERT_EQ(done, r.out.substr(0, done.size())) << r.out;
    const std::string notes = r.out.substr(done.size());
    if (std::string(c.locale).starts_with("ja")) {
      EXPECT_EQ(0u, notes.find(c.notes)) << notes;
      EXPECT_NE(std::string::npos, notes.find(" 0 ")) << notes;
    } else {
      EXPECT_EQ(c.notes, notes) << c.source;
    }
    EXPECT_EQ(9440u, read_file(dir_ / "QV.CNF").size());
  }
}

// The sample source of the tree, copied and compiled as a user would, gives exactly what the
// file manager uses without a settings file.
TEST_F(Qvcc, TheSampleSourceCompilesToTheBuiltInSettings) {
  fs::copy_file(QV_SAMPLE_SOURCE, dir_ / "qv.src");
  ProgramRun r = run_qvcc(dir_, {"qv.src"});
  ASSERT_EQ(BANNER + utf8("正常に終了しました\n"), r.out);
  ASSERT_EQ(0, r.status);
  Settings loaded;
  load_settings_file((dir_ / "QV.CNF").string(), loaded);
  for (const std::string& d : differences(loaded, builtin_settings())) ADD_FAILURE() << d;
}

// Without @color the real program's file gives the built-in colours, not black on black.
TEST_F(Qvcc, ASourceWithoutColoursGivesTheBuiltInColours) {
  write(dir_ / "qv.src", GOOD);
  ASSERT_EQ(0, run_qvcc(dir_, {"qv.src"}).status);
  Settings loaded;
  load_settings_file((dir_ / "QV.CNF").string(), loaded);
  const Settings builtin = builtin_settings();
  for (int i = 0; i < COLOUR_SLOT_COUNT; ++i) {
    EXPECT_EQ(colour_slot(builtin, i)->colour, colour_slot(loaded, i)->colour) << i;
    EXPECT_EQ(colour_slot(builtin, i)->attr, colour_slot(loaded, i)->attr) << i;
  }
}

// A source name with control bytes reaches the terminal with them made visible.
TEST_F(Qvcc, ControlBytesOfTheSourceNameAreShownVisibly) {
  const std::string name = "a\x1b[2Jb\x07\x7f.src";
  write(dir_ / name, "@environ\nform = 4\n@end\n");
  ProgramRun r = run_qvcc(dir_, {name});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("a^[[2Jb^G^?.src ( 2 ) ")) << r.out;
  for (char c : r.out) {
    EXPECT_FALSE((c >= 0 && c < 0x20 && c != '\n') || c == 0x7f) << "raw control byte " << int(c);
  }
}

}  // namespace
}  // namespace qv::qvcc
