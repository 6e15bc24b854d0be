#include "core/command_table.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Distinct commands that answer with their own number, so a lookup shows which command it found.
template <int N>
int16_t tagged() { return N; }

enum : int16_t { OPEN = 1, UP, DOWN, FIND, WHERE, DELETE, FORM1, POWER, SORT_DISK, MARK_ALL };

CommandTable tagged_table() {
  CommandHandlers h;
  h.open = tagged<OPEN>;
  h.cursor_up = tagged<UP>;
  h.cursor_down = tagged<DOWN>;
  h.find = tagged<FIND>;
  h.where = tagged<WHERE>;
  h.delete_ = tagged<DELETE>;
  h.form1 = tagged<FORM1>;
  h.power_menu = tagged<POWER>;
  h.sort_on_disk = tagged<SORT_DISK>;
  h.mark_all = tagged<MARK_ALL>;
  return build_command_table(h);
}

TEST(CommandTable, KeysFindTheirCommandAndRedrawFlag) {
  const CommandTable table = tagged_table();
  struct Case {
    uint16_t key;
    int16_t command;
    uint16_t redraw;
  } cases[] = {
      {0x0D, OPEN, 1},        {0x2008, UP, 0},      {0x05, UP, 0},          // UP, CTRL+E
      {0x2009, DOWN, 0},      {0x18, DOWN, 0},                              // DOWN, CTRL+X
      {0x1006, FIND, 1},      {'F', FIND, 1},       {0x06, FIND, 1},        // F7, F, CTRL+F
      {0x1107, WHERE, 1},     {'W', WHERE, 0},                              // SHIFT+F8, W
      {0x1003, DELETE, 1},    {0x1103, DELETE, 1},  {'D', DELETE, 1},
      {'1', FORM1, 0},        {0x1200, POWER, 0},   {'Z', SORT_DISK, 1},
      {0x2005, MARK_ALL, 0},  {0x1A, MARK_ALL, 0},                          // HOME, CTRL+Z
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key);
    const CommandEntry* entry = find_command(table, c.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->handler(), c.command);
    EXPECT_EQ(entry->redraw, c.redraw);
  }
}

TEST(CommandTable, EntriesWithoutHandlerAndUnknownKeysNeverMatch) {
  const CommandTable table = tagged_table();
  // CTRL+F8, CTRL+F10, CTRL+A, B, Y, '4', '@', lower-case 'c' (the loop upper-cases first),
  // ESC and Q (the exit prompt's keys), a double-byte character.
  const uint16_t keys[] = {0x1207, 0x1209, 0x01, 'B', 'Y', '4', '@', 'c', 0x1B, 'Q', 0x82A0};
  for (uint16_t key : keys)
    EXPECT_EQ(find_command(table, key), nullptr) << std::hex << key;
}

TEST(CommandTable, LayoutHasTheFixedOrder) {
  const CommandTable table = build_command_table(CommandHandlers{});
  EXPECT_EQ(table.entries[0].key, 0x0D);
  EXPECT_EQ(table.entries[12].key, 0x1000);   // F1
  EXPECT_EQ(table.entries[54].key, 0x0D);     // RET again in the CTRL+M place
  EXPECT_EQ(table.entries[68].key, 'A');
  EXPECT_EQ(table.entries[116].key, '@');
  EXPECT_EQ(table.entries[116].handler, nullptr);
  int with_handler = 0;
  for (const CommandEntry& e : table.entries) with_handler += e.handler != nullptr;
  EXPECT_EQ(with_handler, 81);  // 36 entries have no handler
  // The first RET entry is the one that runs.
  EXPECT_EQ(find_command(table, 0x0D), &table.entries[0]);
}

}  // namespace
}  // namespace qv
