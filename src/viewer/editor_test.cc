#include "viewer/editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/dos/shell.h"
#include "settings/settings.h"

namespace qv {
namespace {

TEST(EditorLineTest, TheThreeLineNumberConventions) {
  // The viewed file goes in as data, in the place each convention gives it.
  const std::string f = dos::dos_data("C.TXT", true);
  struct Case {
    const char* editor;
    const char* jump;
    std::string line;
  } cases[] = {
      {"vz", "+", "vz $K$R" + f + " +42"},
      {"MIFES", "/L", "MIFES $K$R" + f + "/L42"},  // the name compares without regard to case
      {"mi", "-", "mi $K$R" + f + "-42"},
      {"edit", "/G", "edit $K$R/G42 " + f},
      {"vz", "", "vz $K$R" + f},
      {"edit", "", "edit $K$R" + f},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.line, editor_line_template(k.editor, k.jump, 42, "C.TXT")) << k.editor;
  }
  EXPECT_EQ("vim $K$R+7 " + f, edit_at_line_template({"vim", false}, 7, "C.TXT"));
}

// PATH, VISUAL and EDITOR for one test, put back afterwards.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ChooseEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings();
    dir_ = std::filesystem::temp_directory_path() / ("qvedit." + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    setenv("PATH", dir_.c_str(), 1);
    unsetenv("VISUAL");
    unsetenv("EDITOR");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    reset_settings();
  }
  void program(const std::string& name) {
    const std::string p = (dir_ / name).string();
    std::ofstream(p) << "#!/bin/sh\n";
    chmod(p.c_str(), 0755);
  }
  EnvGuard path_{"PATH"}, visual_{"VISUAL"}, editor_{"EDITOR"};
  std::filesystem::path dir_;
};

TEST_F(ChooseEditorTest, ConfiguredThenVisualEditorViNano) {
  EditorChoice c;
  // Nothing at all: no editor.
  EXPECT_FALSE(choose_editor(c));

  program("nano");
  ASSERT_TRUE(choose_editor(c));
  EXPECT_EQ("nano", c.command);
  EXPECT_FALSE(c.configured);

  program("vi");
  ASSERT_TRUE(choose_editor(c));
  EXPECT_EQ("vi", c.command);

  program("myedit");
  setenv("EDITOR", "myedit -w", 1);
  ASSERT_TRUE(choose_editor(c));
  EXPECT_EQ("myedit -w", c.command);

  // A $VISUAL that names no program is passed over; one that does wins, its '$' escaped.
  setenv("VISUAL", "missing", 1);
  ASSERT_TRUE(choose_editor(c));
  EXPECT_EQ("myedit -w", c.command);
  program("vis$ual");
  setenv("VISUAL", "vis$ual", 1);
  ASSERT_TRUE(choose_editor(c));
  EXPECT_EQ("vis$$ual", c.command);

  // The configured editor when the host has it (the built-in "MI" it has not).
  EXPECT_STREQ("MI", settings().editor);
  program("ed2");
  std::snprintf(writable_settings().editor, EDITOR_SIZE, "%s", "ed2 -x");
  ASSERT_TRUE(choose_editor(c));
  EXPECT_EQ("ed2 -x", c.command);
  EXPECT_TRUE(c.configured);
}

}  // namespace
}  // namespace qv
