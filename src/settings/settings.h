// The settings of the file manager: the records the binary settings file "qv.cnf" fills, the one
// process-wide instance every subsystem reads them from, and the loader that finds and reads the
// file once at start-up.
//
// The file is a fixed image without header or checksum; a field's offset is its identity. The
// offsets live in settings/layout.h, shared with the settings compiler qvcc, which writes the file.
// Strings are CP932 bytes, NUL-terminated inside their fixed fields. Without a file every field keeps
// its built-in value (see builtin_settings()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// One colour item of the @color section: a colour code (0 black, 1 blue, 2 red, 3 magenta,
// 4 green, 5 cyan, 6 yellow, 7 white) and attribute bits (1 reverse, 2 blink, 4 underline,
// 8 bright). The console turns the pair into a screen attribute (make_attr).
struct ColourSlot {
  int16_t colour = 0;
  int16_t attr = 0;
};

constexpr int COLOUR_SLOT_COUNT = 19;

// The shortcut commands of one letter (A..Z) of the GRPH shortcut menu: three pages, each with a
// command template and a comment shown in the menu.
constexpr int SHORTCUT_PAGES = 3;
constexpr size_t SHORTCUT_TEXT_SIZE = 35;  // 34 bytes and the NUL
struct ShortcutRecord {
  uint16_t key = 0;  // zero in the file and left alone (the shortcut menu has its own key table)
  char command[SHORTCUT_PAGES][SHORTCUT_TEXT_SIZE] = {};
  char comment[SHORTCUT_PAGES][SHORTCUT_TEXT_SIZE] = {};
};
constexpr int SHORTCUT_LETTERS = 26;

// One entry of the unpack, list and exec tables: an extension without the dot (compared without
// regard to case) and the command template run for it. An entry whose ext[0] is 0 is empty and
// never matches.
constexpr size_t EXT_SIZE = 5;       // 3 bytes are used, the rest is NUL
constexpr size_t EXT_COMMAND_SIZE = 35;
struct ExtCommand {
  char ext[EXT_SIZE] = {};
  char command[EXT_COMMAND_SIZE] = {};
};
constexpr int UNPACK_ENTRIES = 10;
constexpr int LIST_ENTRIES = 32;
constexpr int EXEC_ENTRIES = 32;

// The remote-drive policy of the @network section. For every switch but rdrcheck, 1 permits the
// operation on a network drive and 0 makes it refuse one; rdrcheck turns the network-presence
// check of the network command on or off. Built-in: all 1.
struct NetworkPolicy {
  int16_t rdrcheck = 1;
  int16_t atrchg = 1;
  int16_t copy = 1;
  int16_t unpack = 1;
  int16_t move = 1;
  int16_t delete_ = 1;  // keyword "delete"
  int16_t rename = 1;
  int16_t mkdir = 1;
  int16_t rmdir = 1;
  int16_t pack = 1;
};

// The extension modules named by the @cmds keyword qvx: file names of up to 12 bytes.
constexpr int MODULE_ENTRIES = 10;
constexpr size_t MODULE_NAME_SIZE = 14;
struct ModuleList {
  int16_t count = 0;
  char names[MODULE_ENTRIES][MODULE_NAME_SIZE] = {};
};

// Drive names of the @drivename section, shown by the drive connect map: up to 16 bytes for
// each of A..Z. A name of exactly 16 bytes fills the field; the two bytes behind it stay 0, so
// every entry is still NUL-terminated in memory.
constexpr int DRIVE_NAME_ENTRIES = 26;
constexpr size_t DRIVE_NAME_SIZE = 18;

constexpr size_t RESERVED_SIZE = 71;

constexpr size_t EDITOR_SIZE = 69;
constexpr size_t JUMP_SIZE = 21;
constexpr size_t PAGER_SIZE = 69;
constexpr size_t PACK_SIZE = 35;

// Every value of the settings file, named by its source keyword.
struct Settings {
  // @color, in slot order (slot i is colour_slot(s, i)).
  ColourSlot sbframe, sbtitle, sbinfo, sbpath, sbattr, sbtime;
  ColourSlot flhidden, flsystem, flreadonly, flnormal, fldirectory, fllabel;
  ColourSlot fkbase, fkmark, trtree, pwframe, effield, dltitle1, dltitle2;

  // @shortcut, letter A at index 0.
  ShortcutRecord shortcut[SHORTCUT_LETTERS];

  // @environ. `form` holds the display-form index 0..3 of the panel, already translated from the
  // file's value (1 -> 0, 2 -> 1, 3 -> 2, anything else, 5 and an omitted 0 included -> 3).
  int16_t form = 1;
  int16_t tabsize = 8;  // may be 0 when the source omitted it; never a divisor as it stands
  int16_t wptitle = 1;
  int16_t wpttlext = 0;
  int16_t pgtrace = 0;
  int16_t exit = 1;
  int16_t beep = 1;
  int16_t sort = 0;
  int16_t swap = 0;
  int16_t delcon = 1;
  int16_t pscase = 0;
  int16_t sleepmode = 0;
  int16_t sleep = 0;
  int16_t signboard = 0;
  int16_t scmkeep = 1;
  int16_t directpop = 0;
  int16_t pgscroll = 0;
  int16_t AddRelPath = 0;
  int16_t envsize = 0;
  int16_t apmcancel = 0;  // PC-98: power module; DOS/V: scroll through the video BIOS when nonzero
  // Unchecked here: the file table applies its own bounds. Without a settings file the table
  // holds the largest count, since Linux directories of more than 1,024 entries are common.
  int16_t maxfiles = 30000;
  int16_t filebox = 0;

  // @cmds. A settings file always replaces whole tables; an empty entry has ext[0] == 0.
  ExtCommand unpack[UNPACK_ENTRIES];
  ExtCommand list[LIST_ENTRIES];
  ExtCommand exec[EXEC_ENTRIES];
  char editor[EDITOR_SIZE] = {};
  char jump[JUMP_SIZE] = {};
  char pager[PAGER_SIZE] = {};  // empty: the internal viewer
  char pack[PACK_SIZE] = {};
  ModuleList qvx;

  // @network
  NetworkPolicy network;

  // @drivename, drive 'A' + i at index i.
  char drivename[DRIVE_NAME_ENTRIES][DRIVE_NAME_SIZE] = {};

  // Opaque block behind the drive names and modules; zero unless a file carries it.
  uint8_t reserved[RESERVED_SIZE] = {};
};

// The values used when no settings file can be opened (also the state before load_settings).
Settings builtin_settings();

// The process-wide settings, holding the built-in values until load_settings runs. They are only
// read while the program runs: a value that changes during the run is copied into its owner's
// state at start (base/program_state.h) and changed there.
const Settings& settings();

// The same record for writing: the loader fills it, and tests set up what a settings file would
// hold. Nothing else writes it.
Settings& writable_settings();

// Put the process-wide settings back to the built-in values (tests).
void reset_settings();

// Colour slot i (0..18) in the order of the file's colour table; nullptr outside that range.
ColourSlot* colour_slot(Settings& s, int index);
const ColourSlot* colour_slot(const Settings& s, int index);

// Display-form index for a file's `form` word.
int16_t form_index_from_file(int16_t form);

// Host path of the running program (/proc/self/exe resolved); empty if it cannot be read.
std::string program_host_path();

// Host path of the settings file: the directory in QVCNF (with or without a trailing '/'), or else
// the directory of program_host_path (empty: the running program), plus "qv.cnf". When that
// directory holds a file whose name is "qv.cnf" in another case ("QV.CNF" as qvcc writes it), that
// file's name is used.
std::string locate_settings_file(std::string_view program_host_path = {});

// Locate and read the settings file into settings(). A file that cannot be opened leaves the
// built-in values; short blocks are handled block by block (a short main block keeps its built-in
// values, a short network block keeps all switches 1, short drive-name, module and reserved blocks
// are zeroed).
void load_settings(std::string_view program_host_path = {});

// The same reading from one host file into a given record (tests, the fuzzer).
void load_settings_file(const std::string& host_path, Settings& into);
// Apply the bytes of a settings file image to a record, exactly as the loader does for a file of
// that content.
void apply_settings_image(std::string_view image, Settings& into);

}  // namespace qv
