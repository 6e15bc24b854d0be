// The screen and the keyboard while a long operation runs: a copy, a move, a delete, a tree
// removal, a directory copy, an unpack, the reading of a tree, a search.
//
// The program shows the screen on the terminal when it waits for a key; a long operation waits
// for none, so it brings the screen out itself with busy_tick(), called wherever it draws its
// progress (the percentage, the name or path in hand), and with busy_esc(), its look for ESC
// between two files. Between two showings busy_tick() costs a clock read: the screen reaches the
// terminal when the last showing is BUSY_PRESENT_EVERY_MS old, never more often (and only what
// changed is sent), so a slow link is not flooded.
//
// BusyScope marks the operation; outside one busy_tick() does nothing, so that the drawing
// routines may call it whatever runs them. When the outermost scope closes, the keys typed while
// the operation ran and not yet taken are dropped, so that none of them becomes a command
// afterwards. Dialogs opened inside a scope (an error box, the same-name choice) read their keys
// as always.
#pragma once

namespace qv {

inline constexpr int BUSY_PRESENT_EVERY_MS = 50;

class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// True while a BusyScope is open.
bool busy();

// Inside a scope: shows the screen when its last showing is old enough. Outside: nothing.
void busy_tick();

// The look for ESC between two steps of a long operation: busy_tick(), then every key typed
// meanwhile is taken; true when one of them was ESC (the others are dropped).
bool busy_esc();

// Shows the screen now (the installed host's present) and notes the time, so that busy_tick()
// counts from it. The console's key reads show the screen through it.
void present_screen();

// A key was read after a wait: the next busy_tick() shows the screen whatever the time, so that
// the dialog just answered does not stay on the terminal while the work it started runs.
void busy_key_read();

}  // namespace qv
