// The life of the file manager: the start-up in its fixed order (command line, machine state,
// critical-error handler, start directory, settings, file table, network, modules, screen,
// geometry check, panel, first directory), the main loop, and the shut-down that gives everything
// back in reverse order. A failure before the main loop prints its message on standard output
// (in the locale's charset) and ends with exit status 1.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// Messages of the start-up failures, Shift-JIS as the program holds them.
extern const char* const MSG_TOO_MANY_FILES;
extern const char* const MSG_BAD_ROWS;
extern const char* const MSG_BAD_COLUMNS;

class ConsoleHost;

// The steps of subsystems that join later or differ by edition (key handlers, network, power,
// modules, the directory the user ends in) are the start-up slots of services() (base/services.h),
// run at their places; an empty one is skipped. services().ended_in gets the host path of the
// directory the user is left in (the start directory after "Y: 終了" with `exit` = 1, else the
// directory shown last).

// Applies the first command-line argument: a leading digit gives the bottom-row override (its
// decimal value; too large a number stays too large, it never wraps), anything else is the
// directory to start in, read as every typed path is (platform/dos/user_path.h): "D:\DOCS",
// "docs", "../other", "/srv/share", "~/work", host names in any case or Japanese. A directory
// that is not there or cannot be listed leaves the start where it was; the returned text (CP932)
// says why and is shown on the first screen ("" when all went well).
std::string apply_argument(std::string_view arg);

// The whole run on the DOS state as it stands (drives installed, the current drive and directory
// those of the host's working directory). argv[0] is not looked at: the program's own path comes
// from the host. `terminal` is the host screen taken for the run (console/host.h); null in tests
// that install their own console host. Returns the exit status: 0 after a normal end, 1 after a
// start-up failure.
int run_program(int argc, const char* const* argv, ConsoleHost* terminal);

}  // namespace qv
