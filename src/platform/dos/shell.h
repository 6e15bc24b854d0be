// The command interpreter: runs DOS command lines on the host in place of COMMAND.COM.
//
// Contract (every outside program the file manager starts comes through here):
//
// Where a line runs. Always in the host directory of the current DOS directory, the one the
// panel shows. When that directory cannot be entered (removed or replaced from outside, no
// search permission) the line is not run: the call fails with DOSERR_PATH_NOT_FOUND (or
// DOSERR_ACCESS_DENIED) and nothing has been started. It never falls back to another directory.
//
// Which program a command word names. A command word with a drive letter, a '\' or a '/'
// ("C:\BIN\LHA", "./prog", "/usr/bin/lha") is a path and runs the program it names. The DOS
// internal commands DEL, ERASE, COPY, TYPE, MD, MKDIR, RD, RMDIR, REN, RENAME, MOVE, DIR and CLS
// run as their host counterparts (rm, cp, cat, mkdir, rmdir, mv, ls -l, clear), their DOS
// switches (/B, /P, /W) left out. Any other bare word is looked up along PATH only (its
// absolute entries; the name as typed, then in lower case, since DOS names have no case): a
// program of the same name in the current directory never runs, and a word that only a
// relative PATH entry ("." or an empty one) would find is refused with DOSERR_FILE_NOT_FOUND.
// A word found nowhere goes to the shell as typed (its built-ins: exit, set ...), so an unknown
// program ends with status 127. The one exception is the program the user chose to run
// (CommandOptions::chosen_program, the entry under the cursor in eXec): a bare first command
// word naming it runs that program of the current directory. The same holds for a batch file:
// a bare "NAME.BAT" runs from the current directory only when it is the chosen program.
//
// The other words. A word that is a DOS path with a drive letter becomes its host path, a word
// naming an entry of the current directory by its DOS name (an alias, or a name in another
// case) becomes the host name, and every word that comes from a file name is quoted, so a file
// name never turns into shell syntax (a host file called "a;touch X" is passed as that name).
// An option word of a program (a word beginning with '-', "dsort -! -n .") is passed as written,
// never taken for the name of a file ("-N" in the directory does not turn "-n" into "-N"),
// except that a DOS path with a drive letter carried as its value ("-oC:\OUT", "-xw=C:\OUT",
// after a '=' or right after a one-letter option) becomes its host path; the
// words after an internal command are file names (its host command gets "--" before them).
// The redirections <, >, >> and the pipe | keep their meaning; ">NUL" writes to /dev/null.
// Wildcards are matched the DOS way against the DOS names and become the host names they
// match. Typed words that name nothing are quoted as well: the line is DOS syntax, not shell
// syntax, so "$(...)", ";" or "&" in it are text. A word that is an existing host path
// ("/tmp\_qvbat.bat", as the batch writer joins the work directory) stays that host path.
//
// Batch files. A line naming a ".BAT" file runs the batch: each of its lines is run the same
// way, in order ("@", ECHO OFF and REM lines do nothing), with no chosen program.
//
// The text of the line is CP932 and is converted to UTF-8 for the host. The line runs through
// /bin/sh (or the program COMSPEC names, when that is a host program). While it runs the
// caller ignores SIGINT and SIGQUIT (as system() does) and the program gets them with their
// default action. Screen hand-over is the caller's business: these calls inherit the terminal
// as it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/errors.h"

namespace qv::dos {

// What the user chose for one command line (the program's own lines and the settings'
// templates leave it empty).
struct CommandOptions {
  // The DOS name of the entry of the current directory the user chose to run, for example the
  // entry under the cursor in eXec ("PROG.EXE"). A bare first command word that names it
  // (without regard to case, aliases included) runs that program of the current directory.
  std::string chosen_program;
};

// The host shell text a DOS command line becomes (for tests and for a log).
DosStatus translate_command_line(std::string_view dos_line, std::string& host_line,
                                 const CommandOptions& options = {});

// COMMAND /C line: runs it and waits. `exit_status` is the status of the program (128 + signal
// for one killed by a signal). DOSERR_FILE_NOT_FOUND when no shell can be started or the
// command word is refused; DOSERR_PATH_NOT_FOUND or DOSERR_ACCESS_DENIED when the current
// directory cannot be entered. On any failure the line has not run.
DosStatus dos_run_command(std::string_view dos_line, int& exit_status,
                          const CommandOptions& options = {});

// True when a bare program name (an archiver: "unzip", "7z") is found along PATH as a command
// word would be.
bool dos_program_on_path(std::string_view name);

// The interactive command interpreter: $SHELL (else /bin/sh) in the host directory of the
// current DOS directory; returns when the user leaves it. Fails as dos_run_command does when
// that directory cannot be entered.
DosStatus dos_run_shell(int& exit_status);

}  // namespace qv::dos
