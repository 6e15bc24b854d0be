// The calls that go up the library stack, and only those. A library calls only what lies below
// it; where a lower one must reach a higher one (the panel's Open starting the viewer, the line
// editor asking for the name under the panel cursor, core asking the program entry for the
// edition's steps), it calls a slot of this one
// record. The program fills it at start-up (core/wiring.h, then app/), tests fill it with fakes.
// An empty slot is skipped: the call does what the comment says it does without the subsystem.
//
// The calls core makes down (power, modules, network, the key menus) are core's own record,
// core/core_hooks.h; the main loop's test clock is in core/main_loop_testing.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace qv {

struct Services {
  // --- The program entry's steps (app/), run by core/program.cc and core/main_loop.cc.
  std::function<void()> install_key_handlers;  // PC-98: save the STOP/COPY vectors, install ours
  std::function<void()> restore_key_handlers;  // PC-98: put the saved vectors back
  // After the shut-down, with the host path of the directory the user is left in.
  std::function<void(const std::string& host_dir)> ended_in;
  // The window changed its size and the edition chose its text mode again: true when the
  // screen's geometry changed, so that the whole screen is drawn again (DOS/V).
  std::function<bool()> resize_screen;

  // --- What the panel starts (panel/directory_commands.cc).
  // The command runner: run a template line ("$R" etc. already in it). 0 when a command was
  // started; empty: nothing is started.
  std::function<int16_t(const std::string& line)> run_command;
  // The viewer on a file of the current directory (Open on a file without an association).
  std::function<void(const std::string& name)> view_file;
  // The editor on a file (SHIFT+Open without an exec association).
  std::function<void(const std::string& name)> edit_file;

  // --- The tree (ui/dest_path.cc and every other prompt that lets SHIFT pick from the tree).
  // Given a drive letter, the chosen directory as a full path ("B:\" or "B:\WORK\SUB\"), empty
  // when nothing was chosen. Empty slot: the SHIFT form is cancelled (ESC).
  std::function<std::string(char drive)> pick_directory;

  // --- What the dialogs read of the panel (ui/dos_access.cc).
  // Name of the entry under the panel cursor; empty when there is none (also when the slot is).
  std::function<std::string()> current_entry_name;
};

// The record of this process.
Services& services();

// Calls a slot when it is filled: call_service(services().view_file, name); a slot with a result gives
// `fallback` when it is empty: call_service(services().run_command, int16_t{-1}, line).
template <typename R, typename... Args, typename... A>
R call_service(const std::function<R(Args...)>& slot, std::type_identity_t<R> fallback,
               A&&... args) {
  if (!slot) return fallback;
  return slot(std::forward<A>(args)...);
}
template <typename... Args, typename... A>
void call_service(const std::function<void(Args...)>& slot, A&&... args) {
  if (slot) slot(std::forward<A>(args)...);
}

}  // namespace qv
