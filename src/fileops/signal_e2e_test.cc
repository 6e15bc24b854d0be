// The real qvv in a pseudo-terminal killed (SIGKILL) or hung up (SIGHUP) while it copies or moves
// a large file: nothing of the new file is left at the destination, a file it was replacing is
// whole, and the source of a move is still where it was.
//
// The signal comes as soon as the program holds the new file open at the destination.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/term/input.h"
#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/program_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace term::testing;

constexpr uint64_t BIG_SIZE = uint64_t{128} << 20;

class SignalEndToEnd : public ProgramFixture {
 protected:
  SignalEndToEnd() : ProgramFixture("qvsignal") {}
  void SetUp() override {
    drive_ = drive();
    dest_ = root() / "dest";
    fs::create_directories(dest_);
    std::ofstream big(drive_ / "BIG.DAT", std::ios::binary);
    std::string block(1 << 20, 'q');
    for (uint64_t done = 0; done < BIG_SIZE; done += block.size()) {
      block[0] = static_cast<char>('a' + done / block.size() % 26);
      big << block;
    }
  }
  void TearDown() override {
    if (mounted_) umount2(dest_.c_str(), MNT_DETACH);
  }

  PtyOptions options() const {
    return ProgramFixture::options("", 80, 25, {"QVDRIVES=C=" + drive_.string() + ";D=" + dest_.string()});
  }
  // True while the program holds the new file open in the destination (mid-copy): an unnamed
  // file shows as "DIR/#INODE (deleted)" among its descriptors.
  bool writing_new_file(pid_t pid) const {
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code lec;
      const std::string target = fs::read_symlink(e.path(), lec).string();
      if (target.rfind(dest_.string() + "/", 0) == 0) return true;
    }
    return false;
  }
  // Waits (looking every fifth of a millisecond) until the program is in the middle of writing
  // the new file; a copy of this size lasts some tens of milliseconds even on a quiet machine.
  bool wait_until_copying(PtyScreen& pty, int ms) const {
    for (int waited = 0; waited < ms * 5 && !pty.exited(); ++waited) {
      if (writing_new_file(pty.pid())) return true;
      usleep(200);
      if (waited % 50 == 0) pty.pump(0);
    }
    return false;
  }
  bool source_intact() const {
    std::ifstream in(drive_ / "BIG.DAT", std::ios::binary);
    std::string block(1 << 20, '\0');
    uint64_t done = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
      if (block[0] != static_cast<char>('a' + done / block.size() % 26) || block[1] != 'q') return false;
      done += block.size();
    }
    return done == BIG_SIZE;
  }
  std::vector<std::string> dest_names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dest_)) out.push_back(e.path().filename());
    return out;
  }

  fs::path drive_, dest_;
  bool mounted_ = false;
};

TEST_F(SignalEndToEnd, KilledOrHungUpMidCopyOrMoveLeavesNothingBehind) {
  struct Case {
    const char* what;
    bool move;       // Move to another file system (D: a tmpfs)
    bool replacing;  // D:\BIG.DAT is there and is replaced (answer O)
    int sig;
  } cases[] = {
      {"copy, SIGKILL", false, false, SIGKILL},
      {"copy, SIGHUP", false, false, SIGHUP},
      {"copy over an old file, SIGKILL", false, true, SIGKILL},
      {"copy over an old file, SIGHUP", false, true, SIGHUP},
      {"move to another file system, SIGKILL", true, false, SIGKILL},
      {"move to another file system, SIGHUP", true, false, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.move && !mounted_) {
      if (geteuid() != 0 || mount("tmpfs", dest_.c_str(), "tmpfs", 0, "size=256m") != 0) {
        std::cout << "moves to another file system left out: needs root to mount a tmpfs\n";
        continue;
      }
      mounted_ = true;
    }
    for (auto& e : fs::directory_iterator(dest_)) fs::remove_all(e.path());
    if (c.replacing) std::ofstream(dest_ / "BIG.DAT") << "old contents";
    PtyScreen pty(options());
    ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "BIG.DAT", E2E_WAIT_MS));
    ASSERT_TRUE(put_on(pty, "BIG.DAT")) << pty.dump();
    if (c.move) {
      pty.send("m");
    } else {
      key(pty, TermKey::Kind::F, 3);
    }
    ASSERT_TRUE(pty.wait_for_text(utf8(c.move ? u8"移動先のパスを入力してください" : u8"コピー先のパスを入力してください"),
                                  E2E_WAIT_MS))
        << pty.dump();
    settle(pty);
    pty.send("D:\\\r");
    if (c.replacing) {
      // The box shows both files while it is open.
      ASSERT_TRUE(pty.wait_for_text(utf8(u8"同名のファイルがあります"), E2E_WAIT_MS)) << pty.dump();
      EXPECT_TRUE(pty.wait_for_text(utf8(u8"コピー元 134,217,728"), E2E_WAIT_MS)) << pty.dump();
      EXPECT_TRUE(pty.wait_for_text(utf8(u8"コピー先 12"), E2E_WAIT_MS)) << pty.dump();
      settle(pty);
      pty.send("O");
      settle(pty);
      pty.send("Y");
    }
    ASSERT_TRUE(wait_until_copying(pty, 60000)) << pty.dump();
    pty.kill(c.sig);
    EXPECT_EQ(128 + c.sig, pty.wait_exit(E2E_WAIT_MS));
    EXPECT_TRUE(source_intact());
    if (c.replacing) {
      EXPECT_EQ(std::vector<std::string>{"BIG.DAT"}, dest_names());
      std::ifstream in(dest_ / "BIG.DAT");
      EXPECT_EQ("old contents", std::string(std::istreambuf_iterator<char>(in), {}));
    } else {
      EXPECT_TRUE(dest_names().empty());
    }
  }
}

}  // namespace
}  // namespace qv
