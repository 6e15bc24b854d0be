#include "core/program.h"

#include <gtest/gtest.h>

#include "base/services.h"
#include "core/run_driver_test_support.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/text/codec.h"

namespace qv::core_test {
namespace {

using ProgramTest = CoreTest;

TEST_F(ProgramTest, NumericArgumentOverridesTheBottomRow) {
  struct Case {
    const char* arg;
    int last_row;  // -1: refused
  } cases[] = {
      {"30", 30}, {"0", 24}, {"10", 10}, {"44", 44}, {"45", -1}, {"9", -1},
      {"99999999999", -1},  // held at the largest value, never wrapped into range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    install_drives();
    int seen = -1;
    testing::internal::CaptureStdout();
    const int status = run({c.arg}, {[&] { seen = text_screen().last_row; }});
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.last_row < 0) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(out, text::to_locale(MSG_BAD_ROWS));
      EXPECT_EQ(seen, -1) << "the loop ran";
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, "");
      EXPECT_EQ(seen, c.last_row);
    }
  }
}

TEST_F(ProgramTest, GeometryOutsideTheAcceptedRangeIsRefused) {
  if (console_edition() == Edition::Pc98) GTEST_SKIP() << "the PC-98 has 80 columns always";
  struct Case {
    int cols, rows;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {70, 25, MSG_BAD_COLUMNS}, {80, 10, MSG_BAD_ROWS}, {70, 10, MSG_BAD_ROWS},  // rows first
      {80, 11, nullptr},         {106, 45, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
    install_drives();
    bool looped = false;
    testing::internal::CaptureStdout();
    const int status = run({}, {[&] { looped = true; }}, {.cols = c.cols, .rows = c.rows});
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.message) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(out, text::to_locale(c.message));
      EXPECT_FALSE(looped);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(looped);
    }
  }
}

TEST_F(ProgramTest, RefusalGivesBackWhatWasTakenInReverseOrder) {
  install_drives();
  std::vector<std::string> order;
  Services& h = services();
  CoreHooks& c = core_hooks();
  h.install_key_handlers = [&] { order.push_back("keys"); };
  c.network_setup = [&] { order.push_back("network"); };
  c.power_load = [&] { order.push_back("power"); };
  c.modules_load = [&] { order.push_back("modules"); };
  c.modules_unload = [&] { order.push_back("-modules"); };
  c.power_unload = [&] { order.push_back("-power"); };
  h.restore_key_handlers = [&] { order.push_back("-keys"); };
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"45"}, {}), 1);
  testing::internal::GetCapturedStdout();
  const bool pc98 = console_edition() == Edition::Pc98;
  std::vector<std::string> expected =
      pc98 ? std::vector<std::string>{"keys", "network", "power", "modules", "-modules", "-power",
                                      "-keys"}
           : std::vector<std::string>{"network", "modules", "-modules"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(text_screen().cursor_visible, 1);
}

TEST_F(ProgramTest, CursorStartsOnTheParentEntryInASubdirectory) {
  struct Case {
    const char* dir;
    int cursor;
  } cases[] = {{"C:\\SUB", 1}, {"C:\\", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    install_drives(c.dir);
    int cursor = -1;
    std::string name;
    EXPECT_EQ(run({}, {[&] {
                    cursor = current_index();
                    name = current_entry() ? current_entry()->name : "";
                  }}),
              0);
    EXPECT_EQ(cursor, c.cursor);
    if (c.cursor == 1) {
      EXPECT_EQ(name, "..");
    }
  }
}

// The program's wiring reaches the panel from the libraries below it: the line editor's
// file-name key gets the name under the panel cursor.
TEST_F(ProgramTest, WiringConnectsTheLowerLibrariesToThePanel) {
  install_drives("C:\\SUB");
  std::string entry;
  EXPECT_EQ(run({}, {[&] {
                  locate_index(2);
                  entry = services().current_entry_name();
                }}),
            0);
  EXPECT_EQ(entry, "X.TXT");
}

// What the end answer and the setting `exit` do to the directory the program ends in, after the
// user went from the start directory to the root.
TEST_F(ProgramTest, EndAnswerDecidesTheDirectoryLeftCurrent) {
  struct Case {
    const char* answer_keys;  // typed at the exit prompt
    int16_t exit_setting;
    const char* ends_in;
  } cases[] = {
      {"Y", 1, "C:\\SUB"},
      {"Y", 0, "C:\\"},
      {"Q", 1, "C:\\"},
      {"Q", 0, "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer_keys << " exit=" << c.exit_setting);
    install_drives("C:\\SUB");
    writable_settings().exit = c.exit_setting;
    std::string ended_in;
    services().ended_in = [&](const std::string& host_dir) { ended_in = host_dir; };
    std::string shown;
    const int status = run({}, {[&] { type("\\"); },
                                [&] {
                                  shown = session().current_dir;
                                  type(std::string("\x1b") + c.answer_keys);
                                }});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, "C:\\");
    EXPECT_EQ(current_dir(), c.ends_in);
    EXPECT_EQ(ended_in, std::string(c.ends_in) == "C:\\" ? root_.string()
                                                        : (root_ / "SUB").string());
  }
}

// A start directory deeper than the 127 bytes the session shows is still the one returned to.
TEST_F(ProgramTest, EndReturnsToAStartDirectoryLongerThanTheSessionField) {
  std::string dos = "C:";
  fs::path host = root_;
  for (int i = 0; i < 15; ++i) {
    const std::string name = "LEVEL" + std::to_string(100 + i);
    dos += "\\" + name;
    host /= name;
  }
  ASSERT_GT(dos.size(), SESSION_DIR_SIZE);
  fs::create_directories(host);
  install_drives(dos);
  std::string shown_start;
  EXPECT_EQ(run({}, {[&] {
                  shown_start = session().start_dir;
                  type("\\");
                }}),
            0);
  EXPECT_EQ(shown_start, dos.substr(0, SESSION_DIR_SIZE - 1));
  EXPECT_EQ(current_dir(), dos);
}

TEST_F(ProgramTest, StartPathArgumentBecomesTheStartDirectory) {
  fs::create_directories(root_ / "d" / "DOCS");
  fs::create_directories(root_ / "DSUB");
  dos::DriveConfig d;
  d.letter = 'D';
  d.host_root = (root_ / "d").string();
  drives_.push_back(d);
  const std::string host_docs = (root_ / "d" / "DOCS").string();
  struct Case {
    std::string arg;
    const char* start_dir;
    std::string notice;  // on the message line of the first screen
  } cases[] = {
      {"D:\\DOCS", "D:\\DOCS", ""},
      {"d:\\docs", "D:\\DOCS", ""},
      {"d:", "D:\\", ""},
      {"dsub", "C:\\DSUB", ""},      // no drive given: its first letter is no drive letter
      {host_docs, "D:\\DOCS", ""},   // a host path: the drive holding it
      // Where the path leads nowhere the start stays where it was, and says so.
      {"D:\\MISSING", "C:\\", "ディレクトリが見つかりません: D:\\MISSING"},
      {"Q:\\NOWHERE", "C:\\", "ディレクトリが見つかりません: Q:\\NOWHERE"},
      {"/no/such/host/dir", "C:\\", "ディレクトリが見つかりません: /no/such/host/dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    install_drives("C:\\");
    std::string start, message;
    // Browse to the root, then end with Y: `exit` = 1 goes back to the start directory.
    EXPECT_EQ(run({c.arg.c_str()}, {[&] {
                              start = session().start_dir;
                              message = ct::row_text(text_screen().last_row - 1);
                              type("\\");
                            }}),
              0);
    EXPECT_EQ(start, c.start_dir);
    EXPECT_EQ(current_dir(), c.start_dir);
    while (!message.empty() && message.back() == ' ') message.pop_back();
    EXPECT_EQ(message, c.notice);
  }
}

TEST_F(ProgramTest, FirstScreenShowsThePanelAndTheLabels) {
  install_drives("C:\\SUB");
  std::string labels, path_row;
  EXPECT_EQ(run({}, {[&] {
                  labels = ct::row_text(text_screen().last_row);
                  path_row = ct::row_text(3);
                }}),
            0);
  EXPECT_NE(labels.find("Logdsk"), std::string::npos) << labels;
  EXPECT_NE(labels.find("Unpack"), std::string::npos) << labels;
  EXPECT_NE(path_row.find("C:\\SUB"), std::string::npos) << path_row;
  // The shut-down leaves a blank screen with the cursor shown at the start of row 1.
  EXPECT_EQ(ct::row_text(3).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(text_screen().cursor_row, 1);
  EXPECT_EQ(text_screen().cursor_col, 0);
  EXPECT_EQ(text_screen().cursor_visible, 1);
}

}  // namespace
}  // namespace qv::core_test
