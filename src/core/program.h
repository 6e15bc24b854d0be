// The life of the file manager: the start-up in its fixed order (command line, machine state,
// critical-error handler, start directory, settings, file table, network, modules, screen,
// geometry check, panel, first directory), the main loop, and the shut-down that gives everything
// back in reverse order. A failure before the main loop prints its message on standard output
// (in the locale's charset) and ends with exit status 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qv {

// Messages of the start-up failures, Shift-JIS as the program holds them.
extern const char* const MSG_TOO_MANY_FILES;
extern const char* const MSG_BAD_ROWS;
extern const char* const MSG_BAD_COLUMNS;

// The host screen the emulated one is shown on. The program entry implements it over the
// terminal; in-process tests run without one.
class ScreenOwner {
 public:
  virtual ~ScreenOwner() = default;
  // Takes the host screen over before the screen starts and sets the emulated geometry from its
  // size. False (with the host's reason, in the locale's charset) when it cannot.
  virtual bool take(std::string& error) = 0;
  // Columns and rows the host shows; a larger emulated screen is refused like a wrong mode.
  virtual int host_cols() const = 0;
  virtual int host_rows() const = 0;
  // Gives the host screen back after the screen shut-down (the last picture is shown first).
  virtual void give_back() = 0;
};

// Steps of subsystems that join later or differ by edition, run at their places; an empty one is
// skipped.
struct ProgramHooks {
  std::function<void()> install_key_handlers;  // PC-98: save the STOP/COPY vectors, install ours
  std::function<void()> restore_key_handlers;  // PC-98: put the saved vectors back
  std::function<void()> network_setup;
  std::function<void()> power_load;     // PC-98 power-management extension
  std::function<void()> power_unload;
  std::function<void()> modules_load;   // extension modules
  std::function<void()> modules_unload;
  // After the shut-down, with the host path of the directory the user is left in (the start
  // directory after "Y: 終了" with `exit` = 1, else the directory shown last).
  std::function<void(const std::string& host_dir)> ended_in;
};
ProgramHooks& program_hooks();

// Applies the first command-line argument: a leading digit gives the bottom-row override (its
// decimal value; too large a number stays too large, it never wraps), anything else is a start
// path: when it begins with a drive ("D:\DOCS") that drive is selected first, then the whole
// argument becomes the current directory, so a path without a drive is taken from the start
// directory. Failures of either step are ignored. An absolute host path ("/home/me/work") that
// is no DOS directory starts in the drive and directory holding it.
void apply_argument(std::string_view arg);

// The whole run on the DOS state as it stands (drives installed, the current drive and directory
// those of the host's working directory). argv[0] is not looked at: the program's own path comes
// from the host. `owner` may be null (tests). Returns the exit status: 0 after a normal end, 1
// after a start-up failure.
int run_program(int argc, const char* const* argv, ScreenOwner* owner);

}  // namespace qv
