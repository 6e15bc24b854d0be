// The table that maps every key of the main loop to a command. The loop upper-cases a key (a..z
// only), searches the 117 entries in order and runs the first entry with that key and a handler;
// an entry with redraw = 1 has the disk totals redrawn after its command. Extension modules may
// put handlers into entries that have none.
//
// The table's layout (which key sits where, which command it runs, its redraw flag) is fixed;
// the commands themselves come from the subsystems that own them, gathered in a CommandHandlers
// record by the program and turned into the table by build_command_table().
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// A command takes no argument; its 16-bit result is ignored by the loop.
using CommandHandler = int16_t (*)();

struct CommandEntry {
  uint16_t key = 0;                // KeyCode, upper-case for letters
  CommandHandler handler = nullptr;  // nullptr: the entry never matches
  uint16_t redraw = 0;             // 1: redraw the disk totals after the command
};

constexpr size_t COMMAND_TABLE_SIZE = 117;

struct CommandTable {
  CommandEntry entries[COMMAND_TABLE_SIZE];
};

// A command that does nothing: the power functions in the DOS/V edition, and every field a
// handlers record leaves unset.
int16_t command_nothing();

// One handler for each command of the table; every field starts as command_nothing.
struct CommandHandlers {
  CommandHandler open = command_nothing;  // enter a directory, run or view a file
  CommandHandler cursor_up = command_nothing;
  CommandHandler cursor_down = command_nothing;
  CommandHandler cursor_left = command_nothing;
  CommandHandler cursor_right = command_nothing;
  CommandHandler next_page = command_nothing;
  CommandHandler prev_page = command_nothing;
  CommandHandler first_entry = command_nothing;
  CommandHandler last_entry = command_nothing;
  CommandHandler mark_all = command_nothing;      // mark or unmark all
  CommandHandler invert_marks = command_nothing;
  CommandHandler mark_and_down = command_nothing;
  CommandHandler parent_dir = command_nothing;
  CommandHandler root_dir = command_nothing;
  CommandHandler form1 = command_nothing;
  CommandHandler form2 = command_nothing;
  CommandHandler form3 = command_nothing;
  CommandHandler form5 = command_nothing;
  CommandHandler doc_titles = command_nothing;    // document titles on/off
  CommandHandler wide_titles = command_nothing;   // wide titles on/off
  CommandHandler logdsk = command_nothing;        // change drive and directory
  CommandHandler tree = command_nothing;
  CommandHandler sort = command_nothing;
  CommandHandler sort_on_disk = command_nothing;  // sort the directory on disk
  CommandHandler exec = command_nothing;
  CommandHandler shell = command_nothing;
  CommandHandler copy = command_nothing;
  CommandHandler move = command_nothing;
  CommandHandler delete_ = command_nothing;       // also on the rmDir label
  CommandHandler rename = command_nothing;
  CommandHandler mkdir = command_nothing;
  CommandHandler attr = command_nothing;
  CommandHandler find = command_nothing;          // file mask
  CommandHandler where = command_nothing;         // file search
  CommandHandler save_dir = command_nothing;
  CommandHandler return_dir = command_nothing;
  CommandHandler info = command_nothing;          // drive connect map and disk information
  CommandHandler help = command_nothing;
  CommandHandler editor = command_nothing;
  CommandHandler view = command_nothing;
  CommandHandler unpack = command_nothing;
  CommandHandler pack = command_nothing;
  CommandHandler netuse = command_nothing;
  CommandHandler owner = command_nothing;         // owner of the current directory
  // Power functions (PC-98 edition; do nothing on DOS/V).
  CommandHandler power_menu = command_nothing;
  CommandHandler power_high_speed = command_nothing;
  CommandHandler power_low_speed = command_nothing;
  CommandHandler resume_on = command_nothing;
  CommandHandler resume_off = command_nothing;
  CommandHandler backlight_on = command_nothing;
  CommandHandler backlight_off = command_nothing;
  CommandHandler disk_off = command_nothing;
};

// The 117 entries in table order with the given commands.
CommandTable build_command_table(const CommandHandlers& handlers);

// The first entry whose key is `key` and which has a handler; nullptr when none matches.
// `key` must already be upper-cased.
const CommandEntry* find_command(const CommandTable& table, uint16_t key);

// The process-wide table of this run, built from standard_handlers() (core/commands.h); a reset
// builds it again (core/core_hooks.cc).
CommandTable& command_table();

}  // namespace qv
