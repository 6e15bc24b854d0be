#include "extern/runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/testing.h"
#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "panel/panel_testing.h"
#include "platform/dos/drives.h"
#include "platform/dos/shell.h"
#include "platform/dos/work_file.h"
#include "settings/settings.h"
#include "ui/dialogs.h"
#include "ui/scripted_user.h"
#include "ui/ui_testing.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using panel_testing::PanelFixture;
using ui_test::video_memory;

// A line as the user would type it (inserted values quoted where they need it).
std::string typed(const std::string& line) { return dos::dos_editable_line(line); }

// The bytes of a text without the marks of inserted values.
std::string unmarked(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != dos::DATA_NAME && c != dos::DATA_TEXT && c != dos::DATA_END) out.push_back(c);
  }
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Keeps one environment variable as it was.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) {
      had_ = true;
      value_ = v;
    }
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_, value_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string value_;
};

class RunnerTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    panel_state().switches.sort = 1;  // by name
    for (const char* v : {"QVTEMP", "TEMP", "TMP"}) unsetenv(v);
    setenv("TMPDIR", root_.c_str(), 1);
  }
  void show() {
    show_from_top();
    draw_fkey_set(0, PANEL_FKEY_LABELS);  // as the main loop shows them
  }
  void put_on(const std::string& name) {
    const int i = index_of(name);
    ASSERT_GE(i, 0) << name << " is not listed";
    locate_index(i);
  }
  int marked() const { return file_table().marked_count; }
  bool exists(const std::string& rel) const {
    struct stat st;
    return lstat(host(rel).c_str(), &st) == 0;
  }
  // Directories the batch writer left in the work directory (there should be none).
  std::vector<std::string> leftovers(const std::string& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("qv", 0) == 0) out.push_back(n);
    }
    return out;
  }

  EnvGuard qvtemp_{"QVTEMP"}, temp_{"TEMP"}, tmp_{"TMP"}, tmpdir_{"TMPDIR"};
};

// The macro language, case by case.
TEST_F(RunnerTest, TemplatesExpand) {
  make_file("REPORT.TXT");
  make_file("NODOT");
  make_dir("SRC");
  start_screen();
  show();
  setenv("QV_RUNNER_VAR", "value", 1);
  unsetenv("QV_RUNNER_NONE");
  struct Case {
    const char* on;
    const char* tmpl;
    const char* line;
  } cases[] = {
      {"REPORT.TXT", "$X.BAK", "REPORT.BAK"},
      {"NODOT", "$X.BAK", "NODOT.BAK"},
      {"REPORT.TXT", "$c and $x", "REPORT.TXT and REPORT"},
      {"REPORT.TXT", "$D$P", "C:C:\\"},
      {"REPORT.TXT", "<%QV_RUNNER_VAR%>", "<value>"},
      {"REPORT.TXT", "<%qv_runner_var%>", "<value>"},
      {"REPORT.TXT", "a%QV_RUNNER_NONE%b", "ab"},
      {"REPORT.TXT", "100%%", "100%"},
      {"REPORT.TXT", "$$HOME", "$HOME"},
      {"REPORT.TXT", "$%", "%"},
      {"REPORT.TXT", "x$Qy", "xy"},
      {"REPORT.TXT", "ends in $", "ends in "},
      {"REPORT.TXT", "ends in %", "ends in %"},
      // A '%' without a closing one keeps the character after it.
      {"REPORT.TXT", "50% off", "50% off"},
      // Never a printf format: conversions are text (an unset variable "N" between the first two
      // '%'), and nothing is read for them.
      {"REPORT.TXT", "%n%s%x", "s%x"},
      {"SRC", "$T", "SRC\\*.*"},
      {"REPORT.TXT", "list $T and the rest $C", "list REPORT.TXT"},
      // Shift-JIS pairs are copied whole.
      {"REPORT.TXT", "表示 $C", "表示 REPORT.TXT"},
  };
  for (const Case& c : cases) {
    put_on(c.on);
    EXPECT_EQ(c.line, typed(expand_template(c.tmpl).line)) << c.tmpl << " on " << c.on;
  }
  cd("C:\\SRC");
  show();
  EXPECT_EQ("C:C:\\SRC\\", typed(expand_template("$D$P").line));
}

TEST_F(RunnerTest, FlagsTakeEffectWhereverTheyStand) {
  make_file("A.TXT");
  start_screen();
  show();
  Expansion x = expand_template("ed $K $C $R");
  EXPECT_EQ("ed  A.TXT ", typed(x.line));
  EXPECT_TRUE(x.no_wait);
  EXPECT_TRUE(x.run_at_once);
  x = expand_template("ed $C");
  EXPECT_FALSE(x.no_wait);
  EXPECT_FALSE(x.run_at_once);
  // Flags after $T are never seen.
  x = expand_template("ed $T$K");
  EXPECT_TRUE(x.run_at_once);
  EXPECT_FALSE(x.no_wait);
}

// The editor's "%s $K$T" once the editor name is in: the three marked names, each with a space.
TEST_F(RunnerTest, TargetListOfMarkedFiles) {
  make_file("A.TXT");
  make_file("B.TXT");
  make_file("C.TXT");
  make_file("D.TXT");
  start_screen();
  show();
  mark("A.TXT");
  mark("B.TXT");
  mark("D.TXT");
  Expansion x = expand_template("MI $K$T");
  EXPECT_EQ("MI A.TXT B.TXT D.TXT ", typed(x.line));
  EXPECT_TRUE(x.run_at_once);
  EXPECT_TRUE(x.no_wait);
  // Without marks $M is $T.
  unmark_all();
  put_on("C.TXT");
  x = expand_template("del $M");
  EXPECT_EQ("del C.TXT", typed(x.line));
  EXPECT_FALSE(x.batch);
  EXPECT_TRUE(x.run_at_once);
}

TEST_F(RunnerTest, LineLimits) {
  for (int i = 0; i < 12; ++i) make_file("LONGNAM" + std::to_string(i % 10) + (i < 10 ? ".TXT" : ".TX2"));
  start_screen();
  show();
  for (const std::string& n : listed_names()) mark(n);
  // 13 bytes per name: nine fit below 128 bytes (117), the tenth would make 130.
  std::string list = typed(expand_template("$T").line);
  EXPECT_EQ(117u, list.size());
  EXPECT_EQ(0u, list.find("LONGNAM0.TX2 LONGNAM0.TXT LONGNAM1.TX2 "));
  // With a prefix the list stops where the whole line would reach 128.
  EXPECT_EQ(4u + 9 * 13, typed(expand_template("abc $T").line).size());
  EXPECT_EQ(10u + 9 * 13, typed(expand_template("0123456789$T").line).size());
  EXPECT_EQ(11u + 8 * 13, typed(expand_template("01234567890$T").line).size());

  unmark_all();
  put_on("LONGNAM0.TXT");
  const std::string a250(250, 'a');
  // Copied bytes stop at 255; a name that would not leave the line below 255 is left out.
  EXPECT_EQ(std::string(255, 'a'), typed(expand_template(std::string(300, 'a')).line));
  EXPECT_EQ(a250 + "x", typed(expand_template(a250 + "$Cx").line));
  const std::string a242(242, 'a');
  EXPECT_EQ(a242 + "LONGNAM0.TXT", typed(expand_template(a242 + "$C").line));  // 254 bytes
  const std::string a243(243, 'a');
  EXPECT_EQ(a243, typed(expand_template(a243 + "$C").line));  // 255 would not stay below 255
  setenv("QV_RUNNER_VAR", "0123456789", 1);
  EXPECT_EQ(a250, typed(expand_template(a250 + "%QV_RUNNER_VAR%").line));
}

// The batch of $M: one line per marked file, the '%' turned into the name unless $! keeps it.
TEST_F(RunnerTest, MarkedBatchContents) {
  make_file("A.TXT");
  make_file("B.TXT");
  make_file("C.TXT");
  start_screen();
  show();
  mark("A.TXT");
  mark("C.TXT");
  struct Case {
    const char* tmpl;
    const char* batch;
  } cases[] = {
      {"del $M", "del A.TXT\r\ndel C.TXT\r\n"},
      {"copy %% A:\\$M", "copy A.TXT A:\\A.TXT\r\ncopy C.TXT A:\\C.TXT\r\n"},
      {"copy %% A:\\$!$M", "copy % A:\\A.TXT\r\ncopy % A:\\C.TXT\r\n"},
      {"$!copy %% A:\\$M ignored $T", "copy % A:\\A.TXT\r\ncopy % A:\\C.TXT\r\n"},
  };
  for (const Case& c : cases) {
    Expansion x = expand_template(c.tmpl);
    ASSERT_TRUE(x.batch) << c.tmpl;
    dos::WorkFile file;
    std::string path = unmarked(make_marked_batch(x.keep_percent, x.line, file));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ("_qvbat.bat", fs::path(path).filename().string());
    const std::string batch = slurp(path);
    EXPECT_EQ(c.batch, unmarked(batch)) << c.tmpl;
    // Each name is in the batch as an inserted value.
    EXPECT_NE(std::string::npos, batch.find(dos::dos_data("C.TXT", true) + "\r\n")) << c.tmpl;
    file.remove();
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_TRUE(leftovers(root_).empty());
}

// The work directory: QVTEMP, then TEMP, then TMP (host paths or DOS paths), then TMPDIR.
TEST_F(RunnerTest, WorkDirectoryChoice) {
  make_dir("Q");
  make_dir("T");
  make_dir("M");
  make_file("A.TXT");
  start_screen();
  show();
  mark("A.TXT");
  auto batch_dir = [&] {
    dos::WorkFile file;
    std::string path = unmarked(make_marked_batch(0, "x ", file));
    return fs::path(path).parent_path().parent_path().string();
  };
  EXPECT_EQ(root_, batch_dir());
  setenv("TMP", host("M").c_str(), 1);
  EXPECT_EQ(host("M"), batch_dir());
  setenv("TEMP", "C:\\T", 1);
  EXPECT_EQ(host("T"), batch_dir());
  setenv("QVTEMP", (host("Q") + "/").c_str(), 1);
  EXPECT_EQ(host("Q"), batch_dir());
  // A work directory that cannot be written: no batch, nothing run.
  setenv("QVTEMP", host("MISSING").c_str(), 1);
  dos::WorkFile file;
  EXPECT_EQ("", make_marked_batch(0, "x ", file));
}

// A $M command runs its batch and removes it; a link planted under the batch's name in the work
// directory is neither followed nor replaced.
TEST_F(RunnerTest, BatchRunsAndIgnoresPlantedLink) {
  make_dir("WORK");
  make_dir("OUT");
  make_file("A.TXT", 0, {}, "alpha");
  make_file("B.TXT", 0, {}, "beta");
  make_file("TARGET", 0, {}, "keep");
  ASSERT_EQ(0, symlink(host("TARGET").c_str(), host("WORK/_qvbat.bat").c_str()));
  setenv("TEMP", host("WORK").c_str(), 1);
  start_screen();
  show();
  mark("A.TXT");
  mark("B.TXT");
  ui_test::ScriptedUser user;
  user.key(' ');  // the key wait after the batch
  EXPECT_EQ(0, expand_and_run(0, "COPY %% C:\\OUT\\$K$M"));
  EXPECT_TRUE(user.done());
  EXPECT_FALSE(user.ran_dry());
  EXPECT_EQ("alpha", slurp(host("OUT/A.TXT")));
  EXPECT_EQ("beta", slurp(host("OUT/B.TXT")));
  EXPECT_EQ("keep", slurp(host("TARGET")));
  EXPECT_TRUE(fs::is_symlink(host("WORK/_qvbat.bat")));
  EXPECT_EQ(std::vector<std::string>{}, leftovers(host("WORK")));
  EXPECT_EQ(0, marked());
}

// File names that a shell would read as commands stay names everywhere.
TEST_F(RunnerTest, HostileNamesRunNothing) {
  make_dir("OUT");
  const std::vector<std::string> hostile = {"a;touch X", "$(touch Y)", "b\ntouch Z", "`touch W`"};
  for (const std::string& n : hostile) make_file(n, 0, {}, n);
  start_screen();
  show();
  std::vector<std::string> names = listed_names();
  ASSERT_EQ(5u, names.size());  // OUT and the four files
  auto nothing_ran = [&] {
    for (const char* f : {"X", "Y", "Z", "W", "touch"}) {
      EXPECT_FALSE(exists(f)) << f;
      EXPECT_FALSE(exists("OUT/" + std::string(f))) << f;
    }
  };
  // Each name through $C.
  ui_test::ScriptedUser user;
  for (const std::string& n : names) {
    if (n == "OUT") continue;
    put_on(n);
    EXPECT_EQ(0, expand_and_run(0, "COPY $C C:\\OUT\\$R$K"));
  }
  nothing_ran();
  size_t copied = 0;
  for (const auto& e : fs::directory_iterator(host("OUT"))) {
    ++copied;
    EXPECT_EQ(e.path().filename().string(), slurp(e.path().string()));
  }
  EXPECT_EQ(4u, copied);
  fs::remove_all(host("OUT"));
  fs::create_directory(host("OUT"));
  show();
  // All of them through a $M batch and through $T.
  for (const std::string& n : listed_names()) {
    if (n != "OUT") mark(n);
  }
  user.key(' ');
  expand_and_run(0, "COPY %% C:\\OUT\\$M");
  nothing_ran();
  EXPECT_EQ(4, std::distance(fs::directory_iterator(host("OUT")), fs::directory_iterator()));
  for (const std::string& n : listed_names()) {
    if (n != "OUT") mark(n);
  }
  expand_and_run(0, "sh -c \"exit 0\" $K$T");
  nothing_ran();
  EXPECT_TRUE(user.done());
}

// What a logging program received: each hostile name through each macro is one word (a name
// beginning with '-' as ./-name), and the user's own shell syntax around it still works.
TEST_F(RunnerTest, EveryMacroInsertsOneWord) {
  make_dir("BIN");
  std::ofstream(host("BIN/showargs"))
      << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" << host("LOG")
      << "'\necho >> '" << host("LOG") << "'\n";
  chmod(host("BIN/showargs").c_str(), 0755);
  EnvGuard path("PATH");
  setenv("PATH", (host("BIN") + ":" + std::string(std::getenv("PATH"))).c_str(), 1);
  const std::vector<std::string> names = {"a;touch X", "$(touch Y)", "-I", "it's", "`touch W`"};
  for (const std::string& n : names) make_file(n, 0, {}, "");
  start_screen();
  show();
  setenv("QV_RUNNER_VAR", "$(touch V) x", 1);
  std::vector<std::string> shown = listed_names();
  ASSERT_EQ(names.size() + 1, shown.size());
  for (const std::string& d : shown) {
    if (d == "BIN") continue;
    SCOPED_TRACE(d);  // the panel's name: the host's, or an alias
    std::string host_path;
    ASSERT_EQ(dos::DOS_OK, dos::dos_host_path(d, host_path));
    const std::string n = fs::path(host_path).filename().string();
    const std::string word = n[0] == '-' ? "./" + n : n;
    const size_t dot = n.rfind('.');
    const std::string stem = d.find('~') == std::string::npos && dot == std::string::npos ? n : "";
    struct Case {
      const char* tmpl;
      std::string log;
    } cases[] = {
        {"showargs $C$R$K", "[" + word + "]\n"},
        {"showargs \"$C\" '$C'$R$K", "[" + word + "][" + word + "]\n"},
        {"showargs x$X.BAK$R$K", stem.empty() ? std::string() : "[x" + stem + ".BAK]\n"},
        {"showargs $C && showargs %QV_RUNNER_VAR%$R$K", "[" + word + "]\n[$(touch V) x]\n"},
        {"showargs $$(echo ok) $T", "[ok][" + word + "]\n"},
        {"showargs $K$M", "[" + word + "]\n"},
    };
    for (const Case& c : cases) {
      if (c.log.empty()) continue;  // an alias has no stem of the host's
      put_on(d);
      unmark_all();
      mark(d);
      ui_test::ScriptedUser user;
      user.key(' ');  // the $M batch always waits
      expand_and_run(0, c.tmpl);
      EXPECT_EQ(c.log, slurp(host("LOG"))) << c.tmpl;
      fs::remove(host("LOG"));
      show();
    }
  }
  for (const char* f : {"X", "Y", "V", "W", "touch"}) EXPECT_FALSE(exists(f)) << f;
}

// After a program: the key wait (unless $K), no marks, the directory read again, the screen as
// it was.
TEST_F(RunnerTest, RunProgramWaitsClearsMarksAndRereads) {
  make_file("A.TXT");
  make_file("B.TXT");
  start_screen();
  show();
  mark("A.TXT");
  refresh();
  const auto before = video_memory();
  ui_test::ScriptedUser user;
  user.key('x');
  EXPECT_EQ(0, run_program(0, "MD NEWDIR"));
  ASSERT_EQ(1u, user.sights().size());
  const ui_test::Sight& wait = user.sight(0);
  const int last = text_screen().last_row;
  EXPECT_EQ(0u, wait.rows[last].find("準備ができたら何かキーを押してください"));
  EXPECT_EQ(std::string(80, ' '), wait.rows[0]);  // the program had the screen to itself
  EXPECT_EQ(make_attr(settings().dltitle1), wait.cell(0, last).attr);
  EXPECT_TRUE(ui_test::screen_is(before));
  EXPECT_TRUE(fs::is_directory(host("NEWDIR")));
  EXPECT_EQ(0, marked());
  EXPECT_EQ((std::vector<std::string>{"NEWDIR", "A.TXT", "B.TXT"}), listed_names());

  // No wait with no_wait; the exit status comes back.
  EXPECT_EQ(3, run_program(1, "sh -c \"exit 3\""));
  EXPECT_EQ(1u, user.sights().size());
  EXPECT_FALSE(user.ran_dry());
}

// The edit prompt of eXec: the name and a space, the cursor at the start unless the name is a
// program; ESC runs nothing and leaves the screen as it was.
TEST_F(RunnerTest, ExecPromptPlacesTheCursor) {
  make_file("PROG.EXE");
  make_file("README.TXT");
  start_screen();
  show();
  const auto before = video_memory();
  int cols[2] = {};
  const char* names[2] = {"PROG.EXE", "README.TXT"};
  for (int i = 0; i < 2; ++i) {
    put_on(names[i]);
    refresh();
    const auto shown = video_memory();
    ui_test::ScriptedUser user;
    user.key(0x1B);
    EXPECT_EQ(0, cmd_exec());
    ASSERT_EQ(1u, user.sights().size());
    const ui_test::Sight& s = user.sight(0);
    cols[i] = s.cursor_col;
    EXPECT_NE(std::string::npos, s.rows[s.cursor_row].find(std::string(names[i]) + " "));
    EXPECT_NE(std::string::npos, s.rows[s.cursor_row - 2].find("起動オプションを入力してください"));
    const auto after = video_memory();
    for (size_t c = 0; c < after.size(); ++c) {
      if (after[c] != shown[c]) ADD_FAILURE() << "cell " << c % 80 << "," << c / 80;
    }
  }
  EXPECT_EQ(static_cast<int>(std::strlen("PROG.EXE ")), cols[0] - cols[1]);
  (void)before;
}

// The expanded line offered for editing may be longer than its field (quoted values make it so):
// the field scrolls and the whole line runs, never one cut at the field's end.
TEST_F(RunnerTest, AnExpandedLineLongerThanItsFieldRunsWhole) {
  const std::string name = "it's a name that with its quotes does not fit the field.txt";
  std::ofstream(host(name)) << "whole";
  start_screen();
  show();
  for (int i = 0; i < file_table().count; ++i)
    if (file_table()[i].name_view() != "..") locate_index(i);
  ui_test::ScriptedUser user;
  user.text(">cp $C COPY.TXT$K").key(0x0D).key(0x0D);
  cmd_shell();
  EXPECT_TRUE(user.done());
  EXPECT_FALSE(user.ran_dry());
  std::ifstream in(host("COPY.TXT"));
  std::string copied;
  std::getline(in, copied);
  EXPECT_EQ("whole", copied);
}

// sHell: a typed line runs as typed, a line with '>' is a template, an empty line is the
// interactive shell ($SHELL), after which no key is asked for.
TEST_F(RunnerTest, ShellCommandForms) {
  make_file("REPORT.TXT");
  start_screen();
  show();
  put_on("REPORT.TXT");
  refresh();
  const auto before = video_memory();
  {
    ui_test::ScriptedUser user;
    user.text("MD TYPED").key(0x0D).key(' ');
    cmd_shell();
    EXPECT_TRUE(user.done());
    EXPECT_TRUE(fs::is_directory(host("TYPED")));
  }
  // The screen is back as it was (the label row is the main loop's to redraw).
  const auto after = video_memory();
  const size_t panel_cells = 80 * static_cast<size_t>(text_screen().last_row);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + panel_cells, after.begin()));
  put_on("REPORT.TXT");
  {
    ui_test::ScriptedUser user;
    user.text(">MD $X$K").key(0x0D).key(0x0D);  // the expanded line offered for editing
    cmd_shell();
    EXPECT_TRUE(user.done());
    EXPECT_FALSE(user.ran_dry());
    EXPECT_TRUE(fs::is_directory(host("REPORT")));
  }
  {
    // The interactive shell: a script standing in for the user's shell leaves a trace.
    EnvGuard shell("SHELL");
    const std::string script = host("myshell");
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > \"" << host("SHELLRAN") << "\"\n";
    chmod(script.c_str(), 0755);
    setenv("SHELL", script.c_str(), 1);
    ui_test::ScriptedUser user;
    user.key(0x0D);
    cmd_shell();
    EXPECT_TRUE(user.done());
    EXPECT_FALSE(user.ran_dry());
    EXPECT_TRUE(fs::exists(host("SHELLRAN")));
    EXPECT_EQ(0, shell_mode());
  }
  {
    // The typed lines are in the command history.
    ui_test::ScriptedUser user;
    user.key(0x1B);
    cmd_shell();
    InputHistory& h = command_history();
    ASSERT_GE(h.count, 2);
    ASSERT_GE(h.count, 3);
    EXPECT_STREQ("MD REPORT", h.slots[h.count - 1]);  // the edited line of the template
    EXPECT_STREQ(">MD $X$K", h.slots[h.count - 2]);
    EXPECT_STREQ("MD TYPED", h.slots[h.count - 3]);
  }
}

TEST_F(RunnerTest, NoMemoryRunsNothing) {
  make_file("A.TXT");
  start_screen();
  show();
  ui_test::ScriptedUser user;
  fail_next_save_areas(1);
  EXPECT_EQ(0, run_template("MD NOPE$R$K"));
  fail_next_save_areas(1);
  EXPECT_EQ(0, cmd_exec());
  EXPECT_FALSE(fs::exists(host("NOPE")));
  EXPECT_TRUE(user.sights().empty());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// eXec runs the program under the cursor from the directory shown; another command word with the
// same name is looked up along PATH only.
TEST_F(RunnerTest, ExecRunsTheChosenProgram) {
  make_file("PROG", 0, {}, "#!/bin/sh\necho ran > MARKER\n");
  chmod(host("PROG").c_str(), 0755);
  start_screen();
  show();
  put_on("PROG");
  ui_test::ScriptedUser user;
  user.key(0x0D).key(' ');
  cmd_exec();
  EXPECT_TRUE(user.done());
  EXPECT_EQ("ran\n", slurp(host("MARKER")));
  fs::remove(host("MARKER"));
  ui_test::ScriptedUser again;
  again.key(' ');
  run_template("PROG$R");  // not chosen: PATH has no PROG
  EXPECT_FALSE(fs::exists(host("MARKER")));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A line that cannot start (the directory shown was removed from outside) says so and waits for
// a key even with $K; nothing runs elsewhere.
TEST_F(RunnerTest, ALineThatCannotStartSaysSo) {
  make_dir("SUB");
  start_screen();
  cd("C:\\SUB");
  show();
  fs::remove(host("SUB"));
  ui_test::ScriptedUser user;
  user.key(' ');
  EXPECT_EQ(-1, run_program(1, "MD X"));
  EXPECT_TRUE(user.done());
  ASSERT_EQ(1u, user.sights().size());
  EXPECT_EQ(0u, user.sight(0).rows[text_screen().last_row].find("コマンドを実行できませんでした"));
  EXPECT_FALSE(fs::exists(host("X")));
  EXPECT_FALSE(fs::exists(host("SUB/X")));
}

}  // namespace
}  // namespace qv
