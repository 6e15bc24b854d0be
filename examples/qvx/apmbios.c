/* APMBIOS.QVX for Linux: the power-management module of qv98, reporting the batteries and the
 * AC adapter from /sys/class/power_supply (or the directory QVX_POWER_SUPPLY_DIR names).
 *
 *   make APMBIOS.QVX, then put it beside qv98 (or beside the settings file).
 *
 * Function 0 reports power management when the directory lists a battery or a mains supply;
 * function 12 gives the battery state (see qvx.h). Standby (7), power off (10) and power off
 * with resume (11) first ask the user, then run QVX_POWER_STANDBY_COMMAND, QVX_POWER_OFF_COMMAND
 * or QVX_POWER_HIBERNATE_COMMAND ("systemctl suspend", "systemctl poweroff", "systemctl
 * hibernate" when unset). CPU speed, backlight, hard disk and RS-232C have no counterpart here:
 * those functions do nothing and say so (QVX_POWER_UNSUPPORTED).
 *
 * The source is UTF-8; -fexec-charset=CP932 turns its texts into Shift-JIS. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qvx.h"

const char qvx_title[] = "APM BIOS (Linux power_supply)";

ModuleInterface *qvx_interface;

static const char *supply_dir(void) {
  const char *dir = getenv("QVX_POWER_SUPPLY_DIR");
  return dir && *dir ? dir : "/sys/class/power_supply";
}

/* The first line of DIR/NAME/FIELD, without its newline; "" when it cannot be read. */
static void read_field(const char *name, const char *field, char *out, size_t size) {
  char path[1024];
  out[0] = 0;
  snprintf(path, sizeof path, "%s/%s/%s", supply_dir(), name, field);
  FILE *f = fopen(path, "r");
  if (!f) return;
  if (fgets(out, (int)size, f) == NULL) out[0] = 0;
  fclose(f);
  out[strcspn(out, "\r\n")] = 0;
}

struct supplies {
  char batteries[2][256];
  int battery_count;
  int mains_count;
  int mains_online;
};

static int by_name(const void *a, const void *b) { return strcmp((const char *)a, (const char *)b); }

static void scan(struct supplies *s) {
  char names[16][256];
  int count = 0;
  memset(s, 0, sizeof *s);
  DIR *d = opendir(supply_dir());
  if (!d) return;
  struct dirent *e;
  while ((e = readdir(d)) != NULL && count < 16) {
    if (e->d_name[0] == '.' || strlen(e->d_name) >= sizeof names[0]) continue;
    strcpy(names[count++], e->d_name);
  }
  closedir(d);
  qsort(names, (size_t)count, sizeof names[0], by_name);
  for (int i = 0; i < count; ++i) {
    char type[64], value[64];
    read_field(names[i], "type", type, sizeof type);
    if (strcmp(type, "Battery") == 0) {
      /* A peripheral's battery (a mouse) is not the machine's. */
      read_field(names[i], "scope", value, sizeof value);
      if (strcmp(value, "Device") == 0) continue;
      if (s->battery_count < 2) memcpy(s->batteries[s->battery_count++], names[i], sizeof names[i]);
    } else if (strcmp(type, "Mains") == 0 || strncmp(type, "USB", 3) == 0) {
      ++s->mains_count;
      read_field(names[i], "online", value, sizeof value);
      if (atoi(value) == 1) s->mains_online = 1;
    }
  }
}

/* One battery's status in the module's layout (qvx.h). */
static unsigned battery_status(const char *name, int *charging) {
  char value[64];
  read_field(name, "present", value, sizeof value);
  if (value[0] && atoi(value) == 0) return QVX_BATTERY_ABSENT;
  read_field(name, "health", value, sizeof value);
  if (value[0] && strcmp(value, "Good") != 0 && strcmp(value, "Unknown") != 0) return QVX_BATTERY_FAULT;
  read_field(name, "status", value, sizeof value);
  if (strcmp(value, "Charging") == 0) *charging = 1;
  if (strcmp(value, "Full") == 0) return QVX_BATTERY_FULL;
  char capacity[32];
  read_field(name, "capacity", capacity, sizeof capacity);
  if (capacity[0] == 0) return QVX_BATTERY_UNKNOWN;
  int percent = atoi(capacity);
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int cells = (percent * 8 + 50) / 100;
  return cells >= 8 ? QVX_BATTERY_FULL : (unsigned)cells;
}

static int32_t battery(void) {
  struct supplies s;
  int charging = 0;
  scan(&s);
  uint32_t result = 0;
  for (int i = 0; i < 2; ++i) {
    unsigned status = i < s.battery_count ? battery_status(s.batteries[i], &charging) : QVX_BATTERY_ABSENT;
    result |= (uint32_t)status << (8 * i);
  }
  /* Without a mains supply in the list, a charging battery tells that the adapter is in. */
  if (s.mains_online || (s.mains_count == 0 && charging)) result |= QVX_POWER_ON_AC;
  return (int32_t)result;
}

/* Runs a command line of the user's through the shell, the screen left alone. */
static int run_quietly(const char *command) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execl("/bin/sh", "sh", "-c", command, (char *)NULL);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Suspending or switching off happens only after the user said yes. */
static int32_t after_asking(const char *question, const char *variable, const char *fallback) {
  ModuleInterface *qi = qvx_interface;
  if (!qi || !qi->yes_no_box) return QVX_POWER_UNSUPPORTED;
  if (qi->yes_no_box(question) != 0) return 0;
  const char *command = getenv(variable);
  if (!command || !*command) command = fallback;
  if (run_quietly(command) != 0) {
    qi->message_box("電源制御のコマンドが失敗しました", command);
    return QVX_POWER_UNSUPPORTED;
  }
  return 0;
}

static int32_t run(int16_t function) {
  struct supplies s;
  switch (function) {
    case QVX_POWER_CHECK:
      scan(&s);
      return s.battery_count > 0 || s.mains_count > 0 ? QVX_POWER_PRESENT : 0;
    case QVX_POWER_MENU:
      if (qvx_interface && qvx_interface->message_box)
        qvx_interface->message_box("電源管理モジュール (Linux)", supply_dir());
      return 0;
    case QVX_POWER_STANDBY:
      return after_asking("スタンバイ (サスペンド) します", "QVX_POWER_STANDBY_COMMAND", "systemctl suspend");
    case QVX_POWER_OFF:
      return after_asking("電源を切ります", "QVX_POWER_OFF_COMMAND", "systemctl poweroff");
    case QVX_POWER_OFF_RESUME:
      return after_asking("ハイバネートして電源を切ります", "QVX_POWER_HIBERNATE_COMMAND",
                          "systemctl hibernate");
    case QVX_POWER_BATTERY:
      return battery();
    default:
      return QVX_POWER_UNSUPPORTED;
  }
}

qvx_proc qvx_entry(int16_t argument) {
  if (argument == QVX_INIT) return (qvx_proc)run;
  return NULL;
}
