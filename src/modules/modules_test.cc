#include "modules/modules.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/live_state.h"
#include "base/program_state.h"
#include "extern/shortcut_menu.h"
#include "panel/panel_format.h"
#include "panel/panel_state.h"
#include "settings/settings.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"
#include "ui/ui_state.h"
#include "viewer/viewer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace ct = console_testing;
using ui_test::ScriptedUser;

const fs::path BUILT = QV_TEST_MODULE_DIR;

// A directory the modules are loaded from, a log the modules write, and the module list.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_modules_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    log_ = dir_ / "log";
    setenv("QVX_TEST_LOG", log_.c_str(), 1);
    ui_test::start();
    fill_interface();
  }
  void TearDown() override {
    unload_modules();
    reset_program_state();
    unsetenv("QVX_TEST_LOG");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Copies a built module into the module directory under `name`; `size` pads it with zeros.
  void install(const std::string& built, const std::string& name, uintmax_t size = 0) {
    fs::copy_file(BUILT / built, dir_ / name, fs::copy_options::overwrite_existing);
    if (size) {
      ASSERT_LT(fs::file_size(dir_ / name), size);
      fs::resize_file(dir_ / name, size);
    }
  }
  void name_modules(const std::vector<std::string>& names) {
    ModuleList& list = writable_settings().qvx;
    list = ModuleList{};
    for (const std::string& n : names) std::snprintf(list.names[list.count++], MODULE_NAME_SIZE, "%s", n.c_str());
  }
  // Loads as the start-up does, with the program elsewhere and the settings in the module
  // directory.
  void load() { load_modules("/nonexistent/qv98", dir_.string()); }

  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void clear_log() { fs::remove(log_); }

  // A key table of three entries: RET with a command, '?' and B without.
  void fill_interface() {
    keys_[0] = {0x0D, +[]() -> int16_t { return 0; }, 1};
    keys_[1] = {'?', nullptr, 0};
    keys_[2] = {'B', nullptr, 0};
    fill_module_interface(keys_, 3);
  }
  qvx_command_fn handler_of(uint16_t key) const {
    for (const qvx_command_entry& e : keys_)
      if (e.key == key) return e.handler;
    return nullptr;
  }

  fs::path dir_, log_;
  qvx_command_entry keys_[3] = {};
};

TEST_F(ModuleTest, MissingModulesAreSkippedAndTheOthersMoveUp) {
  install("FIRST.QVX", "FIRST.QVX");
  install("THIRD.QVX", "THIRD.QVX");
  name_modules({"FIRST.QVX", "SECOND.QVX", "THIRD.QVX"});
  load();
  EXPECT_EQ(2, module_state().loaded_count);
  EXPECT_EQ(3, settings().qvx.count);  // the list as the settings name it
  EXPECT_STREQ("Test module qvx_first", module_title(0));
  EXPECT_STREQ("A title of more than thirty-two bytes in all", module_title(1));
  EXPECT_EQ(nullptr, module_run_entry(2));
  EXPECT_EQ((std::vector<std::string>{"qvx_first init", "qvx_third init"}), log());
  EXPECT_EQ(0x12345678, run_module(1));
  EXPECT_EQ(-1, run_module(2));
  unload_modules();
  // Last loaded first, each terminated once with -1.
  EXPECT_EQ((std::vector<std::string>{"qvx_first init", "qvx_third init", "qvx_third run",
                                      "qvx_third term -1", "qvx_first term -1"}),
            log());
  EXPECT_EQ(0, module_state().loaded_count);
  EXPECT_EQ(nullptr, module_run_entry(0));
}

TEST_F(ModuleTest, AFileOf65280BytesOrMoreIsRefused) {
  install("FIRST.QVX", "JUST.QVX", 65279);
  install("SECOND.QVX", "OVER.QVX", 65280);
  name_modules({"OVER.QVX", "JUST.QVX"});
  load();
  EXPECT_EQ(1, module_state().loaded_count);
  EXPECT_STREQ("Test module qvx_first", module_title(0));
  EXPECT_EQ((std::vector<std::string>{"qvx_first init"}), log());  // the large one never ran
}

TEST_F(ModuleTest, FailuresLeaveTheProgramRunningWithoutAWord) {
  install("NOENTRY.QVX", "NOENTRY.QVX");
  install("NORUN.QVX", "NORUN.QVX");
  install("FIRST.QVX", "lower.qvx");
  std::ofstream(dir_ / "TEXT.QVX") << "not a shared object";
  fs::create_directory(dir_ / "SUB");
  install("SECOND.QVX", "SUB/INSUB.QVX");
  fs::create_directory(dir_ / "DIR.QVX");
  name_modules({"NOENTRY.QVX", "TEXT.QVX", "SUB/INSUB.QVX", "SUB\\INSUB.QVX", "DIR.QVX", "..",
                "NORUN.QVX", "LOWER.QVX"});
  const int bells = ct::bell_count();
  load();
  // The module without run entry is there (and terminated at the end); the name given in
  // another case finds its file; a path in a name finds nothing.
  EXPECT_EQ(2, module_state().loaded_count);
  EXPECT_STREQ("Test module qvx_norun", module_title(0));
  EXPECT_STREQ("Test module qvx_first", module_title(1));
  EXPECT_EQ(-1, run_module(0));
  EXPECT_EQ(bells, ct::bell_count());
  EXPECT_EQ(std::string(80, ' '), ct::row_text(text_screen().last_row - 1));
  unload_modules();
  EXPECT_EQ((std::vector<std::string>{"qvx_norun init", "qvx_first init", "qvx_first term -1",
                                      "qvx_norun term -1"}),
            log());
}

// A module file cut short (a copy that broke off) or built for something else is left out
// without a word: the loader would map segments past the end of a short file, and the first
// touch of them ends the program with SIGBUS. The modules after it load as usual.
TEST_F(ModuleTest, ACutOrForeignModuleFileIsLeftOut) {
  std::ifstream in(BUILT / "FIRST.QVX", std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(whole.size(), 12000u);
  auto patched = [&](size_t at, std::string bytes) {
    std::string s = whole;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const uint64_t far_away = 0x7FFFFFFFFFFFull;
  // Where the last loaded segment ends (the section headers after it are never mapped).
  Elf64_Ehdr eh;
  std::memcpy(&eh, whole.data(), sizeof eh);
  uint64_t loaded_end = 0;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, whole.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    if (ph.p_type == PT_LOAD) loaded_end = std::max<uint64_t>(loaded_end, ph.p_offset + ph.p_filesz);
  }
  ASSERT_GT(loaded_end, 12000u);
  struct Case {
    std::string what, bytes;
  } cases[] = {
      {"64 bytes (the ELF header alone)", whole.substr(0, 64)},
      {"600 bytes", whole.substr(0, 600)},
      {"1500 bytes", whole.substr(0, 1500)},
      {"3000 bytes", whole.substr(0, 3000)},
      {"5000 bytes", whole.substr(0, 5000)},
      {"8000 bytes", whole.substr(0, 8000)},
      {"12000 bytes", whole.substr(0, 12000)},
      {"one byte short of the last loaded segment's end", whole.substr(0, loaded_end - 1)},
      {"a 32-bit object", patched(EI_CLASS, std::string(1, ELFCLASS32))},
      {"big-endian", patched(EI_DATA, std::string(1, ELFDATA2MSB))},
      {"a program, not a shared object", patched(16, std::string("\x02\x00", 2))},
      {"another machine", patched(18, std::string("\x14\x00", 2))},  // PowerPC
      {"program headers beyond the end", patched(32, std::string(reinterpret_cast<const char*>(&far_away), 8))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unload_modules();
    clear_log();
    std::ofstream(dir_ / "CUT.QVX", std::ios::binary | std::ios::trunc) << c.bytes;
    install("SECOND.QVX", "SECOND.QVX");
    name_modules({"CUT.QVX", "SECOND.QVX"});
    load();
    EXPECT_EQ(1, module_state().loaded_count);
    EXPECT_STREQ("Test module qvx_second", module_title(0));
    EXPECT_EQ((std::vector<std::string>{"qvx_second init"}), log());
  }
  // The whole file loads.
  unload_modules();
  std::ofstream(dir_ / "CUT.QVX", std::ios::binary | std::ios::trunc) << whole;
  load();
  EXPECT_EQ(2, module_state().loaded_count);
}

TEST_F(ModuleTest, TheCurrentDirectoryIsNeverSearched) {
  const fs::path here = dir_ / "here";
  fs::create_directory(here);
  fs::copy_file(BUILT / "FIRST.QVX", here / "FIRST.QVX");
  name_modules({"FIRST.QVX"});
  const fs::path saved = fs::current_path();
  fs::current_path(here);
  // No program directory, and a relative settings directory: neither is the current one.
  load_modules("", "./");
  load_modules("qv98", "");
  fs::current_path(saved);
  EXPECT_EQ(0, module_state().loaded_count);
  EXPECT_TRUE(log().empty());
}

// The menu of three modules: keys, wrap-around, the title cut, the screen restored.
TEST_F(ModuleTest, TheMenuRunsTheChosenModuleAndRestoresTheScreen) {
  install("FIRST.QVX", "FIRST.QVX");
  install("SECOND.QVX", "SECOND.QVX");
  install("THIRD.QVX", "THIRD.QVX");
  name_modules({"FIRST.QVX", "SECOND.QVX", "THIRD.QVX"});
  load();
  ASSERT_EQ(3, module_state().loaded_count);
  ui_state().directpop = 1;
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  const int c = 40, r = 24;

  struct Case {
    std::vector<KeyCode> keys;
    const char* ran;  // the module run, or nullptr
  } cases[] = {
      {{'5', '1'}, "qvx_second run"},          // '5' is beyond the list; '1' runs at once
      {{KEY_DOWN, KEY_RET}, "qvx_second run"},
      {{KEY_UP, KEY_RET}, "qvx_third run"},    // up from the first line goes to the last
      {{KEY_DOWN, KEY_DOWN, 0x18, KEY_RET}, "qvx_first run"},  // down from the last to the first
      {{0x05, 'x', KEY_RET}, "qvx_third run"},  // Ctrl+E; other keys are ignored
      {{KEY_DOWN, KEY_ESC}, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "first key " << k.keys[0]);
    clear_log();
    {
      ScriptedUser user;
      for (KeyCode key : k.keys) user.key(key);
      module_menu();
      EXPECT_TRUE(user.done());
      const ui_test::Sight& s = user.sight(0);
      ui_test::expect_frame(s, c, r - 16, c + 38, r - 1);
      EXPECT_EQ("拡張モジュール呼び出し", s.text(c + 9, r - 15, 22));
      EXPECT_EQ("RET:呼び出し ESC:取り消し ↑↓", s.text(c + 5, r - 2, 30));
      EXPECT_EQ("0: Test module qvx_first           ", s.text(c + 3, r - 13, 35));
      EXPECT_EQ("2: A title of more than thirty-two ", s.text(c + 3, r - 11, 35));
      EXPECT_EQ(make_attr(7, ATTR_REVERSE), s.cell(c + 3, r - 13).attr);
      EXPECT_EQ(make_attr(7, 0), s.cell(c + 3, r - 12).attr);
    }
    EXPECT_EQ(k.ran ? std::vector<std::string>{k.ran} : std::vector<std::string>{}, log());
    EXPECT_TRUE(ui_test::screen_is(before)) << "the screen is not restored";
  }
}

// Below 17 rows the menu keeps its frame and title on the screen and scrolls its lines with the
// bar; from 17 rows on it is laid out as on 25.
TEST_F(ModuleTest, TheMenuKeepsToTheScreenAtEveryHeight) {
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    names.push_back("M" + std::to_string(i) + ".QVX");
    install("FIRST.QVX", names.back());
  }
  for (int rows : {11, 12, 16, 17, 25}) {
    SCOPED_TRACE(rows);
    ui_test::start_rows(rows);  // a fresh program: the modules are loaded again
    fill_interface();
    name_modules(names);
    load();
    ASSERT_EQ(8, module_state().loaded_count);
    ui_state().directpop = 1;
    const int c = 40, r = text_screen().last_row;
    ScriptedUser user;
    for (int i = 0; i < 7; ++i) user.key(KEY_DOWN);
    user.key(KEY_ESC);
    module_menu();
    EXPECT_TRUE(user.done());
    const int shown = rows >= 17 ? 8 : std::min(8, r - 4);
    const int first_line = rows >= 17 ? r - 13 : r - 2 - shown;
    const int top = rows >= 17 ? r - 16 : first_line - 2;
    for (const ui_test::Sight& s : {user.sight(0), user.last()}) {
      ui_test::expect_frame(s, c, top, c + 38, r - 1);
      EXPECT_EQ("拡張モジュール呼び出し", s.text(c + 9, top + 1, 22));
      EXPECT_EQ("RET:呼び出し ESC:取り消し ↑↓", s.text(c + 5, r - 2, 30));
    }
    EXPECT_EQ("0: Test module qvx_first", user.sight(0).text(c + 3, first_line, 24));
    // The bar on the last module: its line is the last one shown, reversed.
    const int bar_row = first_line + shown - 1;
    EXPECT_EQ("7: Test module qvx_first", user.last().text(c + 3, bar_row, 24));
    EXPECT_EQ(make_attr(7, ATTR_REVERSE), user.last().cell(c + 3, bar_row).attr);
    unload_modules();
  }
}

TEST_F(ModuleTest, WithoutModulesTheMenuDoesNothing) {
  name_modules({"NONE.QVX"});
  load();
  ScriptedUser user;
  module_menu();
  EXPECT_TRUE(user.sights().empty());
}

// The sample a user copies: it loads, claims the free key '?' at start through qvx_interface,
// shows its totals when run, and gives the key back at the end.
TEST_F(ModuleTest, TheSampleModuleClaimsItsKeyAndGivesItBack) {
  ui_test::TempDrive drive;
  std::ofstream(drive.root() + "/ONE.TXT") << "12345";
  ASSERT_EQ(0, table_alloc());
  read_directory();
  reset_module_state();
  fill_interface();
  install("HELLO.QVX", "HELLO.QVX");
  name_modules({"HELLO.QVX"});
  load();
  ASSERT_EQ(1, module_state().loaded_count);
  EXPECT_STREQ("サンプル: 表示中のファイルの集計", module_title(0));
  const qvx_command_fn command = handler_of('?');
  ASSERT_NE(nullptr, command);
  EXPECT_EQ(nullptr, handler_of('B'));
  {
    ScriptedUser user;
    user.key(' ');
    command();
    EXPECT_TRUE(user.done());
    EXPECT_NE(std::string::npos, user.sight(0).rows[11].find("ファイル     1 個  5 バイト"))
        << ct::printable(user.sight(0).rows[11]);
  }
  unload_modules();
  table_free();
  EXPECT_EQ(nullptr, handler_of('?'));
}

// The settings a module may write through its interface are the ones the program works with: a
// module's new values change what the owners do, and the settings record keeps what it was read
// with.
TEST_F(ModuleTest, AModuleWritesTheSettingsTheProgramWorksWith) {
  ui_test::TempDrive drive;
  std::ofstream(drive.root() + "/ONE.TXT") << "1";
  ASSERT_EQ(0, table_alloc());
  read_directory();
  ASSERT_EQ(1, file_table().count);
  const std::string narrow = format_entry(file_table()[0]);
  ASSERT_NE(std::string::npos, narrow.find(':')) << narrow;  // form 1 with date and time
  install("SWITCHES.QVX", "SWITCHES.QVX");
  name_modules({"SWITCHES.QVX"});
  load();
  ASSERT_EQ(1, module_state().loaded_count);
  run_module(0);

  const LiveState& live = live_state();
  const PanelSwitches& panel = panel_state().switches;
  const Settings b = builtin_settings();
  const struct {
    const char* name;
    int16_t owner, setting, built_in, written;
  } cases[] = {
      {"sleep", live.sleep, settings().sleep, b.sleep, 7},
      {"sleepmode", live.sleepmode, settings().sleepmode, b.sleepmode, 2},
      {"apmcancel", module_state().apmcancel, settings().apmcancel, b.apmcancel, 1},
      {"directpop", ui_state().directpop, settings().directpop, b.directpop, 1},
      {"pgscroll", viewer_state().pgscroll, settings().pgscroll, b.pgscroll, 1},
      {"scmkeep", shortcut_menu_state().scmkeep, settings().scmkeep, b.scmkeep, 0},
      {"exit", live.exit, settings().exit, b.exit, 0},
      {"wpttlext", panel.wpttlext, settings().wpttlext, b.wpttlext, 1},
      {"wptitle", panel.wptitle, settings().wptitle, b.wptitle, 0},
      {"sort", panel.sort, settings().sort, b.sort, 1},
  };
  for (const auto& c : cases) {
    EXPECT_NE(c.written, c.built_in) << c.name << ": the module would change nothing";
    EXPECT_EQ(c.written, c.owner) << c.name;
    EXPECT_EQ(c.built_in, c.setting) << c.name;
  }
  EXPECT_EQ(1, settings().qvx.count);

  // The panel shows the wide titles now, and the module menu has no module left to offer.
  const std::string wide = format_entry(file_table()[0]);
  EXPECT_EQ(std::string::npos, wide.find(':')) << wide;
  EXPECT_EQ(std::string(53, ' '), wide.substr(wide.size() - 53));
  ScriptedUser user;
  module_menu();
  EXPECT_TRUE(user.sights().empty());
  unload_modules();
  table_free();
}

// A module reaches the program through every field of the interface.
TEST_F(ModuleTest, AModuleCallsBackThroughEveryField) {
  ui_test::TempDrive drive;
  std::ofstream(drive.root() + "/ONE.TXT") << "1";
  ASSERT_EQ(0, table_alloc());
  read_directory();
  reset_module_state();
  fill_interface();
  Settings& s = writable_settings();
  s.sleep = 11, s.sleepmode = 2, s.apmcancel = 0, s.directpop = 1, s.pgscroll = 1, s.scmkeep = 0;
  s.exit = 1, s.wpttlext = 1, s.wptitle = 0, s.sort = 3;
  copy_settings_to_owners();  // as the start-up does once the file is read
  panel_view().form = 2;
  install("PROBE.QVX", "PROBE.QVX");
  install("FIRST.QVX", "FIRST.QVX");
  name_modules({"PROBE.QVX", "FIRST.QVX"});
  load();
  ASSERT_EQ(2, module_state().loaded_count);
  clear_log();
  text_screen().copy_requested = 1;

  ScriptedUser user;
  user.key('k')                                        // read_key
      .key('z')                                        // read_key under the frame
      .key('y').key(KEY_RET)                           // line_input
      .key(KEY_DOWN).key(KEY_RET)                      // choice_menu
      .key(KEY_RET)                                    // input_box
      .key(KEY_RET)                                    // history_input_box
      .key('Y')                                        // yes_no_box
      .key(' ')                                        // message_box
      .key(KEY_RET);                                   // drive_prompt
  EXPECT_EQ(0x12345678, run_module(0));
  EXPECT_TRUE(user.done());
  table_free();

  const std::vector<std::string> expected = {
      "qvx_probe run",
      "qvx_probe key_table 000D 3 handler",
      "qvx_probe settings 11 2 0 1 1 0 1 1 0 3",
      "qvx_probe modules 2",
      "qvx_probe panel 1 2 0 0 1 -1",
      "qvx_probe entry0 ONE.TXT 0020",
      "qvx_probe mask *.*",
      "qvx_probe flags 0 1",
      "qvx_probe screen 79 24",
      "qvx_probe run_entry set null",
      "qvx_probe attrs 1 1",
      "qvx_probe get_attr 1",
      "qvx_probe xy 8 3",
      "qvx_probe thousands 1,234,567",
      "qvx_probe waiting 0",
      "qvx_probe read_key 006B",
      "qvx_probe read_key 007A",
      "qvx_probe line_input 000D xy",
      "qvx_probe choice_menu 000D 1",
      "qvx_probe input_box 000D box",
      "qvx_probe history_input_box 000D 1 remembered",
      "qvx_probe yes_no_box 0",
      "qvx_probe message_box 0",
      "qvx_probe drive_prompt 1",
      "qvx_probe run_program 3",
      "qvx_probe expand_and_run 4",
  };
  EXPECT_EQ(expected, log());
  EXPECT_EQ(77, module_state().module_word);
  EXPECT_EQ(88, module_state().panel_word);

  // What it drew, seen at its first key wait: the text, the fill and both scrolls, the message.
  const ui_test::Sight& drawn = user.sight(0);
  EXPECT_EQ("PROBE!", drawn.text(2, 3, 6));
  EXPECT_EQ(make_attr(2, 0), drawn.cell(2, 3).attr);
  EXPECT_EQ("++++", drawn.text(10, 5, 4));
  EXPECT_EQ("####", drawn.text(10, 6, 4));
  EXPECT_EQ(make_attr(4, 0), drawn.cell(10, 6).attr);
  EXPECT_EQ("----", drawn.text(10, 7, 4));  // filled by the scroll up, kept by the one down
  EXPECT_EQ("probe message", drawn.text(0, 23, 13));
  // At the second: the message line cleared, the list area blanked, a frame.
  const ui_test::Sight& framed = user.sight(1);
  EXPECT_EQ(std::string(13, ' '), framed.text(0, 23, 13));
  EXPECT_EQ("PROBE!", framed.text(2, 3, 6));  // above the list
  EXPECT_EQ(std::string(4, ' '), framed.text(10, 7, 4)) << "the list area is not blank";
  ui_test::expect_frame(framed, 20, 8, 50, 12);
}

}  // namespace
}  // namespace qv
