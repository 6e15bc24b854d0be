#include "settings/settings.h"

#include <cstring>

#include "settings/layout.h"

namespace qv {

namespace {

using namespace layout;

static_assert(SHORTCUT_TABLE + SHORTCUT_LETTERS * SHORTCUT_RECORD_SIZE == FORM);
static_assert(SHORTCUT_COMMENTS == SHORTCUT_COMMANDS + SHORTCUT_PAGES * SHORTCUT_TEXT_SIZE);
static_assert(SHORTCUT_COMMENTS + SHORTCUT_PAGES * SHORTCUT_TEXT_SIZE == SHORTCUT_RECORD_SIZE);
static_assert(UNPACK_TABLE + UNPACK_ENTRIES * EXT_COMMAND_RECORD_SIZE == LIST_COUNT);
static_assert(LIST_TABLE + LIST_ENTRIES * EXT_COMMAND_RECORD_SIZE == EXEC_COUNT);
static_assert(EXEC_TABLE + EXEC_ENTRIES * EXT_COMMAND_RECORD_SIZE == EDITOR);
static_assert(EDITOR + EDITOR_SIZE == JUMP && JUMP + JUMP_SIZE == PAGER);
static_assert(PAGER + PAGER_SIZE == PACK && PACK + PACK_SIZE == DIRECTPOP);
static_assert(FILEBOX + 4 == MAIN_BLOCK_SIZE);  // one spare word closes the main block
static_assert(NETWORK_BLOCK + NETWORK_BLOCK_SIZE == DRIVE_NAME_BLOCK);
static_assert(DRIVE_NAME_BLOCK + DRIVE_NAME_BLOCK_SIZE == MODULE_BLOCK);
static_assert(MODULE_BLOCK + MODULE_BLOCK_SIZE == RESERVED_BLOCK);

void set_text(char* field, size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

Settings& instance() {
  static Settings s = builtin_settings();
  return s;
}

void apply_ext_table(std::string_view image, size_t table, ExtCommand* entries, int count) {
  for (int k = 0; k < count; ++k) {
    size_t at = ext_command_offset(table, k);
    get_text(image, at, entries[k].ext, EXT_SIZE);
    get_text(image, at + EXT_SIZE, entries[k].command, EXT_COMMAND_SIZE);
  }
}

void apply_main_block(std::string_view image, Settings& s) {
  for (int i = 0; i < COLOUR_SLOT_COUNT; ++i) {
    ColourSlot* slot = colour_slot(s, i);
    slot->colour = get16(image, colour_slot_offset(i));
    slot->attr = get16(image, colour_slot_offset(i) + 2);
  }
  // The first word of a shortcut record is zero in the file and left alone.
  for (int letter = 0; letter < SHORTCUT_LETTERS; ++letter) {
    for (int page = 0; page < SHORTCUT_PAGES; ++page) {
      get_text(image, shortcut_command_offset(letter, page), s.shortcut[letter].command[page],
               SHORTCUT_TEXT_SIZE);
      get_text(image, shortcut_comment_offset(letter, page), s.shortcut[letter].comment[page],
               SHORTCUT_TEXT_SIZE);
    }
  }
  apply_ext_table(image, UNPACK_TABLE, s.unpack, UNPACK_ENTRIES);
  apply_ext_table(image, LIST_TABLE, s.list, LIST_ENTRIES);
  apply_ext_table(image, EXEC_TABLE, s.exec, EXEC_ENTRIES);
  get_text(image, PACK, s.pack, PACK_SIZE);
  get_text(image, EDITOR, s.editor, EDITOR_SIZE);
  get_text(image, JUMP, s.jump, JUMP_SIZE);
  get_text(image, PAGER, s.pager, PAGER_SIZE);
  for (const WordField& w : ENVIRON_WORDS) s.*w.member = get16(image, w.offset);
  s.form = form_index_from_file(get16(image, FORM));
}

}  // namespace

Settings builtin_settings() {
  Settings s;
  // Cyan frames, yellow paths and times, white text, reverse titles and function keys.
  const ColourSlot colours[COLOUR_SLOT_COUNT] = {
      {5, 0}, {7, 1}, {7, 0}, {6, 0}, {6, 0}, {6, 0}, {3, 0}, {3, 0}, {4, 0}, {7, 0},
      {5, 0}, {2, 0}, {5, 1}, {6, 1}, {6, 0}, {5, 0}, {7, 1}, {6, 0}, {7, 0}};
  for (int i = 0; i < COLOUR_SLOT_COUNT; ++i) *colour_slot(s, i) = colours[i];
  static constexpr const char* unpack[][2] = {{"lzh", "lha e -rx %s %s"},
                                              {"zip", "pkunzip %s %s"},
                                              {"arc", "pkunpak %s %s"},
                                              {"lzs", "lha e -rx %s %s"}};
  for (int i = 0; i < 4; ++i) {
    set_text(s.unpack[i].ext, EXT_SIZE, unpack[i][0]);
    set_text(s.unpack[i].command, EXT_COMMAND_SIZE, unpack[i][1]);
  }
  set_text(s.editor, EDITOR_SIZE, "MI");
  return s;
}

const Settings& settings() { return instance(); }
Settings& writable_settings() { return instance(); }

void reset_settings() { instance() = builtin_settings(); }

ColourSlot* colour_slot(Settings& s, int index) {
  static constexpr ColourSlot Settings::*slots[COLOUR_SLOT_COUNT] = {
      &Settings::sbframe,  &Settings::sbtitle,    &Settings::sbinfo,   &Settings::sbpath,
      &Settings::sbattr,   &Settings::sbtime,     &Settings::flhidden, &Settings::flsystem,
      &Settings::flreadonly, &Settings::flnormal, &Settings::fldirectory, &Settings::fllabel,
      &Settings::fkbase,   &Settings::fkmark,     &Settings::trtree,   &Settings::pwframe,
      &Settings::effield,  &Settings::dltitle1,   &Settings::dltitle2};
  if (index < 0 || index >= COLOUR_SLOT_COUNT) return nullptr;
  return &(s.*slots[index]);
}

const ColourSlot* colour_slot(const Settings& s, int index) {
  return colour_slot(const_cast<Settings&>(s), index);
}

int16_t form_index_from_file(int16_t form) {
  switch (form) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return 3;
  }
}

void apply_settings_image(std::string_view image, Settings& s) {
  // Every block is taken from its own offset; a block the image does not hold completely is
  // handled on its own and never stops the blocks behind it from being looked at.
  if (image.size() >= MAIN_BLOCK + MAIN_BLOCK_SIZE) apply_main_block(image, s);

  if (image.size() >= NETWORK_BLOCK + NETWORK_BLOCK_SIZE) {
    for (const SwitchField& f : NETWORK_SWITCHES)
      s.network.*f.member = get16(image, NETWORK_BLOCK + f.offset);
  }

  std::memset(s.drivename, 0, sizeof s.drivename);
  if (image.size() >= DRIVE_NAME_BLOCK + DRIVE_NAME_BLOCK_SIZE) {
    // A 16-byte name fills its field up to the two zero bytes behind it; the last byte of
    // every entry is kept 0 so that even a damaged file leaves each name terminated.
    for (int d = 0; d < DRIVE_NAME_ENTRIES; ++d)
      std::memcpy(s.drivename[d], image.data() + drive_name_offset(d), DRIVE_NAME_SIZE - 1);
  }

  s.qvx = ModuleList{};
  if (image.size() >= MODULE_BLOCK + MODULE_BLOCK_SIZE) {
    // The module loader walks `count` entries; a count outside the table would walk past it.
    int16_t count = get16(image, MODULE_COUNT);
    s.qvx.count = count < 0 ? 0 : count > MODULE_ENTRIES ? MODULE_ENTRIES : count;
    for (int k = 0; k < MODULE_ENTRIES; ++k)
      get_text(image, module_name_offset(k), s.qvx.names[k], MODULE_NAME_SIZE);
  }

  std::memset(s.reserved, 0, sizeof s.reserved);
  if (image.size() >= RESERVED_BLOCK + RESERVED_BLOCK_SIZE)
    std::memcpy(s.reserved, image.data() + RESERVED_BLOCK, RESERVED_BLOCK_SIZE);
}

}  // namespace qv
