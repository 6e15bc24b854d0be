// The extension modules and the PC-98 power module in the whole program: loaded at start, the
// COPY and CTRL keys, terminated at the end in order.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/services.h"
#include "core/command_table.h"
#include "core/core_hooks.h"
#include "core/module_hooks.h"
#include "core/power_hooks.h"
#include "core/run_driver_test_support.h"
#include "modules/modules.h"
#include "modules/power.h"
#include "platform/dos/drives.h"
#include "settings/settings.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace ct = console_testing;

const fs::path BUILT = QV_TEST_MODULE_DIR;

std::vector<std::string> read_log(const fs::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ExtensionProgramTest : public core_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    log_ = root_ / "nocnf" / "log";
    setenv("QVX_TEST_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QVX_TEST_LOG");
    CoreTest::TearDown();
  }
  // The module beside the settings file, named in the module list.
  void module(const std::string& built, const std::string& name, bool listed = true) {
    fs::copy_file(BUILT / built, root_ / "nocnf" / name);
    if (!listed) return;
    ModuleList& list = writable_settings().qvx;
    std::snprintf(list.names[list.count++], MODULE_NAME_SIZE, "%s", name.c_str());
  }
  fs::path log_;
};

// COPY opens the menu, the module gives the free key B a command, and the main loop runs it; at
// the end the module is terminated.
TEST_F(ExtensionProgramTest, AModuleFillsAFreeKeyThatTheMainLoopDispatches) {
  module("KEYS.QVX", "KEYS.QVX");
  // The user picks the first line of the menu.
  core_hooks().module_menu = [this, menu = core_hooks().module_menu] {
    type("\r");
    menu();
  };
  install_drives();
  std::string message;
  run({}, {[&] { type("b"); },  // B has no command yet
           [&] { text_screen().copy_requested = 1; },
           [&] { type("b"); },
           [&] { message = ct::row_text(23, 0, 12); }});
  EXPECT_EQ((std::vector<std::string>{"qvx_keys init", "qvx_keys run", "qvx_keys claimed 69",
                                      "qvx_keys key B", "qvx_keys term -1"}),
            read_log(log_));
  EXPECT_EQ("module key B", message);
}

// In the program: CTRL shows the power labels, CTRL+F2 reports, CTRL+F8 does nothing, and the
// power module is unloaded after the extension modules.
TEST_F(ExtensionProgramTest, ThePowerModuleServesTheKeysAndEndsLast) {
  module("POWER.QVX", POWER_MODULE_NAME, false);
  module("FIRST.QVX", "FIRST.QVX");
  install_power_hooks();
  install_drives();
  std::string labels, message;
  run({}, {[&] { ct::set_shift(CTRL_HELD); },
           [&] {
             labels = ct::row_text(24);
             ct::set_shift(0);
             type_key(KEY_CTRL_FN + 1, CTRL_HELD);
           },
           [&] {
             message = ct::row_text(23, 0, 30);
             type_key(KEY_CTRL_FN + 7, CTRL_HELD);
           }});
  EXPECT_NE(std::string::npos, labels.find(" MENU ")) << labels;
  EXPECT_NE(std::string::npos, labels.find(" HDOFF")) << labels;
  EXPECT_EQ("CPU 速度を高速にセットしました", message);
  EXPECT_EQ((std::vector<std::string>{"qvx_power init", "qvx_power fn 0", "qvx_first init",
                                      "qvx_power fn 3", "qvx_first term -1", "qvx_power term -1"}),
            read_log(log_));
}

// A power module without power management leaves GRPH+SHIFT without a display: the slot stays
// empty, so holding the keys does not make the loop refresh the panel over and over.
TEST_F(ExtensionProgramTest, WithoutPowerManagementNothingOpensOnGrphShift) {
  module("FIRST.QVX", POWER_MODULE_NAME, false);  // answers anything but the signature
  install_power_hooks();
  install_drives();
  bool status_slot = true, labels_slot = true;
  run({}, {[&] {
    status_slot = static_cast<bool>(core_hooks().power_status);
    labels_slot = core_hooks().power_loaded && core_hooks().power_loaded();
  }});
  EXPECT_FALSE(status_slot);
  EXPECT_FALSE(labels_slot);
  EXPECT_EQ((std::vector<std::string>{"qvx_first init", "qvx_first run", "qvx_first term -1"}),
            read_log(log_));
}

// N opens the network list from the main loop; the letter of a listed drive switches to it.
TEST_F(ExtensionProgramTest, NetuseSwitchesToARemoteDrive) {
  fs::create_directory(root_ / "remote");
  std::ofstream(root_ / "remote" / "R.TXT") << "r";
  dos::DriveConfig r;
  r.letter = 'R';
  r.host_root = (root_ / "remote").string();
  r.remote = true;
  drives_.push_back(r);
  install_drives();
  std::string dir;
  run({}, {[&] { type("nr"); }, [&] { dir = current_dir(); }});
  EXPECT_EQ("R:\\", dir);
}

}  // namespace
}  // namespace qv
