// The command interpreter: runs DOS command lines on the host in place of COMMAND.COM.
//
// Contract (every outside program the file manager starts comes through here):
//
// Where a line runs. Always in the host directory of the current DOS directory, the one the
// panel shows. When that directory cannot be entered (removed or replaced from outside, no
// search permission) the line is not run: the call fails with DOSERR_PATH_NOT_FOUND (or
// DOSERR_ACCESS_DENIED) and nothing has been started. It never falls back to another directory.
//
// What the user types is shell syntax. A line reaches /bin/sh (or the program COMSPEC names,
// when that is a host program) with its operators (; & && || | ( )), quotes, variables,
// command substitutions and redirections (2>&1 too) as written. Only these words are changed,
// and only where they stand unquoted, made of plain characters (no quote, '$' or backquote):
// - a word with a drive letter ("D:\OUT", "C:FOO.TXT", "C:\TMP\*.TXT") becomes its host
//   path; a drive letter that names no drive refuses the line (DOSERR_INVALID_DRIVE);
// - a relative DOS path with '\' whose directory exists ("SRC\S1.TXT", "..\OUT\") becomes
//   the relative host path ("SRC/S1.TXT"), the line running where the panel is;
// - a word naming an entry of the current directory by its DOS name (an alias, another letter
//   case) becomes the host name;
// - ">NUL" writes to /dev/null, ">CON" to the terminal;
// - a DOS wildcard in a word with a drive letter or a '\' (and in the words of the DOS
//   commands below) is matched the DOS way against the DOS names; a bare "*.txt" is the
//   shell's;
// - an option's value that is a DOS path with a drive letter ("-oC:\OUT", "-xw=C:\OUT")
//   becomes its host path; otherwise an option is never taken for a file's name;
// - the DOS commands DEL, ERASE, COPY, TYPE, MD, MKDIR, RD, RMDIR, REN, RENAME, MOVE, DIR and
//   CLS in a command position run as their host counterparts (rm, cp, cat, mkdir, rmdir, mv,
//   ls -l, clear, with "--" before the names), their DOS switches (/B, /P, /W) left out.
// Every translated word goes to the shell quoted.
//
// What the program inserts is data. A value marked with dos_data (a name under the cursor, the
// marked names, the current directory, a variable's value, an archive's or a destination's
// name, a generated file's path) is one word of text wherever it stands, quoted for the shell
// (also inside the user's own quotes or a command substitution): a file called "a;touch X"
// runs nothing. It is translated like a plain word (a DOS path becomes a host path), never
// globbed, and a file name that would begin with '-' is given as "./-name".
//
// Which program a command word names. A command word with a drive letter, a '\' or a '/'
// ("C:\BIN\LHA", "./prog", "/usr/bin/lha") is a path and runs the program it names. Any other
// bare word is looked up along PATH only (its absolute entries; the name as typed, then in
// lower case, since DOS names have no case): a program of the same name in the current
// directory never runs, and a word that only a relative PATH entry ("." or an empty one) would
// find is refused with DOSERR_FILE_NOT_FOUND. A word found nowhere goes to the shell as written
// (its built-ins: exit, set ...), so an unknown program ends with status 127. The one exception
// is the program the user chose to run (CommandOptions::chosen_program, the entry under the
// cursor in eXec): a bare first command word naming it runs that program of the current
// directory. The same holds for a batch file: a bare "NAME.BAT" runs from the current directory
// only when it is the chosen program.
//
// Batch files. A line that is only the name of a ".BAT" file runs the batch: each of its lines
// is run the same way, in order ("@", ECHO OFF and REM lines do nothing), with no chosen program.
//
// The text of the line is CP932 and is converted to UTF-8 for the host. While it runs the
// caller ignores SIGINT and SIGQUIT (as system() does) and the program gets them with their
// default action. Screen hand-over is the caller's business: these calls inherit the terminal
// as it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/errors.h"

namespace qv::dos {

// The bytes that mark an inserted value inside a line (control bytes no name or typed text
// holds): DATA_NAME or DATA_TEXT opens it, DATA_END closes it.
constexpr char DATA_NAME = '\x1c';  // a file name: never given as an option
constexpr char DATA_TEXT = '\x1d';  // any other value
constexpr char DATA_END = '\x1e';

// `value` (CP932) marked as data for a line; control bytes in it are left out, so it can
// neither end its own mark nor a line.
std::string dos_data(std::string_view value, bool file_name);

// A line with inserted values as the user would type them, for editing before it runs: a value
// made of plain characters as it is (a file name beginning with '-' as ".\-name"), any other
// single-quoted in its host form.
std::string dos_editable_line(std::string_view line);

// The bytes of a line without the marks (the length its limits count).
size_t dos_shown_size(std::string_view line);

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
