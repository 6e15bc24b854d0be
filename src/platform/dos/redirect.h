// Network redirections the way DOS lists, makes and cancels them (int 21h AX=5F02h, 5F03h,
// 5F04h; the presence checks of int 2Fh).
//
// On the host a redirection is a drive letter over a network file system: every mapped drive
// that is remote (marked in QVDRIVES, connected here, or whose root lies on NFS, SMB, sshfs ...
// by the mount table) is listed with its network path ("//server/share" shown as
// "\\server\share"). Making a redirection maps a free drive letter onto
//   - a host directory given by its absolute path ("/srv/share", "~/share"),
//   - a share the host has mounted already, named "\\server\share", "//server/share" or as the
//     mount's source ("server:/export"),
//   - "\\server\share" mounted for the user through GVfs (`gio mount`), when gio is installed,
//   - "user@host:path" mounted through sshfs into a directory of the user's runtime directory,
//     when sshfs is installed;
// nothing else is mounted, and a missing program is named (dos_redirect_missing_program).
// The password goes to the mounting program on its standard input only: it is never put on a
// command line or into an environment, never kept and never written anywhere.
//
// Connections outlive the run, as a machine's redirections do: they are kept in
// $XDG_STATE_HOME/qv/connections (~/.local/state/qv/connections), without any password, and
// the start-up maps them again while what they name is still there. Cancelling removes the
// letter and unmounts what was mounted here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"

namespace qv::dos {

// int 2Fh AX=1100h: a network redirector is there (always: the host reaches networks through
// its own file systems). int 2Fh AX=7A00h: NetWare's IPX is never there.
bool dos_redirector_present();
bool dos_netware_present();

// int 21h AX=5F02h: entry `index` (0 up) of the redirection list: local device ("E:") and
// network path (CP932). DOSERR_NO_MORE_FILES after the last entry.
DosStatus dos_get_redirection(int index, std::string& local, std::string& network);

constexpr uint8_t REDIRECT_PRINTER = 3;
constexpr uint8_t REDIRECT_DISK = 4;

constexpr DosStatus DOSERR_BAD_NETPATH = 53;      // 35h: the network name is not found
constexpr DosStatus DOSERR_BAD_NET_NAME = 53;
constexpr DosStatus DOSERR_UNEXP_NET_ERR = 59;    // 3Bh
constexpr DosStatus DOSERR_NET_ACCESS_DENIED = 65;  // 41h
constexpr DosStatus DOSERR_ALREADY_ASSIGNED = 85; // 55h
constexpr DosStatus DOSERR_INVALID_PASSWORD = 86; // 56h

// int 21h AX=5F03h. Errors: DOSERR_INVALID_FUNCTION (1) for a malformed device name,
// DOSERR_NOT_SUPPORTED for printers and for a network name whose mounting program is missing
// (see dos_redirect_missing_program), 85 when the letter is already in use, 53 when the
// network name is neither an existing host directory, a mounted share nor a form that can be
// mounted, 86 when the server refused the password, 59 when the mount failed otherwise.
DosStatus dos_redirect_device(uint8_t type, std::string_view local, std::string_view network,
                              std::string_view password);

// The program whose absence made the last dos_redirect_device fail ("gio", "sshfs"); empty
// when none was missing.
const std::string& dos_redirect_missing_program();

// int 21h AX=5F04h. DOSERR_INVALID_FUNCTION (1) when the device is not redirected; 59 when
// what was mounted for it cannot be unmounted (it is busy): the letter stays. Cancelling the
// current drive moves the current drive to the lowest drive left.
DosStatus dos_cancel_redirection(std::string_view local);

// The file the connections are kept in; empty when neither XDG_STATE_HOME nor HOME is set.
std::string dos_connections_file();

// Maps the kept connections again (the start-up): each one whose letter is free and whose
// directory or mount is still there; the others are dropped from the file.
void dos_restore_connections();

// Tests: the programs that mount and unmount are looked for in this directory instead of PATH
// (empty: PATH again).
void use_mount_programs_from(std::string dir);

}  // namespace qv::dos
