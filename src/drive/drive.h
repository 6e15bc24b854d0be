// Drive and path utilities shared by the panel and the file commands: which drives exist,
// whether a drive is remote, removable or ready, its free space, whether a path is the current
// directory or lies inside it, the size of the first match of a pattern, renames of volume
// labels and directories, the Ctrl-Break flag, and the policy that keeps chosen operations
// away from network drives.
//
// Drive numbers: `drive` is the index form (A = 0, -1 = the current drive); `drive_number` the
// number form (A = 1, 0 = the current drive). Paths are DOS paths (Shift-JIS).
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/disk.h"

namespace qv {

using DiskFreeSpace = dos::DiskFigures;

// 0 when the drive is remote; -1 when it is local or does not exist.
int16_t remote_drive_test(int drive);

// 0 = removable, 1 = fixed, otherwise the DOS error code (15 for a drive that does not exist).
int16_t removable_drive_test(int drive_number);

// 0 = usable, -1 = unusable. A remote drive is usable; a fixed one when its host directory is
// there (without asking the user); a removable one is probed by reading the attributes of its
// root, which may raise the critical-error box (abort: -1).
int16_t drive_ready_test(int drive);

// Selects the drive and stores the number of logical drives in *drive_count (at most 26).
void select_drive(int drive_number, int16_t* drive_count);

// Free-space figures of the drive; 0 on success, nonzero (the DOS error) on failure. Shows
// "ディスク情報確認中..." on the message line while the host is asked.
int16_t disk_free_space(int drive_number, DiskFreeSpace* out);

// Size of the first entry (all attributes, mask 0x3F) matching the path or pattern; 0 when none
// matches. 64-bit: a host file may pass 4 GB, and the copy engine compares it with free space.
uint64_t first_match_size(const char* path);

// Sub-function 0 gets, 1 sets the Ctrl-Break flag; returns the flag after the call.
int16_t break_check(int subfunction, int value);

// Renames the volume label of the current drive (labels longer than 8 bytes are written with a
// dot after the eighth, DISKLABE.L01 for DISKLABEL01). 0 on success, 0xFF on failure.
int16_t rename_volume_label(const char* old_label, const char* new_label);

// Renames a directory of the current directory. 0 on success, nonzero on failure.
int16_t rename_directory(const char* old_name, const char* new_name);

// Rewrites `path` in place so that a file name can be appended: "B" -> "B:" (then as "B:"),
// "B:" -> "B:.\" when the setting AddRelPath is 1, "" -> "\", anything else gets a '\' unless
// its last byte is '\'. The buffer must have room for 3 more bytes.
void normalize_dir_path(char* path);
void normalize_dir_path(std::string& path);

// 0 when the path (drive letter, ':' and the rest) is the current directory of the current
// drive, -1 otherwise. "A:" and "A:.\" are decided by the drive letter alone. Other spellings are
// compared after folding "." and ".." components, so A:\DOC\.\ and A:\DOC\X\..\ are A:\DOC.
int16_t is_current_directory(const char* path);

// 0 when the path is the current directory or lies below it, -1 otherwise: A:\DOC\OLD\ lies in
// A:\DOC, A:\DOCS\ does not. Only the bare "A:" takes the drive-letter shortcut.
int16_t is_in_current_directory(const char* path);

// Shows the refusal "リモートドライブへのアクセスは禁止されています！" and waits for a key.
void remote_access_denied();

// The remote-drive policy of one operation: when `allowed` (the operation's @network switch)
// is 0 and `drive` (index form) is remote, shows the refusal and returns true: the operation is
// abandoned. Otherwise false.
bool remote_policy_refuses(int16_t allowed, int drive);

}  // namespace qv
