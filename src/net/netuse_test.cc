#include "net/netuse.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "panel/file_table.h"
#include "panel/panel_layout.h"
#include "panel/panel_state.h"
#include "platform/dos/drives.h"
#include "platform/dos/mounts.h"
#include "platform/dos/redirect.h"
#include "ui/dialogs.h"
#include "ui/line_input.h"
#include "ui/scripted_user.h"
#include "ui/test_support.h"
#include "ui/ui_state.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace ct = console_testing;
using ui_test::ScriptedUser;
using ui_test::Sight;

// Drive C: and a remote drive R: over a temporary tree, the state and runtime directories in it,
// no mounting program anywhere (nothing can reach a network), a fresh panel on C:.
class NetuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvnet.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"c", "r", "share", "state", "run", "bin"}) fs::create_directory(root_ / d);
    std::ofstream(root_ / "r" / "R.TXT") << "r";
    std::ofstream(root_ / "share" / "S.TXT") << "s";
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    dos::use_mount_programs_from((root_ / "bin").string());
    ui_test::start();
    ui_state().directpop = 1;
    dos::DriveConfig c, r;
    c.letter = 'C';
    c.host_root = (root_ / "c").string();
    r.letter = 'R';
    r.host_root = (root_ / "r").string();
    r.remote = true;
    ASSERT_EQ(dos::DOS_OK, dos::dos_install_drives({c, r}));
    dos::dos_restore_connections();
    ASSERT_EQ(0, table_alloc());
    layout_panel();
    read_directory();
  }
  void TearDown() override {
    table_free();
    dos::use_mount_programs_from("");
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    reset_program_state();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string kept() const {
    std::ifstream in(root_ / "state" / "qv" / "connections");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The list window of an 80 x 25 screen: c = 40, top = 9, bottom = 23, ten rows.
  static constexpr int C = 40, TOP = 9, BOTTOM = 23;
  static std::string list_line(const Sight& s, int k) { return s.text(C - 20, TOP + 3 + k, 40); }

  fs::path root_;
};

TEST_F(NetuseTest, TheListShowsTheRedirectionsAndRetSwitchesToTheDrive) {
  ScriptedUser user;
  user.key(KEY_RET);
  ui_test::fill_screen_with_pattern();
  const auto before = ui_test::video_memory();
  cmd_netuse();
  EXPECT_TRUE(user.done());
  const Sight& s = user.sight(0);
  ui_test::expect_frame(s, C - 24, TOP, C + 22, BOTTOM);
  EXPECT_EQ("ﾃﾞﾊﾞｲｽ", s.text(C - 21, TOP + 2, 6));
  EXPECT_EQ("ﾃﾞﾊﾞｲｽのﾘﾀﾞｲﾚｸﾄ先ﾈｯﾄﾜｰｸﾊﾟｽ名", s.text(C - 12, TOP + 2, 28));
  EXPECT_EQ(add_modifiers(make_attr(settings().dltitle1), ATTR_UNDERLINE), s.cell(C - 21, TOP + 2).attr);
  EXPECT_EQ("[ ", s.text(C - 21, TOP + 1, 2));
  EXPECT_EQ(" ]", s.text(C - 21 + 18, TOP + 1, 2));
  EXPECT_EQ("RET:実行  ESC:中止  ↑↓:カーソル移動", s.text(C - 20, BOTTOM - 1, 37));
  const std::string r = (root_ / "r").string();
  EXPECT_EQ("R:      " + (r.size() > 32 ? r.substr(0, 28) + "..." : r), list_line(s, 0).substr(0, 8 + std::min<size_t>(r.size(), 31)));
  EXPECT_EQ(make_attr(7, ATTR_REVERSE), s.cell(C - 20, TOP + 3).attr);
  EXPECT_EQ(std::string(40, ' '), list_line(s, 1));
  // RET on R: switched the panel there, and the screen is as it was.
  EXPECT_EQ(17, dos::dos_get_drive());
  EXPECT_EQ("R.TXT", std::string(file_table()[0].name));
  // Everything above the message line (the directory read may use it) and the function-key row
  // (whose label was drawn active and normal again).
  auto after = ui_test::video_memory();
  const size_t cells = 80 * 23;
  const auto diff = std::mismatch(before.begin(), before.begin() + cells, after.begin());
  EXPECT_TRUE(diff.first == before.begin() + cells)
      << "the screen is not restored at cell " << (diff.first - before.begin());
}

TEST_F(NetuseTest, KeysOfTheList) {
  RedirectionList list;
  const char* devices[] = {"E:", "LPT1", "G:", "H:", "I:", "J:", "K:", "L:", "M:", "N:", "O:", "P:"};
  for (int i = 0; i < 12; ++i) {
    std::snprintf(list.entries[i].device, DEVICE_NAME_SIZE, "%s", devices[i]);
    std::snprintf(list.entries[i].network, NETWORK_PATH_SIZE, "\\\\srv\\%d", i);
  }
  struct Case {
    std::vector<KeyCode> keys;
    int16_t drive;
  } cases[] = {
      {{'e'}, 5},                                  // a letter picks its entry at once
      {{'Z', 'g'}, 7},                             // no Z: entry: nothing happens
      {{KEY_DOWN, KEY_RET, KEY_ESC}, 0},           // RET on the printer does nothing
      {{0x18, 0x18, KEY_RET}, 7},                  // Ctrl+X
      {{KEY_UP, KEY_RET}, 5},                      // up on the first line stays
      {{KEY_ROLLUP, KEY_RET}, 15},                 // ten steps: nine lines and one scroll, O:
      {{KEY_ROLLUP, KEY_UP, KEY_RET}, 14},         // N:
      {{KEY_RIGHT, KEY_RIGHT, KEY_LEFT, KEY_RET}, 15},  // Ctrl+C's right and left: pages
      {{KEY_RIGHT, KEY_RIGHT, KEY_RET, KEY_ESC}, 0},    // an empty line: RET does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first key " << c.keys[0]);
    ScriptedUser user;
    for (KeyCode k : c.keys) user.key(k);
    netuse_state().list_redraw = -1;
    const int16_t d = browse_redirections(list, TOP, BOTTOM, 10);
    EXPECT_TRUE(user.done());
    EXPECT_EQ(c.drive, d);
  }
  // Two steps past the window the list has scrolled by two: line 0 shows G:.
  ScriptedUser user;
  for (int i = 0; i < 11; ++i) user.key(KEY_DOWN);
  user.key(KEY_ESC);
  netuse_state().list_redraw = -1;
  browse_redirections(list, TOP, BOTTOM, 10);
  EXPECT_EQ("G:  ", list_line(user.last(), 0).substr(0, 4));
  EXPECT_EQ("P:  ", list_line(user.last(), 9).substr(0, 4));
  EXPECT_EQ(make_attr(7, ATTR_REVERSE), user.last().cell(C - 20, TOP + 3 + 9).attr);
}

// INS connects a host directory: the password is typed masked, cleared after, never kept.
TEST_F(NetuseTest, ConnectingAHostDirectory) {
  const std::string share = (root_ / "share").string();
  ScriptedUser user;
  user.key(KEY_INS).text("G:").key(KEY_RET).text(share).key(KEY_RET).text("pw1").key(KEY_ESC);
  // ESC in the password field: back in the resource field, the password row blank.
  user.key(KEY_RET).text("secret").key(KEY_RET).key('x').key('Y');
  user.key('G');
  cmd_netuse();
  EXPECT_TRUE(user.done());
  const int m = 12;
  // At the password field, after "pw1": three stars, the text never on the screen.
  const size_t L = share.size();
  const Sight& typed = user.sight(8 + L);
  EXPECT_EQ("パスワード:", typed.text(C - 25, m + 1, 11));
  EXPECT_EQ("***", typed.text(C - 12, m + 1, 3));
  EXPECT_EQ("デバイス名:", typed.text(C - 25, m - 1, 11));
  EXPECT_EQ("リソースの接続パラメータを入力してください", typed.text(C - 22, m + 2, 42));
  // After ESC in it: the row blanked, the cursor back in the resource field.
  const Sight& back = user.sight(9 + L);
  EXPECT_EQ(std::string(52, ' '), back.text(C - 26, m + 1, 52));
  // The confirmation.
  const Sight& confirm = user.sight(user.sights().size() - 3);
  EXPECT_EQ("よろしいですか？ (Y/N)", confirm.text(C - 12, m + 2, 22));
  EXPECT_EQ("Y", confirm.text(C + 12, m + 2, 1));
  for (const Sight& s : user.sights())
    for (const std::string& row : s.rows) EXPECT_EQ(std::string::npos, row.find("secret"));
  // The list holds G: now, and 'G' switched to it.
  EXPECT_EQ(6, dos::dos_get_drive());
  EXPECT_EQ("S.TXT", std::string(file_table()[0].name));
  EXPECT_NE(std::string::npos, list_line(user.last(), 0).find("G:"));
  EXPECT_EQ(std::string(NET_PASSWORD_SIZE, '\0'), std::string(netuse_state().password, NET_PASSWORD_SIZE));
  // No other copy in the program's memory: the line editor's buffer is wiped, and the input
  // histories never saw it.
  const EditBuffer& editor = line_input_state().buffer;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&editor);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof editor, [](unsigned char x) { return x == 0; }));
  for (const InputHistory* h : {&command_history(), &path_history()})
    for (const auto& slot : h->slots) EXPECT_EQ(std::string::npos, std::string(slot, sizeof slot).find("secret"));
  EXPECT_STREQ("G:", netuse_state().device);  // offered again next time
  EXPECT_NE(std::string::npos, kept().find(share));
  EXPECT_EQ(std::string::npos, kept().find("secret"));
  EXPECT_EQ(std::string::npos, kept().find("pw1"));
}

TEST_F(NetuseTest, ConnectErrorsAreExplained) {
  struct Case {
    std::string device, resource, second_line;
  } cases[] = {
      {"G:", (root_ / "missing").string(), "ネットワーク名が見つかりません"},
      {"R:", (root_ / "share").string(), "リソースは既に割り当てられています"},
      {"G:", "//server/share", "gio がないため接続できません"},
      {"G:", "me@host:/x", "sshfs がないため接続できません"},
      {"LPT1", "//server/printer", "エラーコード $0032 ( 50 )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    std::memset(netuse_state().device, 0, NET_DEVICE_SIZE);
    std::memset(netuse_state().resource, 0, NET_RESOURCE_SIZE);
    ScriptedUser user;
    user.text(c.device).key(KEY_RET).text(c.resource).key(KEY_RET).text("pw").key(KEY_RET).key('Y');
    user.key(' ');  // the message box
    RedirectionList list;
    read_redirections(list);
    connect_resource(list);
    EXPECT_TRUE(user.done());
    const Sight& s = user.last();
    bool first = false, second = false;
    for (const std::string& row : s.rows) {
      first |= row.find("ネットワークエラーです") != std::string::npos;
      second |= row.find(c.second_line) != std::string::npos;
    }
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
  }
  EXPECT_FALSE(dos::dos_drive_valid(6));
}

TEST_F(NetuseTest, DeletingAConnection) {
  ASSERT_EQ(dos::DOS_OK, dos::dos_redirect_device(dos::REDIRECT_DISK, "G:", (root_ / "share").string(), ""));
  dos::dos_select_disk(17);  // R: is current
  ScriptedUser user;
  user.key(KEY_DEL).key('N')                 // G: kept
      .key(KEY_DOWN).key(KEY_DEL).key(' ')    // R: is the current drive: refused
      .key(KEY_UP).key(KEY_DEL).key('Y')      // G: cancelled
      .key(KEY_ESC);
  cmd_netuse();
  EXPECT_TRUE(user.done());
  const Sight& refused = user.sight(4);
  bool line1 = false, line2 = false;
  for (const std::string& row : refused.rows) {
    line1 |= row.find("カレントドライブが削除対象となっています") != std::string::npos;
    line2 |= row.find("デバイスの削除処理を中止しました") != std::string::npos;
  }
  EXPECT_TRUE(line1 && line2);
  for (size_t at : {1u, 7u}) {
    bool asked = false;
    for (const std::string& row : user.sight(at).rows) asked |= row.find("デバイス [ G:   ] を削除します") != std::string::npos;
    EXPECT_TRUE(asked) << at;
  }
  EXPECT_FALSE(dos::dos_drive_valid(6));
  EXPECT_TRUE(dos::dos_drive_valid(17));
  EXPECT_EQ("R:  ", list_line(user.last(), 0).substr(0, 4));
  EXPECT_TRUE(fs::exists(root_ / "share" / "S.TXT"));
  EXPECT_EQ(std::string::npos, kept().find("G\t"));
}

TEST_F(NetuseTest, WithoutNetWareTabDoesNothing) {
  writable_settings().network.rdrcheck = 0;
  ScriptedUser user;
  user.key(KEY_ESC);
  cmd_netuse();  // opens without the check
  EXPECT_TRUE(user.done());
  ASSERT_EQ(dos::DOS_OK, dos::dos_chdir("R:\\"));
  const auto before = ui_test::video_memory();
  cmd_owner();
  EXPECT_TRUE(ui_test::screen_is(before));
}

}  // namespace
}  // namespace qv
