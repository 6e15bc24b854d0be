// Where every field of the settings file lives. The compiler writes the image with these offsets
// and the loader reads it back with the same ones; nothing else in the program knows them.
//
// The file is a bare image without header: the main block, the network block, the drive-name
// block and the module block, in that order and without gaps (9440 bytes as written), optionally
// followed by a 71-byte reserved block. Words are 16-bit little-endian; strings are CP932,
// NUL-terminated and zero-filled inside fixed fields.
//
// Adding a keyword: its offset here (and in ENVIRON_WORDS or NETWORK_SWITCHES for a word), its
// field in Settings with the built-in value, the compiler's rule and message (compiler.cc,
// messages.h), the loader's copy (settings.cc; words in the tables above come for free), and a
// line in the every-section test of compiler_test.cc that checks the offset as a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace qv::layout {

// Blocks.
constexpr size_t MAIN_BLOCK = 0;
constexpr size_t MAIN_BLOCK_SIZE = 8794;
constexpr size_t NETWORK_BLOCK = 8794;
constexpr size_t NETWORK_BLOCK_SIZE = 36;
constexpr size_t DRIVE_NAME_BLOCK = 8830;
constexpr size_t DRIVE_NAME_BLOCK_SIZE = DRIVE_NAME_ENTRIES * DRIVE_NAME_SIZE;  // 468
constexpr size_t MODULE_BLOCK = 9298;
constexpr size_t MODULE_BLOCK_SIZE = 2 + MODULE_ENTRIES * MODULE_NAME_SIZE;  // 142
constexpr size_t RESERVED_BLOCK = 9440;
constexpr size_t RESERVED_BLOCK_SIZE = RESERVED_SIZE;  // 71
constexpr size_t WRITTEN_SIZE = RESERVED_BLOCK;        // what qvcc writes
constexpr size_t MAX_FILE_SIZE = RESERVED_BLOCK + RESERVED_BLOCK_SIZE;  // bytes behind are ignored

// Main block: colour table and shortcut table.
constexpr size_t COLOUR_TABLE = 0;
constexpr size_t COLOUR_SLOT_SIZE = 4;  // colour word, attribute word
constexpr size_t COLOUR_TABLE_SIZE = COLOUR_SLOT_COUNT * COLOUR_SLOT_SIZE;  // 76
constexpr size_t SHORTCUT_TABLE = 76;
constexpr size_t SHORTCUT_RECORD_SIZE = 212;
constexpr size_t SHORTCUT_COMMANDS = 2;   // 3 x 35 inside the record
constexpr size_t SHORTCUT_COMMENTS = 107;  // 3 x 35 inside the record

// Main block: words of @environ.
constexpr size_t FORM = 5588;
constexpr size_t TABSIZE = 5590;
constexpr size_t WPTITLE = 5592;
constexpr size_t WPTTLEXT = 5594;
constexpr size_t PGTRACE = 5596;
constexpr size_t EXIT = 5598;
constexpr size_t BEEP = 5600;
constexpr size_t SORT = 5602;
constexpr size_t SWAP = 5604;
constexpr size_t DELCON = 5606;
constexpr size_t PSCASE = 5608;
constexpr size_t SLEEPMODE = 5610;
constexpr size_t SLEEP = 5612;
constexpr size_t SIGNBOARD = 5614;
constexpr size_t SCMKEEP = 5616;
constexpr size_t DIRECTPOP = 8778;
constexpr size_t PGSCROLL = 8780;
constexpr size_t ADDRELPATH = 8782;
constexpr size_t ENVSIZE = 8784;
constexpr size_t APMCANCEL = 8786;
constexpr size_t MAXFILES = 8788;
constexpr size_t FILEBOX = 8790;

// Main block: the tables and strings of @cmds. The count words are written by the compiler and
// not read back: the file manager looks at every entry of a table.
constexpr size_t EXT_COMMAND_RECORD_SIZE = EXT_SIZE + EXT_COMMAND_SIZE;  // 40
constexpr size_t UNPACK_COUNT = 5618;
constexpr size_t UNPACK_TABLE = 5620;
constexpr size_t LIST_COUNT = 6020;
constexpr size_t LIST_TABLE = 6022;
constexpr size_t EXEC_COUNT = 7302;
constexpr size_t EXEC_TABLE = 7304;
constexpr size_t EDITOR = 8584;
constexpr size_t JUMP = 8653;
constexpr size_t PAGER = 8674;
constexpr size_t PACK = 8743;

// Module block: the count, then the names.
constexpr size_t MODULE_COUNT = MODULE_BLOCK;
constexpr size_t MODULE_NAMES = MODULE_BLOCK + 2;

// A 16-bit word of the main block and the Settings member that receives it.
struct WordField {
  std::string_view keyword;
  size_t offset;
  int16_t Settings::*member;
};

// The words of @environ, in the order of the compiler's keyword table. `form` is stored as written
// and translated by the loader.
inline constexpr WordField ENVIRON_WORDS[] = {
    {"tabsize", TABSIZE, &Settings::tabsize},     {"form", FORM, &Settings::form},
    {"wptitle", WPTITLE, &Settings::wptitle},     {"beep", BEEP, &Settings::beep},
    {"exit", EXIT, &Settings::exit},              {"sort", SORT, &Settings::sort},
    {"swap", SWAP, &Settings::swap},              {"delcon", DELCON, &Settings::delcon},
    {"pscase", PSCASE, &Settings::pscase},        {"wpttlext", WPTTLEXT, &Settings::wpttlext},
    {"pgtrace", PGTRACE, &Settings::pgtrace},     {"sleep", SLEEP, &Settings::sleep},
    {"signboard", SIGNBOARD, &Settings::signboard}, {"sleepmode", SLEEPMODE, &Settings::sleepmode},
    {"scmkeep", SCMKEEP, &Settings::scmkeep},     {"pgscroll", PGSCROLL, &Settings::pgscroll},
    {"directpop", DIRECTPOP, &Settings::directpop}, {"AddRelPath", ADDRELPATH, &Settings::AddRelPath},
    {"apmcancel", APMCANCEL, &Settings::apmcancel}, {"envsize", ENVSIZE, &Settings::envsize},
    {"maxfiles", MAXFILES, &Settings::maxfiles},  {"filebox", FILEBOX, &Settings::filebox},
};

// The ten switches of the network block, by their offset inside the block.
struct SwitchField {
  std::string_view keyword;
  size_t offset;
  int16_t NetworkPolicy::*member;
};
inline constexpr SwitchField NETWORK_SWITCHES[] = {
    {"rdrcheck", 0, &NetworkPolicy::rdrcheck}, {"atrchg", 2, &NetworkPolicy::atrchg},
    {"copy", 4, &NetworkPolicy::copy},         {"unpack", 6, &NetworkPolicy::unpack},
    {"move", 8, &NetworkPolicy::move},         {"delete", 10, &NetworkPolicy::delete_},
    {"rename", 12, &NetworkPolicy::rename},    {"mkdir", 14, &NetworkPolicy::mkdir},
    {"rmdir", 16, &NetworkPolicy::rmdir},      {"pack", 18, &NetworkPolicy::pack},
};

// The @color item names in slot order.
inline constexpr std::string_view COLOUR_ITEMS[COLOUR_SLOT_COUNT] = {
    "sbframe",  "sbtitle",    "sbinfo",   "sbpath",   "sbattr",      "sbtime",  "flhidden",
    "flsystem", "flreadonly", "flnormal", "fldirectory", "fllabel", "fkbase", "fkmark",
    "trtree",   "pwframe",    "effield",  "dltitle1", "dltitle2"};

constexpr size_t colour_slot_offset(int slot) { return COLOUR_TABLE + COLOUR_SLOT_SIZE * slot; }
constexpr size_t shortcut_offset(int letter) {
  return SHORTCUT_TABLE + SHORTCUT_RECORD_SIZE * letter;
}
constexpr size_t shortcut_command_offset(int letter, int page) {
  return shortcut_offset(letter) + SHORTCUT_COMMANDS + SHORTCUT_TEXT_SIZE * page;
}
constexpr size_t shortcut_comment_offset(int letter, int page) {
  return shortcut_offset(letter) + SHORTCUT_COMMENTS + SHORTCUT_TEXT_SIZE * page;
}
constexpr size_t ext_command_offset(size_t table, int entry) {
  return table + EXT_COMMAND_RECORD_SIZE * entry;
}
constexpr size_t drive_name_offset(int drive) { return DRIVE_NAME_BLOCK + DRIVE_NAME_SIZE * drive; }
constexpr size_t module_name_offset(int entry) { return MODULE_NAMES + MODULE_NAME_SIZE * entry; }

// Little-endian words and fixed string fields of an image. The caller keeps offsets inside it.
inline int16_t get16(std::string_view image, size_t offset) {
  auto lo = static_cast<uint8_t>(image[offset]);
  auto hi = static_cast<uint8_t>(image[offset + 1]);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
}
inline void put16(std::string& image, size_t offset, int16_t value) {
  auto v = static_cast<uint16_t>(value);
  image[offset] = static_cast<char>(v & 0xFF);
  image[offset + 1] = static_cast<char>(v >> 8);
}
// Stores text zero-filled into a field of `width` bytes; text must be shorter than width (the
// drive names, which may fill their 16 bytes, pass a width that includes the zero tail).
inline void put_text(std::string& image, size_t offset, size_t width, std::string_view text) {
  std::memset(image.data() + offset, 0, width);
  std::memcpy(image.data() + offset, text.data(), text.size() < width ? text.size() : width);
}
// Copies a field into a char array of the same width, up to and including its NUL; a field that
// carries no NUL (a damaged file) is cut one byte short so the copy is always terminated.
inline void get_text(std::string_view image, size_t offset, char* out, size_t width) {
  std::memset(out, 0, width);
  for (size_t i = 0; i + 1 < width; ++i) {
    char c = image[offset + i];
    if (c == '\0') break;
    out[i] = c;
  }
}

}  // namespace qv::layout
