/* Modules of the loader tests, one source built several ways:
 *   QVX_ID       the module's name in the log
 *   QVX_KEYS     its run gives the free key 'B' a command
 *   QVX_PROBE    its run calls back through every field of the interface
 *   QVX_SWITCHES its run writes a new value through every settings pointer of the interface
 *   QVX_NO_ENTRY it exports no entry
 *   QVX_NO_RUN   its initialisation returns no run entry
 *   QVX_POWER    a power module: its run takes a function number, reports power management
 *                and the battery result QVX_TEST_BATTERY (a number) 
 * Every call is appended to the file that QVX_TEST_LOG names, one line each. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qvx.h"

#ifndef QVX_ID
#define QVX_ID "module"
#endif

#if !defined(QVX_NO_ENTRY)
static void logf_(const char *format, ...) {
  const char *path = getenv("QVX_TEST_LOG");
  if (!path) return;
  FILE *f = fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  fprintf(f, "%s ", QVX_ID);
  vfprintf(f, format, ap);
  fputc('\n', f);
  va_end(ap);
  fclose(f);
}
#endif

#ifdef QVX_TITLE
const char qvx_title[] = QVX_TITLE;
#else
const char qvx_title[] = "Test module " QVX_ID;
#endif

#ifdef QVX_KEYS
static ModuleInterface *saved;
static int16_t key_b(void) {
  logf_("key B");
  saved->show_message("module key B");
  return 0;
}
#endif

#ifdef QVX_POWER
static int32_t run(int16_t function) {
  logf_("fn %d", function);
  if (function == QVX_POWER_CHECK) return QVX_POWER_PRESENT;
  if (function == QVX_POWER_BATTERY) {
    const char *battery = getenv("QVX_TEST_BATTERY");
    return battery ? (int32_t)strtol(battery, NULL, 0) : 0;
  }
  if (function == QVX_POWER_RS232C_OFF) return QVX_POWER_UNSUPPORTED;
  return 0;
}
#elif !defined(QVX_NO_ENTRY) && !defined(QVX_NO_RUN)
static int32_t run(ModuleInterface *qi) {
  logf_("run");
#ifdef QVX_KEYS
  saved = qi;
  for (int i = 0; i < qi->key_table_size; ++i) {
    if (qi->key_table[i].key == 'B' && qi->key_table[i].handler == NULL) {
      qi->key_table[i].handler = key_b;
      qi->key_table[i].redraw = 0;
      logf_("claimed %d", i);
      break;
    }
  }
#endif
#ifdef QVX_SWITCHES
  *qi->p_sleep = 7;
  *qi->p_sleepmode = 2;
  *qi->p_apmcancel = 1;
  *qi->p_directpop = 1;
  *qi->p_pgscroll = 1;
  *qi->p_scmkeep = 0;
  *qi->p_exit = 0;
  *qi->p_wpttlext = 1;
  *qi->p_wptitle = 0;
  *qi->p_sort = 1;
  *qi->p_module_count = 0;
#endif
#ifdef QVX_PROBE
  int16_t col = -1, row = -1;
  uint16_t shift = 0xFFFF;
  static uint8_t area[QVX_SCREEN_SAVE_SIZE];
  char buf[81];

  logf_("key_table %04X %d %s", qi->key_table[0].key, qi->key_table_size,
        qi->key_table[0].handler ? "handler" : "none");
  logf_("settings %d %d %d %d %d %d %d %d %d %d", *qi->p_sleep, *qi->p_sleepmode, *qi->p_apmcancel,
        *qi->p_directpop, *qi->p_pgscroll, *qi->p_scmkeep, *qi->p_exit, *qi->p_wpttlext,
        *qi->p_wptitle, *qi->p_sort);
  logf_("modules %d", *qi->p_module_count);
  *qi->p_module_word = 77;
  *qi->p_panel_word = 88;
  logf_("panel %u %d %d %d %d %d", *qi->p_file_count, *qi->p_form, *qi->p_cursor, *qi->p_page,
        *qi->p_page_count, *qi->p_shown_page);
  logf_("entry0 %s %04X", qi->file_entries[0].name, qi->file_entries[0].attr);
  logf_("mask %s", qi->p_mask);
  logf_("flags %u %u", *qi->p_stop_requested, *qi->p_copy_requested);
  logf_("screen %d %d", *qi->p_last_col, *qi->p_last_row);
  logf_("run_entry %s %s", qi->module_run_entry(0) ? "set" : "null",
        qi->module_run_entry(9) ? "set" : "null");

  qi->save_screen(area);
  qi->cursor_on();
  qi->cursor_off();
  const uint16_t red = qi->make_attr(QVX_RED, 0);
  logf_("attrs %d %d", qi->add_modifiers(red, QVX_REVERSE) == qi->make_attr(QVX_RED, QVX_REVERSE),
        red != qi->make_attr(QVX_WHITE, 0));
  qi->set_attr(red);
  logf_("get_attr %d", qi->get_attr() == red);
  qi->goto_xy(2, 3);
  qi->put_text("PROBE");
  qi->put_byte('!');
  qi->get_xy(&col, &row);
  logf_("xy %d %d", col, row);
  qi->set_attr(qi->make_attr(QVX_WHITE, 0));
  qi->fill_rect(10, 5, 13, 7, '#', qi->make_attr(QVX_GREEN, 0));
  qi->scroll_region_up(10, 5, 13, 7, '-', qi->make_attr(QVX_WHITE, 0));   /* row 7 becomes ---- */
  qi->scroll_region_down(10, 5, 13, 6, '+', qi->make_attr(QVX_WHITE, 0)); /* row 5 becomes ++++ */
  qi->show_message("probe message");
  logf_("thousands %s", qi->format_thousands(1234567));
  qi->beep();
  logf_("waiting %d", qi->key_waiting(&shift));
  logf_("read_key %04X", qi->read_key(&shift));  /* the test looks at the screen here */
  qi->show_message(NULL);
  qi->blank_list_area();
  qi->popup_frame(20, 8, 50, 12);
  logf_("read_key %04X", qi->read_key(NULL));    /* and here at the frame */
  qi->restore_screen(area);

  strcpy(buf, "x");
  logf_("line_input %04X %s", qi->line_input(0, 0, 5, 10, 10, buf), buf);
  {
    qvx_menu_item items[2] = {{30, 10, "A: one"}, {30, 11, "B: two"}};
    int index = 0;
    uint16_t answer = qi->choice_menu(items, 2, &index);
    logf_("choice_menu %04X %d", answer, index);
  }
  strcpy(buf, "box");
  logf_("input_box %04X %s", qi->input_box("title", "subtitle", 20, buf), buf);
  {
    static qvx_input_history history = {0, 20, 70, {{0}}};
    strcpy(buf, "remembered");
    uint16_t answer = qi->history_input_box("title", "subtitle", 20, buf, &history, 0);
    logf_("history_input_box %04X %d %s", answer, history.count, history.slots[0]);
  }
  logf_("yes_no_box %d", qi->yes_no_box("question"));
  logf_("message_box %d", qi->message_box("line one", "line two"));
  logf_("drive_prompt %d", qi->drive_prompt("which drive"));
  logf_("run_program %d", qi->run_program(1, "exit 3"));
  logf_("expand_and_run %d", qi->expand_and_run(0, "$R$Kexit 4"));
#endif
  (void)qi;
  return 0x12345678;
}
#endif

#ifndef QVX_NO_ENTRY
qvx_proc qvx_entry(int16_t argument) {
  if (argument == QVX_INIT) {
    logf_("init");
#ifdef QVX_NO_RUN
    return NULL;
#else
    return (qvx_proc)run;
#endif
  }
  logf_("term %d", argument);
  return NULL;
}
#endif
