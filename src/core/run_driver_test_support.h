// Helpers of the core tests: a small drive C: in a temporary directory, and a driver that runs the
// whole program in-process the way a user at the keyboard would. Every time the main loop waits
// between two polls with nothing typed, the next step of a script runs (it looks at video memory
// and types keys); once the script is done the driver types ESC Y to end the run. Typed keys reach
// the emulated keyboard one at a time through a console host that stands for the terminal.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string_view>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/program_state.h"
#include "base/services.h"
#include "base/session.h"
#include "console/console.h"
#include "console/host.h"
#include "console/keyboard.h"
#include "console/testing.h"
#include "core/core_hooks.h"
#include "core/main_loop.h"
#include "core/main_loop_testing.h"
#include "core/program.h"
#include "core/wiring.h"
#include "platform/dos/drives.h"
#include "settings/settings.h"
#include "ui/ui_state.h"

namespace qv::core_test {

namespace ct = console_testing;
namespace fs = std::filesystem;

// C: is a fresh temporary directory holding A.TXT, B.TXT and SUB\X.TXT; QVCNF points to a
// directory without a settings file, so the built-in settings (as a test sets them) stay.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_core_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ / "SUB");
    fs::create_directory(root_ / "nocnf");
    write(root_ / "A.TXT", "alpha");
    write(root_ / "B.TXT", "beta beta");
    write(root_ / "SUB" / "X.TXT", "x");
    setenv("QVCNF", (root_ / "nocnf").c_str(), 1);
    dos::DriveConfig c;
    c.letter = 'C';
    c.host_root = root_.string();
    drives_ = {c};
    reset_program_state();
    install_standard_services();
    writable_settings().directpop = 1;  // boxes open at once, without the animation's pauses
  }

  void TearDown() override {
    reset_program_state();
    unsetenv("QVCNF");
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  // Installs the drive map (after a test changed drives_) and makes `dos_dir` current.
  void install_drives(const std::string& dos_dir = "C:\\") {
    ASSERT_EQ(dos::dos_install_drives(drives_), dos::DOS_OK);
    ASSERT_EQ(dos::dos_chdir(dos_dir), dos::DOS_OK);
  }

  // Keys the user types: they reach the keyboard one at a time, when the program waits for
  // input (the DOS/V keyboard drops what was typed ahead of a read, as the machine does).
  void type(std::string_view cp932) {
    for (char c : cp932) typed_.push_back({static_cast<uint8_t>(c), 0, false});
  }
  void type_key(KeyCode code, ShiftState shift = 0) { typed_.push_back({code, shift, true}); }

  // Runs the program with the arguments (argv[0] added) on a machine of the given geometry. Each
  // step runs when the main loop waits between two polls with nothing typed; after the last
  // step ESC Y is typed.
  int run(std::vector<std::string> args, std::vector<std::function<void()>> steps,
          ct::MachineSetup machine = {}) {
    if (HasFatalFailure()) return -1;
    ct::start_machine(machine);
    typed_.clear();
    ScriptHost host(*this);
    install_console_host(&host);
    size_t next = 0;
    int waits = 0;
    if (!main_loop_test_hooks().now_seconds) main_loop_test_hooks().now_seconds = [this] { return clock_; };
    main_loop_test_hooks().between_polls = [&] {
      if (!typed_.empty() || ct::keys_pending() != 0) return;
      if (++waits > 20000) {  // a script that never lets the loop end
        if (waits == 20001) ADD_FAILURE() << "the main loop did not end";
        if (waits > 40000) {
          std::fprintf(stderr, "the main loop does not end even after ESC Y\n");
          std::_Exit(3);
        }
        type("\x1bY");
        return;
      }
      if (next < steps.size())
        steps[next++]();
      else
        type("\x1bY");
    };
    std::vector<const char*> argv = {"qv"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const int status = run_program(static_cast<int>(argv.size()), argv.data(), nullptr);
    EXPECT_FALSE(host.ran_dry) << "the program waited for a key the test did not type";
    EXPECT_FALSE(ct::keyboard_underrun());
    install_console_host(nullptr);
    main_loop_test_hooks().between_polls = nullptr;
    return status;
  }

  // The DOS current directory after a run.
  static std::string current_dir() {
    std::string dir;
    dos::dos_get_full_current_dir(0, dir);
    return dir;
  }

  fs::path root_;
  std::vector<dos::DriveConfig> drives_;
  int64_t clock_ = 1000;

 private:
  struct TypedKey {
    KeyCode code;
    ShiftState shift;
    bool special;  // a KeyCode typed with push_key, not a byte
  };

  // The terminal of the test: shows nothing, and when the program waits for input it hands over
  // the next typed key, one at a time.
  class ScriptHost : public ConsoleHost {
   public:
    explicit ScriptHost(CoreTest& test) : test_(test) {}
    void present() override {}
    void bell() override {}
    // A poll (timeout 0) takes in nothing: the user types the next key while the program waits,
    // so the DOS/V flush after a read never meets it.
    int wait_input(int timeout_ms) override {
      if (ct::keys_pending() != 0 || timeout_ms == 0) return 0;
      if (!test_.typed_.empty()) {
        const TypedKey k = test_.typed_.front();
        test_.typed_.pop_front();
        if (k.special)
          ct::push_key(k.code, k.shift);
        else
          ct::push_keys(std::string(1, static_cast<char>(k.code)));
        return 1;
      }
      if (timeout_ms < 0) {
        ran_dry = true;
        return -1;
      }
      return 0;
    }
    bool ran_dry = false;

   private:
    CoreTest& test_;
  };

  std::deque<TypedKey> typed_;
};

}  // namespace qv::core_test
