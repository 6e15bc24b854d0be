/* A sample extension module for QV: copy this directory, change it, and build it with
 *
 *     make               (or: cc -shared -fPIC -O2 -fexec-charset=CP932 -I../../include -o HELLO.QVX hello.c)
 *
 * then put HELLO.QVX beside qv98/qvv (or beside the settings file) and name it in the settings:
 *
 *     @cmds
 *     qvx = HELLO.QVX
 *     @end
 *
 * On qv98 the COPY key (PrintScreen or CTRL+]) opens the module menu, which runs it; on both
 * editions it also gives the free key '?' its command at start.
 *
 * The source is UTF-8; -fexec-charset=CP932 turns its texts into the Shift-JIS the screen shows. */
#include <stdio.h>
#include <string.h>

#include "qvx.h"

const char qvx_title[] = "サンプル: 表示中のファイルの集計";

/* Set by the file manager before initialisation. */
ModuleInterface *qvx_interface;

static uint8_t saved_screen[QVX_SCREEN_SAVE_SIZE];

static void show_totals(ModuleInterface *qi) {
  unsigned files = 0, dirs = 0, marked = 0;
  uint64_t bytes = 0;
  for (unsigned i = 0; i < *qi->p_file_count; ++i) {
    const qvx_file_entry *e = &qi->file_entries[i];
    if (e->attr & 0x10) {
      if (strcmp(e->name, ".") != 0 && strcmp(e->name, "..") != 0) ++dirs;
    } else if (!(e->attr & 0x08)) {
      ++files;
      bytes += e->size;
      if (e->mark) ++marked;
    }
  }

  const int c = (*qi->p_last_col + 1) / 2, m = *qi->p_last_row / 2;
  char line[80];
  qi->save_screen(saved_screen);
  qi->popup_frame(c - 20, m - 3, c + 18, m + 3);
  qi->set_attr(qi->make_attr(QVX_CYAN, 0));
  qi->goto_xy(c - 16, m - 2);
  qi->put_text("ファイルの集計 (マスク ");
  qi->put_text(qi->p_mask);
  qi->put_text(")");
  qi->set_attr(qi->make_attr(QVX_WHITE, 0));
  snprintf(line, sizeof line, "ファイル %5u 個  %s バイト", files, qi->format_thousands(bytes));
  qi->goto_xy(c - 16, m - 1);
  qi->put_text(line);
  snprintf(line, sizeof line, "ディレクトリ %5u 個  マーク %u 個", dirs, marked);
  qi->goto_xy(c - 16, m);
  qi->put_text(line);
  qi->goto_xy(c - 16, m + 2);
  qi->put_text("何かキーを押してください");
  qi->beep();
  qi->read_key(NULL);
  qi->restore_screen(saved_screen);
}

static int16_t totals_command(void) {
  if (qvx_interface) show_totals(qvx_interface);
  return 0;
}

static int32_t run(ModuleInterface *qi) {
  show_totals(qi);
  return 0;
}

qvx_proc qvx_entry(int16_t argument) {
  if (argument == QVX_INIT) {
    /* Give the key '?' a command when it has none. */
    ModuleInterface *qi = qvx_interface;
    if (qi && qi->key_table) {
      for (int i = 0; i < qi->key_table_size; ++i) {
        if (qi->key_table[i].key == '?' && qi->key_table[i].handler == NULL) {
          qi->key_table[i].handler = totals_command;
          break;
        }
      }
    }
    return (qvx_proc)run;
  }
  /* QVX_TERMINATE: give the key back; the file manager ends and nothing else is to be freed. */
  if (qvx_interface && qvx_interface->key_table) {
    for (int i = 0; i < qvx_interface->key_table_size; ++i)
      if (qvx_interface->key_table[i].handler == totals_command) qvx_interface->key_table[i].handler = NULL;
  }
  return NULL;
}
