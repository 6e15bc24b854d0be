// Helpers of the core tests: a small drive C: in a temporary directory, and a driver that runs the
// whole program in-process the way a user at the keyboard would. Every time the main loop waits
// between two polls with the keyboard empty, the next step of a script runs (it looks at video
// memory and types keys); once the script is done the driver types ESC Y to end the run.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/testing.h"
#include "core/main_loop.h"
#include "core/program.h"
#include "core/session.h"
#include "panel/panel_view.h"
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
    reset_settings();
    reset_ui_state();
    reset_panel_state();
    loop_hooks() = LoopHooks{};
    program_hooks() = ProgramHooks{};
  }

  void TearDown() override {
    loop_hooks() = LoopHooks{};
    program_hooks() = ProgramHooks{};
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

  // Runs the program with the arguments (argv[0] added) on a machine of the given geometry. Each
  // step runs at one idle wait with an empty keyboard; afterwards ESC Y is typed.
  int run(std::vector<std::string> args, std::vector<std::function<void()>> steps,
          ct::MachineSetup machine = {}) {
    if (HasFatalFailure()) return -1;
    ct::start_machine(machine);
    size_t next = 0;
    int waits = 0;
    loop_hooks().now_seconds = [this] { return clock_; };
    loop_hooks().between_polls = [&] {
      if (++waits > 20000) {  // a script that never lets the loop end
        if (waits == 20001) ADD_FAILURE() << "the main loop did not end";
        if (waits > 40000) {
          std::fprintf(stderr, "the main loop does not end even after ESC Y\n");
          std::_Exit(3);
        }
        if (ct::keys_pending() == 0) ct::push_keys("\x1bY");
        return;
      }
      if (next < steps.size())
        steps[next++]();
      else if (ct::keys_pending() == 0)
        ct::push_keys("\x1bY");
    };
    std::vector<const char*> argv = {"qv"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const int status = run_program(static_cast<int>(argv.size()), argv.data(), nullptr);
    EXPECT_FALSE(ct::keyboard_underrun()) << "the run read more keys than the test typed";
    loop_hooks().between_polls = nullptr;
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
};

}  // namespace qv::core_test
