#include "settings/settings.h"

#include <gtest/gtest.h>

#include "platform/dos/fifo_rescue.h"
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The offsets below are written out as numbers on purpose: they are the file format, and a
// test that took them from the loader's own constants would agree with any mistake in them.
void put16(std::string& image, size_t at, int v) {
  image[at] = static_cast<char>(v & 0xFF);
  image[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put(std::string& image, size_t at, std::string_view text) {
  std::memcpy(image.data() + at, text.data(), text.size());
}

// An image as the compiler would write it, with a distinct value in every field.
std::string sample_image() {
  std::string img(9440, '\0');
  for (int slot = 0; slot < 19; ++slot) {
    put16(img, 4 * slot, slot % 8);
    put16(img, 4 * slot + 2, slot % 16);
  }
  put16(img, 76 + 212 * 1, 0x4242);  // the record's first word is not taken over
  put(img, 76 + 212 * 1 + 2 + 35 * 2, "copy $C A:\\");  // B, page 2 command
  put(img, 76 + 212 * 1 + 107 + 35 * 2, "to drive A");   // B, page 2 comment
  put(img, 76 + 212 * 25 + 2, std::string(34, 'z'));     // Z, page 0: a 34-byte command
  put16(img, 5588, 3);
  const int words[][2] = {{5590, 4},  {5592, 0},    {5594, 1},    {5596, 1},  {5598, 0},
                          {5600, 0},  {5602, 1},    {5604, 1},    {5606, 0},  {5608, 1},
                          {5610, 2},  {5612, 32400}, {5614, 2},   {5616, 0},  {8778, 1},
                          {8780, 1},  {8782, 1},    {8784, 8192}, {8786, 1},  {8788, 3000},
                          {8790, 1}};
  for (const auto& w : words) put16(img, w[0], w[1]);
  put16(img, 5618, 1);
  put(img, 5620, "lzh");
  put(img, 5625, "lha x %s");
  put16(img, 6020, 1);
  put(img, 6022 + 40 * 31, "DOC");
  put(img, 6022 + 40 * 31 + 5, "view %s");
  put16(img, 7302, 1);
  put(img, 7304 + 40, "bat");
  put(img, 7304 + 40 + 5, "%s");
  put(img, 8584, std::string(68, 'e'));
  put(img, 8653, "+");
  put(img, 8674, "less");
  put(img, 8743, "lha a %s");
  for (int k = 0; k < 10; ++k) put16(img, 8794 + 2 * k, k % 2);
  put(img, 8830, "FLOPPY");
  put(img, 8830 + 18, std::string(16, 'W'));  // a 16-byte name for B
  put(img, 8830 + 36, "next");
  put16(img, 9298, 2);
  put(img, 9300, "TOOLS.QVX");
  put(img, 9314, "ABCDEFGH.QVX");
  return img;
}

TEST(Settings, BuiltInValuesWithoutAFile) {
  reset_settings();
  Settings& s = writable_settings();
  EXPECT_EQ(1, s.form);  // the file's form 2
  EXPECT_EQ(8, s.tabsize);
  EXPECT_EQ(1, s.wptitle);
  EXPECT_EQ(1, s.exit);
  EXPECT_EQ(1, s.beep);
  EXPECT_EQ(1, s.delcon);
  EXPECT_EQ(1, s.scmkeep);
  EXPECT_EQ(30000, s.maxfiles);  // the largest table: /usr/bin has more than 1,024 entries
  EXPECT_EQ(0, s.sort);
  EXPECT_STREQ("MI", s.editor);
  EXPECT_STREQ("", s.pager);
  EXPECT_STREQ("lzh", s.unpack[0].ext);
  EXPECT_STREQ("lha e -rx %s %s", s.unpack[0].command);
  EXPECT_STREQ("pkunzip %s %s", s.unpack[1].command);
  EXPECT_STREQ("arc", s.unpack[2].ext);
  EXPECT_STREQ("lzs", s.unpack[3].ext);
  EXPECT_STREQ("", s.unpack[4].ext);
  EXPECT_EQ(0, s.qvx.count);
  EXPECT_EQ(1, s.network.rdrcheck);
  EXPECT_EQ(1, s.network.delete_);
  EXPECT_EQ(1, s.network.pack);
  struct { int slot, colour, attr; } colours[] = {
      {0, 5, 0}, {1, 7, 1}, {3, 6, 0}, {6, 3, 0}, {8, 4, 0}, {11, 2, 0}, {12, 5, 1},
      {13, 6, 1}, {16, 7, 1}, {18, 7, 0}};
  for (const auto& c : colours) {
    EXPECT_EQ(c.colour, colour_slot(s, c.slot)->colour) << c.slot;
    EXPECT_EQ(c.attr, colour_slot(s, c.slot)->attr) << c.slot;
  }
  EXPECT_EQ(&s.sbframe, colour_slot(s, 0));
  EXPECT_EQ(&s.dltitle2, colour_slot(s, 18));
  EXPECT_EQ(nullptr, colour_slot(s, 19));
  EXPECT_EQ(nullptr, colour_slot(s, -1));
}

TEST(Settings, FullImageFillsEveryField) {
  Settings s = builtin_settings();
  s.shortcut[1].key = 0x1234;
  apply_settings_image(sample_image(), s);
  for (int slot = 0; slot < 19; ++slot) {
    EXPECT_EQ(slot % 8, colour_slot(s, slot)->colour);
    EXPECT_EQ(slot % 16, colour_slot(s, slot)->attr);
  }
  EXPECT_EQ(0x1234, s.shortcut[1].key);
  EXPECT_STREQ("copy $C A:\\", s.shortcut[1].command[2]);
  EXPECT_STREQ("to drive A", s.shortcut[1].comment[2]);
  EXPECT_EQ(std::string(34, 'z'), s.shortcut[25].command[0]);
  EXPECT_STREQ("", s.shortcut[0].command[0]);
  EXPECT_EQ(2, s.form);
  struct { int16_t Settings::*member; int value; } words[] = {
      {&Settings::tabsize, 4},   {&Settings::wptitle, 0},   {&Settings::wpttlext, 1},
      {&Settings::pgtrace, 1},   {&Settings::exit, 0},      {&Settings::beep, 0},
      {&Settings::sort, 1},      {&Settings::swap, 1},      {&Settings::delcon, 0},
      {&Settings::pscase, 1},    {&Settings::sleepmode, 2}, {&Settings::sleep, 32400},
      {&Settings::signboard, 2}, {&Settings::scmkeep, 0},   {&Settings::directpop, 1},
      {&Settings::pgscroll, 1},  {&Settings::AddRelPath, 1}, {&Settings::envsize, 8192},
      {&Settings::apmcancel, 1}, {&Settings::maxfiles, 3000}, {&Settings::filebox, 1}};
  for (const auto& w : words) EXPECT_EQ(w.value, s.*w.member) << w.value;
  // A settings file replaces the whole built-in unpack table.
  EXPECT_STREQ("lzh", s.unpack[0].ext);
  EXPECT_STREQ("lha x %s", s.unpack[0].command);
  EXPECT_STREQ("", s.unpack[1].ext);
  EXPECT_STREQ("", s.unpack[2].command);
  EXPECT_STREQ("DOC", s.list[31].ext);
  EXPECT_STREQ("view %s", s.list[31].command);
  EXPECT_STREQ("bat", s.exec[1].ext);
  EXPECT_EQ(std::string(68, 'e'), s.editor);
  EXPECT_STREQ("+", s.jump);
  EXPECT_STREQ("less", s.pager);
  EXPECT_STREQ("lha a %s", s.pack);
  const int16_t NetworkPolicy::*sw[] = {
      &NetworkPolicy::rdrcheck, &NetworkPolicy::atrchg, &NetworkPolicy::copy,
      &NetworkPolicy::unpack,   &NetworkPolicy::move,   &NetworkPolicy::delete_,
      &NetworkPolicy::rename,   &NetworkPolicy::mkdir,  &NetworkPolicy::rmdir,
      &NetworkPolicy::pack};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(k % 2, s.network.*sw[k]) << k;
  EXPECT_STREQ("FLOPPY", s.drivename[0]);
  EXPECT_EQ(std::string(16, 'W'), s.drivename[1]);  // in full, not joined to C's name
  EXPECT_STREQ("next", s.drivename[2]);
  EXPECT_EQ(2, s.qvx.count);
  EXPECT_STREQ("TOOLS.QVX", s.qvx.names[0]);
  EXPECT_STREQ("ABCDEFGH.QVX", s.qvx.names[1]);
}

TEST(Settings, FormTranslation) {
  const int cases[][2] = {{1, 0}, {2, 1}, {3, 2}, {5, 3}, {0, 3}, {4, 3}, {-1, 3}};
  for (const auto& c : cases) {
    std::string img(9440, '\0');
    put16(img, 5588, c[0]);
    Settings s = builtin_settings();
    apply_settings_image(img, s);
    EXPECT_EQ(c[1], s.form) << c[0];
    EXPECT_EQ(c[1], form_index_from_file(static_cast<int16_t>(c[0])));
  }
}

// Each block is applied only when the file holds all of it, and is looked at from its own
// offset whatever happened to the blocks before it.
TEST(Settings, ShortAndLongFiles) {
  struct Case {
    size_t size;
    bool main, network, drives, modules, reserved;
  } cases[] = {
      {0, false, false, false, false, false},     {100, false, false, false, false, false},
      {8793, false, false, false, false, false},  {8794, true, false, false, false, false},
      {8829, true, false, false, false, false},   {8830, true, true, false, false, false},
      {9297, true, true, false, false, false},    {9298, true, true, true, false, false},
      {9439, true, true, true, false, false},     {9440, true, true, true, true, false},
      {9510, true, true, true, true, false},      {9511, true, true, true, true, true},
      {12000, true, true, true, true, true},
  };
  std::string full = sample_image();
  full.resize(12000, '\x01');  // a reserved block and bytes behind it that must be ignored
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Settings s = builtin_settings();
    std::strcpy(s.drivename[3], "stale");
    s.qvx.count = 3;
    s.reserved[0] = 9;
    apply_settings_image(std::string_view(full).substr(0, c.size), s);
    EXPECT_EQ(c.main ? 4 : 8, s.tabsize);
    EXPECT_STREQ(c.main ? "lha x %s" : "lha e -rx %s %s", s.unpack[0].command);
    EXPECT_STREQ(c.main ? std::string(68, 'e').c_str() : "MI", s.editor);
    EXPECT_EQ(c.network ? 0 : 1, s.network.rdrcheck);
    EXPECT_EQ(1, s.network.atrchg);
    EXPECT_STREQ(c.drives ? "FLOPPY" : "", s.drivename[0]);
    EXPECT_STREQ("", s.drivename[3]);
    EXPECT_EQ(c.modules ? 2 : 0, s.qvx.count);
    EXPECT_STREQ(c.modules ? "TOOLS.QVX" : "", s.qvx.names[0]);
    EXPECT_EQ(c.reserved ? 1 : 0, s.reserved[0]);
    EXPECT_EQ(c.reserved ? 1 : 0, s.reserved[70]);
  }
}

// A damaged file can leave a field without its NUL or carry an impossible module count; the
// records handed to the rest of the program stay terminated and inside their tables.
TEST(Settings, DamagedFieldsStayInsideTheirRecords) {
  std::string img(9511, '\xFF');
  Settings s = builtin_settings();
  apply_settings_image(img, s);
  EXPECT_EQ(34u, std::strlen(s.shortcut[0].command[0]));
  EXPECT_EQ(34u, std::strlen(s.shortcut[25].comment[2]));
  EXPECT_EQ(4u, std::strlen(s.unpack[9].ext));
  EXPECT_EQ(34u, std::strlen(s.exec[31].command));
  EXPECT_EQ(68u, std::strlen(s.editor));
  EXPECT_EQ(20u, std::strlen(s.jump));
  EXPECT_EQ(34u, std::strlen(s.pack));
  EXPECT_EQ(17u, std::strlen(s.drivename[25]));
  EXPECT_EQ(13u, std::strlen(s.qvx.names[9]));
  EXPECT_EQ(0, s.qvx.count);  // 0xFFFF reads as -1
  put16(img, 9298, 5000);
  apply_settings_image(img, s);
  EXPECT_EQ(10, s.qvx.count);
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qv_settings_XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
    dir_ = tmpl;
    const char* old = std::getenv("QVCNF");
    had_qvcnf_ = old != nullptr;
    if (old) old_qvcnf_ = old;
    ::unsetenv("QVCNF");
    reset_settings();
  }
  void TearDown() override {
    if (had_qvcnf_) ::setenv("QVCNF", old_qvcnf_.c_str(), 1);
    else ::unsetenv("QVCNF");
    reset_settings();
    fs::remove_all(dir_);
  }
  void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  fs::path dir_;
  bool had_qvcnf_ = false;
  std::string old_qvcnf_;
};

TEST_F(SettingsFile, LocatesThroughQvcnfOrTheProgramDirectory) {
  std::string d = dir_.string();
  ::setenv("QVCNF", d.c_str(), 1);
  EXPECT_EQ(d + "/qv.cnf", locate_settings_file("/usr/bin/qvv"));
  ::setenv("QVCNF", (d + "/").c_str(), 1);
  EXPECT_EQ(d + "/qv.cnf", locate_settings_file("/usr/bin/qvv"));
  ::setenv("QVCNF", "", 1);  // empty is the same as unset
  EXPECT_EQ(d + "/qv.cnf", locate_settings_file(d + "/qvv"));
  ::unsetenv("QVCNF");
  EXPECT_EQ(d + "/qv.cnf", locate_settings_file(d + "/qvv"));
  EXPECT_EQ("qv.cnf", locate_settings_file("qvv"));
  // QVCNF may also name the file itself.
  write(dir_ / "QV.CNF", sample_image());
  ::setenv("QVCNF", (d + "/QV.CNF").c_str(), 1);
  EXPECT_EQ(d + "/QV.CNF", locate_settings_file("/usr/bin/qvv"));
  ::unsetenv("QVCNF");
  fs::remove(dir_ / "QV.CNF");
  // Without an argument the running program's own file decides, not its argv[0].
  std::string self = program_host_path();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(fs::equivalent(self, "/proc/self/exe"));
  EXPECT_EQ(self.substr(0, self.rfind('/') + 1), locate_settings_file().substr(0, self.rfind('/') + 1));
}

TEST_F(SettingsFile, FindsTheCompilersUpperCaseName) {
  write(dir_ / "QV.CNF", sample_image());
  write(dir_ / "Qv.Cnf", std::string(9440, '\0'));  // another spelling loses to QV.CNF
  std::string d = dir_.string();
  EXPECT_EQ(d + "/QV.CNF", locate_settings_file(d + "/qvv"));
  ::setenv("QVCNF", d.c_str(), 1);
  load_settings("/nowhere/qvv");
  EXPECT_EQ(4, settings().tabsize);
  EXPECT_STREQ("FLOPPY", settings().drivename[0]);
  // The exact name is preferred when both exist.
  write(dir_ / "qv.cnf", std::string(8794, '\0'));
  EXPECT_EQ(d + "/qv.cnf", locate_settings_file());
  reset_settings();
  EXPECT_EQ(8, settings().tabsize);
}

TEST_F(SettingsFile, MissingOrUnreadableFileKeepsBuiltIns) {
  load_settings_file((dir_ / "qv.cnf").string(), writable_settings());
  EXPECT_EQ(8, settings().tabsize);
  EXPECT_STREQ("MI", settings().editor);
  // A directory of that name opens but reads nothing: the same as an empty file.
  fs::create_directory(dir_ / "qv.cnf");
  load_settings_file((dir_ / "qv.cnf").string(), writable_settings());
  EXPECT_EQ(1, settings().network.copy);
  EXPECT_EQ(30000, settings().maxfiles);
}

// A FIFO or a device named qv.cnf is no settings file: the start neither waits on it nor reads
// endless bytes from it.
TEST_F(SettingsFile, AFifoOrADeviceIsNoSettingsFile) {
  {
    dos::testing::FifoRescue fifo((dir_ / "qv.cnf").string());
    load_settings_file((dir_ / "qv.cnf").string(), writable_settings());
    EXPECT_FALSE(fifo.rescued());
  }
  EXPECT_EQ(8, settings().tabsize);
  fs::remove(dir_ / "qv.cnf");
  fs::create_symlink("/dev/zero", dir_ / "qv.cnf");
  load_settings_file((dir_ / "qv.cnf").string(), writable_settings());
  EXPECT_EQ(8, settings().tabsize);  // not the zeros of the device
  EXPECT_EQ(30000, settings().maxfiles);
}

TEST_F(SettingsFile, TruncatedFileOnDisk) {
  // Cut inside the drive-name block: no drive names, no modules, network switches from the file.
  std::string img = sample_image().substr(0, 9000);
  write(dir_ / "qv.cnf", img);
  load_settings_file((dir_ / "qv.cnf").string(), writable_settings());
  EXPECT_EQ(4, settings().tabsize);
  EXPECT_EQ(0, settings().network.rdrcheck);
  EXPECT_EQ(1, settings().network.atrchg);
  EXPECT_STREQ("", settings().drivename[0]);
  EXPECT_EQ(0, settings().qvx.count);
}

}  // namespace
}  // namespace qv
