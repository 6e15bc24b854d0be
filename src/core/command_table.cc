/*
 * Builds and searches the table that turns a key code into a command. A constant layout fixes the
 * order, key and redraw flag of the slots and names the command as a field of CommandHandlers, not
 * as a function. build_command_table() joins that layout with a handlers record, and
 * find_command() scans the result from the front, so position decides between equal keys.
 * command_table() holds the one shared, writable instance, built on first use from
 * standard_handlers(), so whatever that function reads must be set up before then.
 */
#include "core/command_table.h"

#include "console/keyboard.h"
#include "core/commands.h"

namespace qv {

namespace {

// Short names of the keyboard layer's key codes, so that the table reads as a list of keys.
constexpr uint16_t FN = KEY_FN, SFN = KEY_SHIFT_FN, CFN = KEY_CTRL_FN;
constexpr uint16_t INS = KEY_INS, DEL = KEY_DEL, ROLLUP = KEY_ROLLUP, ROLLDOWN = KEY_ROLLDOWN,
                   CLR = KEY_CLR, HOME = KEY_HOME, HELP = KEY_HELP, UP = KEY_UP, DOWN = KEY_DOWN,
                   LEFT = KEY_LEFT, RIGHT = KEY_RIGHT;
constexpr uint16_t RET = KEY_RET, BS = 0x08, TAB = 0x09;
constexpr uint16_t ctrl(char c) { return static_cast<uint16_t>(c - '@'); }

using Field = CommandHandler CommandHandlers::*;

// One slot of the layout: its key, the command it runs (nullptr member: an entry without a
// handler) and its redraw flag.
struct Slot {
  uint16_t key;
  // A pointer to member, so the layout can be a compile-time constant while the functions are
  // supplied at run time.
  Field command;
  uint16_t redraw;
};

using H = CommandHandlers;

// The redraw flag belongs to the slot, not to the command: where has 1 on SFN + 7 but 0 on 'W'.
constexpr Slot LAYOUT[] = {
    {RET, &H::open, 1},
    {UP, &H::cursor_up, 0},
    {LEFT, &H::cursor_left, 0},
    {RIGHT, &H::cursor_right, 0},
    {DOWN, &H::cursor_down, 0},
    {INS, &H::save_dir, 0},
    {DEL, &H::return_dir, 0},
    {ROLLUP, &H::next_page, 0},
    {ROLLDOWN, &H::prev_page, 0},
    {HELP, &H::help, 0},
    {HOME, &H::mark_all, 0},
    {CLR, &H::invert_marks, 0},
    {FN + 0, &H::logdsk, 1},
    {FN + 1, &H::exec, 1},
    {FN + 2, &H::copy, 1},
    {FN + 3, &H::delete_, 1},
    {FN + 4, &H::rename, 1},
    {FN + 5, &H::sort, 0},
    {FN + 6, &H::find, 1},
    {FN + 7, &H::tree, 1},
    {FN + 8, &H::editor, 1},
    {FN + 9, &H::unpack, 1},
    {SFN + 0, &H::attr, 1},
    {SFN + 1, &H::info, 1},
    {SFN + 2, &H::move, 1},
    {SFN + 3, &H::delete_, 1},
    {SFN + 4, &H::mkdir, 1},
    {SFN + 5, &H::shell, 1},
    {SFN + 6, &H::netuse, 1},
    {SFN + 7, &H::where, 1},
    {SFN + 8, &H::view, 0},
    {SFN + 9, &H::pack, 1},
    {CFN + 0, &H::power_menu, 0},
    {CFN + 1, &H::power_high_speed, 0},
    {CFN + 2, &H::power_low_speed, 0},
    {CFN + 3, &H::resume_on, 0},
    {CFN + 4, &H::resume_off, 0},
    {CFN + 5, &H::backlight_on, 0},
    {CFN + 6, &H::backlight_off, 0},
    {CFN + 7, nullptr, 0},
    {CFN + 8, &H::disk_off, 0},
    {CFN + 9, nullptr, 0},
    {ctrl('A'), nullptr, 0},
    {ctrl('B'), &H::last_entry, 0},
    {ctrl('C'), &H::next_page, 0},
    {ctrl('D'), &H::cursor_right, 0},
    {ctrl('E'), &H::cursor_up, 0},
    {ctrl('F'), &H::find, 1},
    {ctrl('G'), nullptr, 0},
    {BS, &H::parent_dir, 1},
    {TAB, &H::owner, 0},
    {ctrl('J'), nullptr, 0},
    {ctrl('K'), nullptr, 0},
    {ctrl('L'), nullptr, 0},
    {RET, &H::open, 1},  // CTRL+M is RET: the same command again
    {ctrl('N'), nullptr, 0},
    {ctrl('O'), nullptr, 0},
    {ctrl('P'), nullptr, 0},
    {ctrl('Q'), nullptr, 0},
    {ctrl('R'), &H::prev_page, 0},
    {ctrl('S'), &H::cursor_left, 0},
    {ctrl('T'), &H::first_entry, 0},
    {ctrl('U'), nullptr, 0},
    {ctrl('V'), nullptr, 0},
    {ctrl('W'), nullptr, 0},
    {ctrl('X'), &H::cursor_down, 0},
    {ctrl('Y'), nullptr, 0},
    {ctrl('Z'), &H::mark_all, 0},
    {'A', &H::attr, 1},
    {'B', nullptr, 0},
    {'C', &H::copy, 1},
    {'D', &H::delete_, 1},
    {'E', &H::editor, 1},
    {'F', &H::find, 1},
    {'G', nullptr, 0},
    {'H', &H::shell, 1},
    {'I', &H::info, 1},
    {'J', nullptr, 0},
    {'K', &H::mkdir, 1},
    {'L', &H::logdsk, 1},
    {'M', &H::move, 1},
    {'N', &H::netuse, 1},
    {'O', nullptr, 0},
    {'P', &H::pack, 1},
    {'Q', nullptr, 0},
    {'R', &H::rename, 1},
    {'S', &H::sort, 0},
    {'T', &H::tree, 1},
    {'U', &H::unpack, 1},
    {'V', &H::view, 0},
    {'W', &H::where, 0},
    {'X', &H::exec, 1},
    {'Y', nullptr, 0},
    {'Z', &H::sort_on_disk, 1},
    {'1', &H::form1, 0},
    {'2', &H::form2, 0},
    {'3', &H::form3, 0},
    {'4', nullptr, 0},
    {'5', &H::form5, 0},
    {'6', nullptr, 0},
    {'7', nullptr, 0},
    {'8', nullptr, 0},
    {'9', nullptr, 0},
    {'0', &H::doc_titles, 0},
    {' ', &H::mark_and_down, 0},
    {'\\', &H::root_dir, 1},
    {'=', nullptr, 0},
    {'+', nullptr, 0},
    {'-', &H::wide_titles, 0},
    {'*', nullptr, 0},
    {'/', nullptr, 0},
    {'<', nullptr, 0},
    {'>', nullptr, 0},
    {'?', nullptr, 0},
    {'^', nullptr, 0},
    {'_', nullptr, 0},
    {'@', nullptr, 0},
};
// build_command_table() indexes LAYOUT up to COMMAND_TABLE_SIZE, so a missing slot would make it
// read past the end. Only the count is checked here, not the order.
static_assert(sizeof(LAYOUT) / sizeof(LAYOUT[0]) == COMMAND_TABLE_SIZE);

}  // namespace

// Its address is not null, so a slot whose command was left unset still matches its key and keeps
// its redraw flag.
int16_t command_nothing() { return 0; }

CommandTable build_command_table(const CommandHandlers& handlers) {
  CommandTable table;
  for (size_t i = 0; i < COMMAND_TABLE_SIZE; ++i) {
    const Slot& slot = LAYOUT[i];
    CommandEntry& entry = table.entries[i];
    entry.key = slot.key;
    // Copies the function pointer out of the record; later changes to handlers do not reach a
    // table already built.
    entry.handler = slot.command ? handlers.*slot.command : nullptr;
    entry.redraw = slot.redraw;
  }
  return table;
}

// An entry without a handler is passed over and the scan goes on, so a later entry with the same
// key could still match. The result points into table and is valid only as long as table lives.
const CommandEntry* find_command(const CommandTable& table, uint16_t key) {
  for (const CommandEntry& entry : table.entries)
    if (entry.key == key && entry.handler) return &entry;
  return nullptr;
}

CommandTable& command_table() {
  // Initialised once, on the first call. Code reached from standard_handlers() must not call
  // command_table() during that call, as it would re-enter the initialisation.
  static CommandTable table = build_command_table(standard_handlers());
  return table;
}

}  // namespace qv
