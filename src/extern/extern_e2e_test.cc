// The real qvv starting outside programs in a pseudo-terminal: typed commands, associations,
// archivers, the shortcut menu. The terminal's screen is checked before, during and after.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <utility>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;


[[maybe_unused]] std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ExternEndToEnd : public ProgramFixture {
 protected:
  ExternEndToEnd() : ProgramFixture("qvexte2e") {}
  void SetUp() override {
    drive_ = drive().string();
    fs::create_directories(root_ + "/tmp");
  }
  void file(const std::string& rel, const std::string& content) {
    fs::create_directories(fs::path(drive_ + "/" + rel).parent_path());
    std::ofstream(drive_ + "/" + rel, std::ios::binary) << content;
  }
  std::vector<std::string> env() const {
    return environment({"TMPDIR=" + root_ + "/tmp", "SHELL=/bin/sh"});
  }
  void start(PtyScreen& pty, const char* program = QVV_PATH) {
    ASSERT_TRUE(start_and_wait(pty, {program}, env(), "C:\\", E2E_WAIT_MS, 3));
    settle(pty);
  }
  // Waits until the program has answered what was sent last.
  bool settle(PtyScreen& pty) { return wait_answered(pty, sent_at_, 1000, 150, E2E_WAIT_MS); }
  void send(PtyScreen& pty, std::string_view bytes) {
    sent_at_ = pty.bytes_received();
    pty.send(bytes);
  }
  void key(PtyScreen& pty, TermKey k) {
    sent_at_ = pty.bytes_received();
    pty.send_key(k);
  }
  void key(PtyScreen& pty, TermKey::Kind kind) {
    TermKey k;
    k.kind = kind;
    key(pty, k);
  }
  // Keys one at a time, each after the program has answered the one before.
  void slowly(PtyScreen& pty, std::string_view keys) {
    for (char c : keys) {
      send(pty, std::string(1, c));
      settle(pty);
    }
  }
  // Every cell of the screen, for an exact comparison.
  static std::vector<std::string> cells(const PtyScreen& pty) {
    std::vector<std::string> out;
    for (int r = 0; r < pty.rows(); ++r) {
      for (int c = 0; c < pty.cols(); ++c) {
        const auto cell = pty.cell(c, r);
        std::ostringstream s;
        s << cell.text << '|' << cell.fg << '|' << cell.bg << '|' << cell.reverse << cell.bold
          << cell.underline;
        out.push_back(s.str());
      }
    }
    return out;
  }
  // The row of the file list holding `text` (-1 when none).
  static int list_row_of(const PtyScreen& pty, const std::string& text) {
    return row_of(pty, text, 6, pty.rows() - 2);
  }
  // Puts the bar on the entry: down from the first entry until the details line names it.
  void bar_to(PtyScreen& pty, const std::string& name) {
    send(pty, "\x14");  // CTRL+T
    settle(pty);
    for (int i = 0; i < 40; ++i) {
      if (pty.row_text(4).find("Info " + name) != std::string::npos) return;
      key(pty, TermKey::Kind::Down);
      settle(pty);
    }
    FAIL() << "no bar on " << name << "\n" << pty.dump();
  }
  // After the key wait of a program: the panel back exactly as it was.
  void expect_panel_back(PtyScreen& pty, const std::vector<std::string>& before) {
    ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();
    settle(pty);
    EXPECT_TRUE(pty.alt_screen());
    const auto after = cells(pty);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i) {
      const int col = static_cast<int>(i) % pty.cols(), row = static_cast<int>(i) / pty.cols();
      if (row == 1) continue;  // the disk figures and the clock move on their own
      EXPECT_EQ(before[i], after[i]) << "cell " << col << "," << row << "\n" << pty.dump();
      if (before[i] != after[i]) break;
    }
  }
  void quit(PtyScreen& pty) {
    send(pty, "q");
    ASSERT_TRUE(pty.wait_for_text(u8"終了", E2E_WAIT_MS)) << pty.dump();
    send(pty, "y");
    EXPECT_EQ(0, pty.wait_exit(E2E_WAIT_MS)) << pty.dump();
    EXPECT_TRUE(pty.terminal_restored());
  }

  // A host command run in the drive (to make or look at archives).
  std::string sh(const std::string& command) const {
    std::string out;
    const std::string cmd = "cd '" + drive_ + "' && " + command + " 2>&1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  // Types a line into a prompt, one key at a time, and ends it with RET.
  void type_line(PtyScreen& pty, std::string_view text) {
    slowly(pty, text);
    key(pty, TermKey::Kind::Enter);
  }
  // The sHell prompt, open and waiting for the command line.
  void command_prompt(PtyScreen& pty) {
    send(pty, "h");
    ASSERT_TRUE(pty.wait_for_text(u8"実行コマンドを入力してください", E2E_WAIT_MS)) << pty.dump();
    settle(pty);
  }
  // The key wait after a program, answered.
  void answer_key_wait(PtyScreen& pty) {
    ASSERT_TRUE(wait_key_prompt(pty)) << pty.dump();
    send(pty, " ");
    ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();
    settle(pty);
  }
  // The key prompt after a program, just written: on the normal screen, with the cursor behind
  // it (the prompts of earlier programs stay on the normal screen above).
  bool wait_key_prompt(PtyScreen& pty) {
    const std::string prompt = utf8(u8"準備ができたら何かキーを押してください");
    for (int waited = 0; waited < E2E_WAIT_MS; waited += 20) {
      if (!pty.alt_screen() && pty.cursor_col() > 0 &&
          pty.row_text(pty.cursor_row()).find(prompt) != std::string::npos) {
        return true;
      }
      pty.pump(20);
    }
    return false;
  }
  // After a pack: the prompt gone and the new archive in the re-read list.
  void wait_listed(PtyScreen& pty, const std::string& name) {
    ASSERT_TRUE(pty.wait_for_text_gone(u8"書庫ファイル名を入力してください", E2E_WAIT_MS)) << pty.dump();
    for (int i = 0; i < E2E_WAIT_MS / 20 && list_row_of(pty, name) < 0; ++i) pty.pump(20);
    ASSERT_GE(list_row_of(pty, name), 0) << pty.dump();
    settle(pty);
  }
  // Unpacks the archive under the bar into dest (in the program: no hand-over, no key wait).
  void unpack(PtyScreen& pty, const std::string& archive, const std::string& dest) {
    bar_to(pty, archive);
    send(pty, "u");
    ASSERT_TRUE(pty.wait_for_text(u8"解凍（展開）先のパスを入力してください", E2E_WAIT_MS)) << pty.dump();
    settle(pty);
    type_line(pty, dest);
    ASSERT_TRUE(pty.wait_for_text_gone(u8"解凍（展開）先のパスを入力してください", E2E_WAIT_MS)) << pty.dump();
    EXPECT_TRUE(pty.alt_screen());
    settle(pty);
  }

  std::string root_ = root().string();
  std::string drive_;
  size_t sent_at_ = 0;
};

// An .lzh archive of stored (-lh0-) members with level-0 headers, as LHA writes them; Debian
// has no LZH packer, lhasa reads it.
std::string lzh_archive(const std::vector<std::pair<std::string, std::string>>& members) {
  auto crc16 = [](const std::string& d) {
    uint16_t crc = 0;
    for (unsigned char c : d) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
  };
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string out;
  for (const auto& [name, data] : members) {
    std::string h = "-lh0-";
    le(h, static_cast<uint32_t>(data.size()), 4);
    le(h, static_cast<uint32_t>(data.size()), 4);
    le(h, 0x2000, 2);  // 04:00:00
    le(h, 0x5A21, 2);  // 2025-01-01
    h.push_back(0x20);  // archive attribute
    h.push_back(0);     // header level 0
    h.push_back(static_cast<char>(name.size()));
    h += name;
    le(h, crc16(data), 2);
    uint8_t sum = 0;
    for (unsigned char c : h) sum = static_cast<uint8_t>(sum + c);
    out.push_back(static_cast<char>(h.size()));
    out.push_back(static_cast<char>(sum));
    out += h;
    out += data;
  }
  out.push_back(0);
  return out;
}

// A typed command: its output on the normal screen, the key prompt under it, then the panel
// exactly as it was.
TEST_F(ExternEndToEnd, ShellCommandHandsTheScreenOverAndBack) {
  file("A.TXT", "a");
  PtyScreen pty(80, 25);
  start(pty);
  const auto before = cells(pty);
  ASSERT_NO_FATAL_FAILURE(command_prompt(pty));
  type_line(pty, "echo HELLO-OUTSIDE");
  ASSERT_TRUE(wait_key_prompt(pty)) << pty.dump();
  EXPECT_FALSE(pty.alt_screen());
  EXPECT_GE(row_of(pty, "HELLO-OUTSIDE"), 0) << pty.dump();
  EXPECT_LT(row_of(pty, "HELLO-OUTSIDE"), row_of(pty, utf8(u8"準備ができたら"))) << pty.dump();
  send(pty, " ");
  expect_panel_back(pty, before);
  quit(pty);
}


// After a program that changes the directory (files made before the one under the bar, in any
// listing order) the directory is read again and the bar stays on the entry it was on.
TEST_F(ExternEndToEnd, BarStaysOnItsEntryAfterAProgram) {
  for (const char* name : {"B.TXT", "C.TXT", "D.TXT"}) file(name, name);
  PtyScreen pty(80, 25);
  start(pty);
  bar_to(pty, "C.TXT");
  ASSERT_NO_FATAL_FAILURE(command_prompt(pty));
  type_line(pty, "touch A1.TXT A2.TXT A3.TXT A4.TXT");
  ASSERT_TRUE(wait_key_prompt(pty)) << pty.dump();
  send(pty, " ");
  ASSERT_TRUE(pty.wait_for_text("A4.TXT", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_EQ("C.TXT", current_name(pty)) << pty.dump();
  quit(pty);
}

// The interactive shell (an empty sHell line) starts at the top of a cleared screen, not under
// what the last program left on the terminal's normal screen.
TEST_F(ExternEndToEnd, InteractiveShellStartsOnAClearedScreen) {
  file("A.TXT", "a");
  const std::string shell = root_ + "/myshell";
  std::ofstream(shell) << "#!/bin/sh\necho IN-SHELL\nread answer\n";
  fs::permissions(shell, fs::perms::owner_all);
  std::vector<std::string> e = env();
  e.back() = "SHELL=" + shell;
  PtyScreen pty(80, 25);
  ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, e, "C:\\", E2E_WAIT_MS, 3));
  settle(pty);
  const auto before = cells(pty);
  // A program first, whose output stays on the normal screen.
  ASSERT_NO_FATAL_FAILURE(command_prompt(pty));
  type_line(pty, "echo FIRST-OUTPUT");
  ASSERT_TRUE(wait_key_prompt(pty)) << pty.dump();
  send(pty, " ");
  expect_panel_back(pty, before);
  ASSERT_NO_FATAL_FAILURE(command_prompt(pty));
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(pty.wait_for_text("IN-SHELL", E2E_WAIT_MS)) << pty.dump();
  EXPECT_EQ(0, row_of(pty, "IN-SHELL")) << pty.dump();
  EXPECT_LT(row_of(pty, "FIRST-OUTPUT"), 0) << pty.dump();
  send(pty, "\r");
  expect_panel_back(pty, before);
  quit(pty);
}

// Unpack with the built-in tables and the real Debian archivers: a .zip (unzip) and an .lzh
// (lhasa) into typed destinations that do not exist yet, a .tar.xz (tar) and a .7z (7z).
TEST_F(ExternEndToEnd, UnpacksEveryKindWithoutSettings) {
  fs::create_directories(drive_ + "/SRC");
  file("SRC/ONE.TXT", "one\n");
  file("SRC/TWO.TXT", "two\n");
  ASSERT_EQ("", sh("zip -qr DATA.ZIP SRC"));
  file("FILES.LZH", lzh_archive({{"HELLO.TXT", "hello lzh\n"}, {"AGAIN.TXT", "again\n"}}));
  ASSERT_EQ("", sh("tar -cJf src.tar.xz SRC"));
  const bool have_7z = sh("command -v 7z") != "";
  if (have_7z) sh("7z a -bd PACK.7Z SRC >/dev/null");
  fs::remove_all(drive_ + "/SRC");

  PtyScreen pty(80, 25);
  start(pty);
  unpack(pty, "DATA.ZIP", "C:\\OUT\\ZIP");
  EXPECT_EQ("one\n", slurp(drive_ + "/OUT/ZIP/SRC/ONE.TXT"));
  EXPECT_EQ("two\n", slurp(drive_ + "/OUT/ZIP/SRC/TWO.TXT"));
  EXPECT_GE(list_row_of(pty, "OUT"), 6) << "the directory is read again\n" << pty.dump();

  unpack(pty, "FILES.LZH", "C:\\OUT\\LZH");
  EXPECT_EQ("hello lzh\n", slurp(drive_ + "/OUT/LZH/HELLO.TXT"));
  EXPECT_EQ("again\n", slurp(drive_ + "/OUT/LZH/AGAIN.TXT"));

  // "src.tar.xz" is not an 8.3 name: the panel shows its alias.
  unpack(pty, "SRCTAR~1.XZ", "C:\\OUT\\TXZ");
  EXPECT_EQ("one\n", slurp(drive_ + "/OUT/TXZ/SRC/ONE.TXT"));

  if (have_7z) {
    unpack(pty, "PACK.7Z", "C:\\OUT\\7Z");
    EXPECT_EQ("two\n", slurp(drive_ + "/OUT/7Z/SRC/TWO.TXT"));
  }
  quit(pty);
}

// Pack of marked files into a .zip and a .tar.gz (no key wait: the panel comes back at once).
TEST_F(ExternEndToEnd, PacksMarkedFiles) {
  file("A.TXT", "a\n");
  file("B.TXT", "b\n");
  file("C.TXT", "c\n");
  PtyScreen pty(80, 25);
  start(pty);
  bar_to(pty, "A.TXT");
  send(pty, " ");
  settle(pty);
  bar_to(pty, "C.TXT");
  send(pty, " ");
  settle(pty);
  send(pty, "p");
  ASSERT_TRUE(pty.wait_for_text(u8"マークファイルを圧縮します", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  type_line(pty, "OUT.ZIP");
  wait_listed(pty, "OUT.ZIP");
  EXPECT_TRUE(pty.alt_screen());
  EXPECT_EQ("A.TXT\nC.TXT\n", sh("unzip -Z1 OUT.ZIP | sort"));

  // The marks are gone after the run; B and C marked now, into a .tar.gz by a full path.
  ASSERT_TRUE(pty.wait_for_text("Marked    0", E2E_WAIT_MS, 3)) << pty.dump();
  bar_to(pty, "B.TXT");
  send(pty, " ");
  settle(pty);
  bar_to(pty, "C.TXT");
  send(pty, " ");
  settle(pty);
  send(pty, "p");
  ASSERT_TRUE(pty.wait_for_text(u8"マークファイルを圧縮します", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  type_line(pty, "C:\\PACKED.TAR.GZ");
  wait_listed(pty, "~1.GZ");
  EXPECT_EQ("B.TXT\nC.TXT\n", sh("tar -tzf PACKED.TAR.GZ | sort"));

  // The one under the cursor, with nothing marked.
  settle(pty);
  bar_to(pty, "A.TXT");
  send(pty, "p");
  ASSERT_TRUE(pty.wait_for_text(u8"[ A.TXT        ] を圧縮します", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  type_line(pty, "ONE.ZIP");
  wait_listed(pty, "ONE.ZIP");
  EXPECT_EQ("A.TXT\n", sh("unzip -Z1 ONE.ZIP"));
  quit(pty);
}

// Open (RET) on a file with an association of the settings runs its command; the panel comes
// back exactly.
TEST_F(ExternEndToEnd, OpenRunsTheAssociation) {
  write_settings("@cmds\nlist = txt, TYPE %s > C:\\OUT\\SEEN.TXT\n@end\n");
  file("NOTE.TXT", "noted\n");
  fs::create_directories(drive_ + "/OUT");
  PtyScreen pty(80, 25);
  start(pty);
  bar_to(pty, "NOTE.TXT");
  settle(pty);
  const auto before = cells(pty);
  key(pty, TermKey::Kind::Enter);
  ASSERT_TRUE(wait_key_prompt(pty)) << pty.dump();
  send(pty, " ");
  expect_panel_back(pty, before);
  EXPECT_EQ("noted\n", slurp(drive_ + "/OUT/SEEN.TXT"));
  quit(pty);
}

// SHIFT+Open runs the association of the exec table (kitty protocol: SHIFT comes with RET).
TEST_F(ExternEndToEnd, ShiftOpenRunsTheExecAssociation) {
  write_settings("@cmds\nexec = txt, TYPE %s > C:\\OUT\\EXEC.TXT\n@end\n");
  file("NOTE.TXT", "executed\n");
  fs::create_directories(drive_ + "/OUT");
  term::testing::PtyOptions options;
  options.kitty = true;
  PtyScreen pty(options);
  start(pty);
  bar_to(pty, "NOTE.TXT");
  TermKey enter;
  enter.kind = TermKey::Kind::Enter;
  enter.mods = term::MOD_SHIFT;
  key(pty, enter);
  ASSERT_TRUE(wait_key_prompt(pty)) << pty.dump();
  send(pty, " ");
  ASSERT_TRUE(pty.wait_for_text("C:\\", E2E_WAIT_MS, 3)) << pty.dump();
  EXPECT_EQ("executed\n", slurp(drive_ + "/OUT/EXEC.TXT"));
  quit(pty);
}

// A shortcut command with the kitty protocol's held Alt: the menu while Alt is down, Alt+letter
// runs the command; releasing Alt alone closes the menu and the panel is back exactly.
TEST_F(ExternEndToEnd, ShortcutWithHeldAlt) {
  write_settings("@shortcut\nA0 = MD SHORTA$R$K {make SHORTA}\nB0 = MD SHORTB$R$K\n@end\n");
  file("A.TXT", "a");
  // Both editions: the DOS/V ALT+letter scan code and the PC-98 GRPH character.
  for (const char* program : {QVV_PATH, QV98_PATH}) {
    SCOPED_TRACE(program);
    fs::remove_all(drive_ + "/SHORTA");
    term::testing::PtyOptions options;
    options.kitty = true;
    PtyScreen pty(options);
    start(pty, program);
    const auto before = cells(pty);
    const TermKey alt = modifier_event(57443, term::MOD_ALT, term::MOD_ALT, true);  // left Alt
    const TermKey release = modifier_event(57443, term::MOD_ALT, 0, false);
    key(pty, alt);
    ASSERT_TRUE(pty.wait_for_text(" Page:  0 ", E2E_WAIT_MS)) << pty.dump();
    EXPECT_GE(row_of(pty, "A:make SHORTA"), 0) << pty.dump();
    EXPECT_GE(row_of(pty, "B:MD SHORTB$R$K"), 0) << pty.dump();
    key(pty, release);
    ASSERT_TRUE(pty.wait_for_text_gone(" Page:  0 ", E2E_WAIT_MS)) << pty.dump();
    settle(pty);
    expect_panel_back(pty, before);
    EXPECT_FALSE(fs::exists(drive_ + "/SHORTA"));

    key(pty, alt);
    ASSERT_TRUE(pty.wait_for_text(" Page:  0 ", E2E_WAIT_MS)) << pty.dump();
    TermKey a;
    a.kind = TermKey::Kind::Char;
    a.ch = 'a';
    a.mods = term::MOD_ALT;
    key(pty, a);
    for (int i = 0; i < 100 && !fs::is_directory(drive_ + "/SHORTA"); ++i) pty.pump(50);
    EXPECT_TRUE(fs::is_directory(drive_ + "/SHORTA"));
    a.event = term::EVENT_RELEASE;
    key(pty, a);
    key(pty, release);
    ASSERT_TRUE(pty.wait_for_text_gone(" Page:  0 ", E2E_WAIT_MS)) << pty.dump();
    settle(pty);
    EXPECT_GE(list_row_of(pty, "SHORTA"), 6) << "the directory is read again\n" << pty.dump();
    quit(pty);
  }
}

// Without held modifiers: Alt+0 opens the menu until a letter (or ESC); Alt+letter runs at once.
TEST_F(ExternEndToEnd, ShortcutWithoutHeldModifiers) {
  write_settings("@shortcut\nA0 = MD SHORTA$R$K\nB0 = MD SHORTB$R$K\n@end\n");
  file("A.TXT", "a");
  PtyScreen pty(80, 25);
  start(pty);
  const auto before = cells(pty);
  send(pty, "\x1b" "0");
  ASSERT_TRUE(pty.wait_for_text(" Page:  0 ", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  EXPECT_GE(row_of(pty, " Page:  0 "), 0) << "the menu stays open\n" << pty.dump();
  send(pty, "\x1b");
  ASSERT_TRUE(pty.wait_for_text_gone(" Page:  0 ", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  expect_panel_back(pty, before);

  send(pty, "\x1b" "0");
  ASSERT_TRUE(pty.wait_for_text(" Page:  0 ", E2E_WAIT_MS)) << pty.dump();
  settle(pty);
  send(pty, "b");
  ASSERT_TRUE(pty.wait_for_text_gone(" Page:  0 ", E2E_WAIT_MS)) << pty.dump();
  for (int i = 0; i < 200 && list_row_of(pty, "SHORTB") < 0; ++i) pty.pump(50);
  settle(pty);
  EXPECT_TRUE(fs::is_directory(drive_ + "/SHORTB"));
  EXPECT_GE(list_row_of(pty, "SHORTB"), 6) << "the directory is read again\n" << pty.dump();

  send(pty, "\x1b" "a");  // Alt+A
  for (int i = 0; i < 200 && !fs::is_directory(drive_ + "/SHORTA"); ++i) pty.pump(50);
  ASSERT_TRUE(pty.wait_for_text_gone("MD SHORTA", E2E_WAIT_MS)) << pty.dump();
  for (int i = 0; i < 200 && list_row_of(pty, "SHORTA") < 0; ++i) pty.pump(50);
  settle(pty);
  EXPECT_TRUE(fs::is_directory(drive_ + "/SHORTA"));
  EXPECT_GE(list_row_of(pty, "SHORTA"), 6) << pty.dump();
  quit(pty);
}

}  // namespace
}  // namespace qv
