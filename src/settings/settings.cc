#include "settings/settings.h"

#include <cstring>

namespace qv {

namespace {

void set_text(char* field, size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

Settings& instance() {
  static Settings s = builtin_settings();
  return s;
}

}  // namespace

Settings builtin_settings() {
  Settings s;
  // Colours as the panel ships them: cyan frames, yellow paths and times, white text.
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

Settings& settings() { return instance(); }

void reset_settings() { instance() = builtin_settings(); }

ColourSlot* colour_slot(Settings& s, int index) {
  static constexpr ColourSlot Settings::*slots[COLOUR_SLOT_COUNT] = {
      &Settings::sbframe,    &Settings::sbtitle,    &Settings::sbinfo,   &Settings::sbpath,
      &Settings::sbattr,     &Settings::sbtime,     &Settings::flhidden, &Settings::flsystem,
      &Settings::flreadonly, &Settings::flnormal,   &Settings::fldirectory,
      &Settings::fllabel,    &Settings::fkbase,     &Settings::fkmark,   &Settings::trtree,
      &Settings::pwframe,    &Settings::effield,    &Settings::dltitle1, &Settings::dltitle2};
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

std::string program_host_path() { return {}; }
std::string locate_settings_file(std::string_view) { return "qv.cnf"; }
void load_settings(std::string_view) {}
void load_settings_file(const std::string&, Settings&) {}
void apply_settings_image(std::string_view, Settings&) {}

}  // namespace qv
