/*
 * Checks the power features against real module files: each fixture test copies a built module
 * into a fresh temporary directory under the name the loader looks for, loads it, and then works
 * the keys, menus or function numbers. Evidence comes from three places: the power state, the log
 * the test module appends to, and the screen as a scripted user met it. A test must install before
 * it loads, and set the environment before the module reads it. The table test of raw battery
 * codes needs no module.
 */
#include "modules/power.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "ui/popup.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"
#include "ui/ui_state.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace ct = console_testing;
using ui_test::ScriptedUser;

const fs::path BUILT = QV_TEST_MODULE_DIR;

// A log that was never created gives an empty list, because the first getline fails at once. The
// tests use that as proof that the module was not called.
std::vector<std::string> read_log(const fs::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Bit 0x08 is tested before bit 0x10, so 0x1B, which has both, gives 0x83 and never reaches the
// switch. 0x30 has bit 0x10 but equals none of the listed values and becomes 0x84, as 19 does.
TEST(BatteryCode, RawStatusesBecomeDisplayCodes) {
  struct Case {
    uint16_t raw, code;
  } cases[] = {{0, 0},     {5, 5},     {7, 7},     {8, 0x83},  {0x1B, 0x83}, {16, 0x80},
               {17, 0},    {18, 0x81}, {20, 0x82}, {23, 8},    {19, 0x84},   {0x30, 0x84}};
  for (const Case& c : cases) EXPECT_EQ(c.code, battery_code(c.raw)) << c.raw;
}

// The power module in a directory of its own, with a log of what it was asked.
class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qv_power_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("QVX_TEST_LOG", (dir_ / "log").c_str(), 1);
    ui_test::start();
    ui_state().directpop = 1;
    fill_module_interface(nullptr, 0);
  }
  void TearDown() override {
    // Unloading has to come first: a reset of the power state drops the slot and the loaded flag
    // without terminating the module, and unload_power_module would then return early.
    unload_power_module();
    reset_program_state();
    for (const char* v : {"QVX_TEST_LOG", "QVX_TEST_BATTERY", "QVX_POWER_SUPPLY_DIR",
                          "QVX_POWER_STANDBY_COMMAND"})
      unsetenv(v);
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The source name picks the variant of the module; the copy takes the one name load_power_module
  // asks for.
  void install(const std::string& built) {
    fs::copy_file(BUILT / built, dir_ / POWER_MODULE_NAME, fs::copy_options::overwrite_existing);
  }
  void load() { load_power_module("/nonexistent/qv98", dir_.string()); }
  std::vector<std::string> log() const { return read_log(dir_ / "log"); }

  // A power_supply directory: name -> {file -> content}.
  void supply(const std::string& name, std::vector<std::pair<std::string, std::string>> files) {
    // Only the files named are rewritten. A second call for the same supply leaves its other files
    // as they were, so the cases of the battery test build on each other.
    fs::create_directories(dir_ / "supply" / name);
    for (const auto& [file, content] : files) std::ofstream(dir_ / "supply" / name / file) << content << "\n";
    setenv("QVX_POWER_SUPPLY_DIR", (dir_ / "supply").c_str(), 1);
  }

  // Holds the installed module, its log and the supply directory, and goes away with all of them
  // after each test.
  fs::path dir_;
};

TEST_F(PowerTest, ApmcancelKeepsTheModuleUnopened) {
  install("POWER.QVX");
  // Must be set before load(), which reads it once, ahead of any directory search.
  module_state().apmcancel = 1;
  load();
  EXPECT_EQ(0, power_state().apm_loaded);
  EXPECT_EQ(0, power_state().apm_present);
  // The module logs a line as soon as its entry is called, so an empty log shows that it was not
  // even initialised.
  EXPECT_TRUE(log().empty());
}

TEST_F(PowerTest, AModuleWithoutPowerManagementStaysLoadedButInert) {
  install("FIRST.QVX");  // its run entry answers anything but the signature
  load();
  EXPECT_EQ(1, power_state().apm_loaded);
  EXPECT_EQ(0, power_state().apm_present);
  power_key_high_speed();
  {
    ScriptedUser user;
    power_menu();
    battery_display();
    // The scripted user records the screen when input is awaited; no sight means that neither the
    // menu nor the display got as far as waiting.
    EXPECT_TRUE(user.sights().empty());
  }
  unload_power_module();
  // The single run line is the presence check made while loading. The key, the menu and the
  // display would each have added another.
  EXPECT_EQ((std::vector<std::string>{"qvx_first init", "qvx_first run", "qvx_first term -1"}), log());
}

TEST_F(PowerTest, PowerKeysCallTheirFunctionAndReportWhatWasDone) {
  install("POWER.QVX");
  load();
  ASSERT_EQ(1, power_state().apm_present);
  struct Case {
    int16_t (*key)();
    const char* fn;
    const char* message;  // nullptr: the message line stays blank
  } cases[] = {
      {power_key_menu, "fn 1", nullptr},
      {power_key_high_speed, "fn 3", "CPU 速度を高速にセットしました"},
      {power_key_low_speed, "fn 2", "CPU 速度を低速にセットしました"},
      {power_key_rs232c_on, "fn 8", "RS-232C を使用可能に設定しました"},
      {power_key_rs232c_off, "fn 9", "この機能は使用できません"},  // the module could not do it
      {power_key_backlight_on, "fn 4", nullptr},
      {power_key_backlight_off, "fn 5", nullptr},
      {power_key_disk_off, "fn 6", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    // Blanks the line so that a text left by the previous case cannot pass for this one's; keys
    // without a text do not touch the message line at all.
    show_message();
    // Also drops the presence check logged by load(), leaving just the call of the key under test.
    fs::remove(dir_ / "log");
    c.key();
    EXPECT_EQ(std::vector<std::string>{std::string("qvx_power ") + c.fn}, log());
    const std::string line = ct::row_text(23);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the substring is
    // empty as expected.
    EXPECT_EQ(c.message ? std::string(c.message) : "", line.substr(0, line.find_last_not_of(' ') + 1));
  }
}

// The cases cover a letter in either case, moving the bar, and three ways to call nothing. KEY_UP
// from the first item must wrap to the cancel item, whose table value is -1; had the bar stayed
// put, RET would have logged fn 7.
TEST_F(PowerTest, ThePowerMenuCallsTheChosenFunctionOnly) {
  install("POWER.QVX");
  load();
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  struct Case {
    std::vector<KeyCode> keys;
    const char* fn;
  } cases[] = {
      {{'S'}, "fn 7"},           {{KEY_DOWN, KEY_RET}, "fn 11"}, {{'o'}, "fn 10"},
      {{'C'}, nullptr},          {{KEY_ESC}, nullptr},            {{KEY_UP, KEY_RET}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first key " << c.keys[0]);
    fs::remove(dir_ / "log");
    ScriptedUser user;
    for (KeyCode k : c.keys) user.key(k);
    power_menu();
    EXPECT_TRUE(user.done());
    const ui_test::Sight& s = user.sight(0);
    // With a last row of 24 the frame's rows r - 8 and r - 2 are 16 and 22.
    ui_test::expect_frame(s, 48, 16, 78, 22);
    EXPECT_EQ("APM BIOS電源制御メニュー", s.text(52, 17, 24));
    EXPECT_EQ("S: スタンバイモードへ移行 ", s.text(51, 18, 26));
    EXPECT_EQ("R: ﾚｼﾞｭｰﾑをONにして電源OFF", s.text(51, 19, 26));
    EXPECT_EQ("C: キャンセル             ", s.text(51, 21, 26));
    EXPECT_EQ(c.fn ? std::vector<std::string>{std::string("qvx_power ") + c.fn} : std::vector<std::string>{},
              log());
    EXPECT_TRUE(ui_test::screen_is(before)) << "the screen is not restored";
  }
}

// The Linux power module reads a power_supply directory given in place of the system's.
TEST_F(PowerTest, TheBatteryDisplayShowsTheSupplyDirectory) {
  install("APMBIOS.QVX");
  supply("AC", {{"type", "Mains"}, {"online", "0"}});
  supply("BAT0", {{"type", "Battery"}, {"present", "1"}, {"status", "Discharging"}, {"capacity", "50"}});
  supply("BAT1", {{"type", "Battery"}, {"present", "0"}});
  // A battery belonging to a peripheral must not take one of the two lines: the second line is
  // expected to show BAT1 as not connected.
  supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}});
  load();
  ASSERT_EQ(1, power_state().apm_present);

  struct Case {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> change;
    std::string first, second, source;
    int cells;  // reversed cells of the first battery
  } cases[] = {
      {{}, "        ", "未接続  ", "バッテリ駆動中", 4},
      {{{"AC", {{"online", "1"}}}, {"BAT0", {{"status", "Full"}, {"capacity", "100"}}},
        {"BAT1", {{"present", "1"}, {"health", "Dead"}}}},
       "        ", "異常    ", "ACｱﾀﾞﾌﾟﾀ駆動中", 8},
      {{{"BAT0", {{"status", "Unknown"}, {"capacity", ""}}},
        {"BAT1", {{"health", "Good"}, {"status", "Charging"}, {"capacity", "12"}}}},
       "未確定  ", "        ", "ACｱﾀﾞﾌﾟﾀ駆動中", 0},
  };
  // The first case's 50 percent is 4 of 8 cells. The third case changes no AC file, so the adapter
  // is still online from the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + std::to_string(c.cells));
    for (const auto& [name, files] : c.change) supply(name, files);
    ScriptedUser user;
    ct::set_shift(GRPH_HELD | SHIFT_HELD);
    // The first pass sees GRPH held, draws and waits; this step runs in that wait, and the next
    // pass finds GRPH released and leaves. That makes exactly one sight.
    user.step([] { ct::set_shift(SHIFT_HELD); });  // GRPH let go
    battery_display();
    ASSERT_EQ(1u, user.sights().size());
    const ui_test::Sight& s = user.sight(0);
    ui_test::expect_frame(s, 54, 16, 78, 22);
    EXPECT_EQ("L      H", s.text(67, 17, 8));
    EXPECT_EQ("1stﾊﾞｯﾃﾘ:", s.text(57, 18, 9));
    EXPECT_EQ("2ndﾊﾞｯﾃﾘ:", s.text(57, 19, 9));
    EXPECT_EQ(c.first, s.text(67, 18, 8));
    EXPECT_EQ(c.second, s.text(67, 19, 8));
    EXPECT_EQ(c.source, s.text(60, 21, 14));
    int reversed = 0;
    // A level is drawn as reversed spaces, so its text is blank and only the attribute tells its
    // length. Words are drawn unreversed and count 0.
    for (int col = 67; col < 75; ++col) reversed += s.cell(col, 18).attr == make_attr(7, ATTR_REVERSE);
    EXPECT_EQ(c.cells, reversed);
    ct::set_shift(0);
  }
  // A key ends the display as well.
  ScriptedUser user;
  // GRPH stays held here, so only the key can end the loop.
  ct::set_shift(GRPH_HELD | SHIFT_HELD);
  user.key('a');
  battery_display();
  EXPECT_EQ(1u, user.sights().size());
  ct::set_shift(0);
}

TEST_F(PowerTest, TheLinuxModuleAsksBeforeItSuspends) {
  install("APMBIOS.QVX");
  supply("BAT0", {{"type", "Battery"}, {"capacity", "80"}});
  const fs::path done = dir_ / "suspended";
  // The command merely creates a file, which shows whether standby was carried out without
  // suspending the machine.
  setenv("QVX_POWER_STANDBY_COMMAND", ("echo yes > '" + done.string() + "'").c_str(), 1);
  load();
  ASSERT_EQ(1, power_state().apm_present);
  EXPECT_EQ(QVX_POWER_UNSUPPORTED, call_power_module(QVX_POWER_CPU_HIGH));
  {
    ScriptedUser user;
    user.key('N');
    // Refusing and agreeing both return 0, so the result cannot tell them apart; the file does.
    EXPECT_EQ(0, call_power_module(QVX_POWER_STANDBY));
    EXPECT_TRUE(user.done());
    EXPECT_EQ("よろしいですか (Y/N)？", user.sight(0).text(27, 13, 22));
  }
  EXPECT_FALSE(fs::exists(done));
  {
    ScriptedUser user;
    user.key('Y');
    EXPECT_EQ(0, call_power_module(QVX_POWER_STANDBY));
  }
  EXPECT_TRUE(fs::exists(done));
}

}  // namespace
}  // namespace qv
