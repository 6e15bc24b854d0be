// The one fixture of the end-to-end tests: a temporary root that holds the drive C: (drive/),
// the user's home (home/) and the settings directory (cnf/), the environment that points the
// programs there, one wait for every step, and keys typed the way the DOS/V keyboard takes them
// (each after the program answered the one before). Header only, for tests linking
// qv_pty_testing and GoogleTest.
//
//   class MyEndToEnd : public ProgramFixture {
//    protected:
//     void SetUp() override { make_file("NOTE.TXT", "note"); }
//   };
//   TEST_F(MyEndToEnd, Something) {
//     PtyScreen pty(options());
//     ASSERT_TRUE(start_and_wait(pty, {QVV_PATH}, "NOTE.TXT", E2E_WAIT_MS));
//     type(pty, "m");
//     quit_with_esc_y(pty, E2E_WAIT_MS);
//   }
//
// A parameterised test over the two programs derives from ProgramParamFixture and starts
// GetParam().path.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/testing/e2e_fixture.h"
#include "platform/term/testing/pty_screen.h"

namespace qv::term::testing {

// The longest any one step of an end-to-end test waits: long, because a loaded machine (a
// parallel ctest, a build beside it) may be slow, and only a broken step ever waits it out.
constexpr int E2E_WAIT_MS = 15000;

template <typename Base>
class ProgramFixtureOf : public Base {
 protected:
  explicit ProgramFixtureOf(std::string_view prefix = "qve2e") : tmp_(prefix), root_(tmp_.path()) {
    for (const char* d : {"drive", "home", "cnf"}) std::filesystem::create_directories(root_ / d);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path drive() const { return root_ / "drive"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path cnf() const { return root_ / "cnf"; }

  // A file below drive/ (directories made as needed).
  void make_file(const std::string& rel, std::string_view data) const {
    const std::filesystem::path p = drive() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }

  // The environment of every run: C: is drive/, HOME and the state directory home/, the
  // settings cnf/; an entry of `more` adds a variable or takes the place of the one of its name.
  std::vector<std::string> environment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"QVDRIVES=C=" + drive().string(), "HOME=" + home().string(),
                                    "QVCNF=" + cnf().string(),
                                    "XDG_RUNTIME_DIR=" + home().string()};
    for (const std::string& m : more) {
      const std::string name = m.substr(0, m.find('=') + 1);
      bool replaced = false;
      for (std::string& e : env)
        if (e.compare(0, name.size(), name) == 0) {
          e = m;
          replaced = true;
        }
      if (!replaced) env.push_back(m);
    }
    return env;
  }

  // A terminal of the given size, the program started in drive/ (or the directory below it
  // that `cwd` names), with environment().
  PtyOptions options(const std::string& cwd = "", int cols = 80, int rows = 25,
                     const std::vector<std::string>& more_env = {}) const {
    PtyOptions o;
    o.cols = cols;
    o.rows = rows;
    o.cwd = cwd.empty() ? drive().string() : (drive() / cwd).string();
    o.env = environment(more_env);
    return o;
  }

#ifdef QVCC_PATH
  // Compiles a settings source with the real qvcc into cnf/.
  void write_settings(const std::string& source) const {
    const std::filesystem::path src = root_ / "qv.src";
    std::ofstream(src) << source;
    const std::string cmd = std::string(QVCC_PATH) + " " + src.string() + " " + cnf().string() + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << source;
  }
#endif

  // Keys one at a time, each once the program is quiet: the DOS/V edition drops keys typed
  // ahead of a read, as the machine does.
  static void type(PtyScreen& pty, std::string_view keys) {
    for (char c : keys) {
      ASSERT_TRUE(pty.wait_quiet(30, E2E_WAIT_MS)) << pty.dump();
      pty.send(std::string(1, c));
    }
  }
  // Sends bytes and waits until the program has answered them: some output (a key may change
  // nothing on the screen, so at most 3 s), then a pause in it.
  static bool settle(PtyScreen& pty, std::string_view bytes) {
    return send_and_settle(pty, bytes, 3000, 150, E2E_WAIT_MS);
  }
  // Waits for a pause in the program's output (what was sent before has been answered).
  static void settle(PtyScreen& pty) { pty.wait_quiet(120, E2E_WAIT_MS); }
  // Moves the bar onto the entry the details line calls `name`: up towards the top, then down.
  // False (the bar somewhere) when no entry is called so.
  static bool put_on(PtyScreen& pty, const std::string& name) {
    settle(pty);
    for (TermKey::Kind way : {TermKey::Kind::Up, TermKey::Kind::Down}) {
      for (int i = 0; i < 40; ++i) {
        if (current_name(pty) == name) return true;
        key(pty, way);
        settle(pty);
      }
    }
    return current_name(pty) == name;
  }
  static bool settle_key(PtyScreen& pty, TermKey::Kind kind, int fn = 0, uint8_t mods = 0) {
    const size_t before = pty.bytes_received();
    key(pty, kind, fn, mods);
    return wait_answered(pty, before, 3000, 150, E2E_WAIT_MS);
  }

 private:
  TempDir tmp_;
  std::filesystem::path root_;
};

using ProgramFixture = ProgramFixtureOf<::testing::Test>;
using ProgramParamFixture = ProgramFixtureOf<::testing::TestWithParam<Program>>;

}  // namespace qv::term::testing
