// The command interpreter: runs DOS command lines on the host in place of COMMAND.COM.
//
// A line runs through /bin/sh (or the program COMSPEC names, when that is a host program) in
// the host directory of the current DOS directory. Before that its words are translated: a word
// that is a DOS path with a drive letter becomes its host path, a word naming an entry of the
// current directory by its DOS name (an alias, or a name in another case) becomes the host
// name, and every word that comes from a file name is quoted, so a file name never turns into
// shell syntax (a host file called "a;touch X" is passed as that name). The redirections <, >,
// >> and the pipe | keep their meaning; ">NUL" writes to /dev/null. Wildcards are matched the
// DOS way against the DOS names and become the host names they match. Typed words that name
// nothing are quoted as well: the line is DOS syntax, not shell syntax, so "$(...)", ";" or "&"
// in it are text. The DOS internal commands DEL, ERASE, COPY, TYPE, MD, MKDIR, RD, RMDIR, REN,
// RENAME, MOVE, DIR and CLS run as their host counterparts (rm, cp, cat, mkdir, rmdir, mv,
// ls -l, clear), their DOS switches (/B, /P, /W) left out; any other command word is a
// program of the current directory or one found along PATH. A word that is an existing host path ("/tmp\_qvbat.bat", as the batch writer
// joins the work directory) stays that host path. A line naming a ".BAT" file runs the batch:
// each of its lines is run the same way, in order ("@", ECHO OFF and REM lines do nothing).
// The text of the line is CP932 and is converted to UTF-8 for the host.
//
// Screen hand-over is the caller's business: these calls inherit the terminal as it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/errors.h"

namespace qv::dos {

// The host shell text a DOS command line becomes (for tests and for a log).
DosStatus translate_command_line(std::string_view dos_line, std::string& host_line);

// COMMAND /C line: runs it and waits. `exit_status` is the status of the program (128 + signal
// for one killed by a signal). DOSERR_FILE_NOT_FOUND when no shell can be started.
DosStatus dos_run_command(std::string_view dos_line, int& exit_status);

// The interactive command interpreter: $SHELL (else /bin/sh) in the host directory of the
// current DOS directory; returns when the user leaves it.
DosStatus dos_run_shell(int& exit_status);

}  // namespace qv::dos
