// Network redirections the way DOS lists, makes and cancels them (int 21h AX=5F02h, 5F03h,
// 5F04h; the presence checks of int 2Fh).
//
// On the host a redirection is a drive letter over a network file system: every mapped drive
// that is remote (marked in QVDRIVES, or on NFS, SMB, sshfs ...) is listed with its network
// path, taken from the mount's source ("//server/share" is shown as "\\server\share"). Making
// a redirection maps a free drive letter onto a network share that the host has mounted
// (named "\\server\share", "//server/share" or as the mount's source), or onto a host
// directory given by its absolute path; it mounts nothing itself. The password is accepted
// for the call's shape and is neither used, kept nor logged. Cancelling removes the letter.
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

// int 21h AX=5F03h. Errors: DOSERR_INVALID_FUNCTION (1) for a malformed device name,
// DOSERR_NOT_SUPPORTED for printers, 85 when the letter is already in use, 53 when the network
// name is not a mounted share or an existing host directory.
DosStatus dos_redirect_device(uint8_t type, std::string_view local, std::string_view network,
                              std::string_view password);

// int 21h AX=5F04h. DOSERR_INVALID_FUNCTION (1) when the device is not redirected. Cancelling
// the current drive moves the current drive to the lowest drive left.
DosStatus dos_cancel_redirection(std::string_view local);

constexpr DosStatus DOSERR_BAD_NET_NAME = 53;     // 35h
constexpr DosStatus DOSERR_ALREADY_ASSIGNED = 85; // 55h

}  // namespace qv::dos
