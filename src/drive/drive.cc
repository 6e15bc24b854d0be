#include "drive/drive.h"

namespace qv {
// Placeholders until the utilities land.
int16_t remote_drive_test(int) { return -1; }
int16_t removable_drive_test(int) { return 1; }
int16_t drive_ready_test(int) { return 0; }
void select_drive(int, int16_t* drive_count) { *drive_count = 26; }
int16_t disk_free_space(int, DiskFreeSpace*) { return 1; }
uint64_t first_match_size(const char*) { return 0; }
int16_t break_check(int, int) { return 0; }
int16_t rename_volume_label(const char*, const char*) { return 0xFF; }
int16_t rename_directory(const char*, const char*) { return -1; }
void normalize_dir_path(char*) {}
void normalize_dir_path(std::string&) {}
int16_t is_current_directory(const char*) { return -1; }
int16_t is_in_current_directory(const char*) { return -1; }
void remote_access_denied() {}
bool remote_policy_refuses(int16_t, int) { return false; }
}  // namespace qv
