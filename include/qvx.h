/* qvx.h: the interface between the QV file manager (qvv, qv98) and its extension modules.
 *
 * An extension module is an ELF shared object (named NAME.QVX by convention) that the file manager
 * loads at start when the settings name it (@cmds: qvx = NAME.QVX ...). It is looked for in the
 * directory of the file manager's program file, then in the directory of the settings file; never
 * in the current directory. A file of 65280 bytes or more is not loaded. Build one with
 *
 *     cc -shared -fPIC -O2 -fexec-charset=CP932 -I<qv>/include -o HELLO.QVX hello.c
 *
 * (see examples/qvx/ for a module to start from). A module exports:
 *
 *   qvx_entry   called once with QVX_INIT right after loading; returns the run entry (or NULL
 *               for a module that only wants to be loaded), and once with QVX_TERMINATE at the
 *               end of the program, last-loaded module first.
 *   qvx_title   its title in the module menu (Shift-JIS, at most 32 bytes are shown).
 *   qvx_interface (optional) a `ModuleInterface *` variable; the loader sets it before
 *               QVX_INIT, so a module can use the interface from its initialisation on (the
 *               record's contents are complete once the start-up has loaded every module).
 *
 * The run entry of an ordinary module is called with the address of the file manager's
 * `ModuleInterface` when the user picks the module in the menu (the COPY key of qv98); the
 * result is not used. The power-management module (APMBIOS.QVX, qv98 only) has a run entry
 * that takes a function number instead (QVX_POWER_*).
 *
 * Texts are Shift-JIS bytes, NUL-terminated. Everything is called on the file manager's one
 * thread; a module must not keep a pointer to a text it was given beyond the call. */
#ifndef QVX_H
#define QVX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QVX_INIT ((int16_t)0)
#define QVX_TERMINATE ((int16_t)-1)

struct ModuleInterface;

/* Any entry point; cast to the run entry's real type before a call. */
typedef void (*qvx_proc)(void);
typedef int32_t (*qvx_run_fn)(struct ModuleInterface *qi);
typedef int32_t (*qvx_power_fn)(int16_t function);

/* The names the loader looks for. */
#define QVX_ENTRY_SYMBOL "qvx_entry"
#define QVX_TITLE_SYMBOL "qvx_title"
#define QVX_INTERFACE_SYMBOL "qvx_interface"

/* A command of the key table: an argument-less function; the result is ignored. */
typedef int16_t (*qvx_command_fn)(void);

/* One entry of the key table (117 entries). The main loop upper-cases a key (a..z), takes the
 * first entry with that key and a handler, runs it, and redraws the disk totals after it when
 * `redraw` is 1. A module may set the handler of an entry that has none. */
typedef struct qvx_command_entry {
  uint16_t key;
  qvx_command_fn handler;
  uint16_t redraw;
} qvx_command_entry;

/* One entry of the shown directory. */
typedef struct qvx_file_entry {
  uint16_t mark;    /* 1 marked */
  char name[14];    /* DOS 8.3 name */
  uint16_t attr;    /* 0x01 read-only, 0x02 hidden, 0x04 system, 0x08 label, 0x10 dir, 0x20 archive */
  uint16_t date;    /* (year - 1980) << 9 | month << 5 | day */
  uint16_t time;    /* hour << 11 | minute << 5 | seconds / 2 */
  uint64_t size;
} qvx_file_entry;

/* One item of choice_menu: the label at (column, row); its first byte is its hot key. */
typedef struct qvx_menu_item {
  int16_t column;
  int16_t row;
  const char *label;
} qvx_menu_item;

/* The history of history_input_box: count entries of at most entry_size - 1 bytes. */
typedef struct qvx_input_history {
  int16_t count;
  uint16_t capacity;   /* at most 20 */
  uint16_t entry_size; /* at most 70 */
  char slots[20][70];
} qvx_input_history;

/* Key codes and shift bits of read_key / key_waiting. */
#define QVX_KEY_RET 0x000D
#define QVX_KEY_ESC 0x001B
#define QVX_KEY_FN 0x1000       /* + n: F(n+1) */
#define QVX_KEY_SHIFT_FN 0x1100
#define QVX_KEY_CTRL_FN 0x1200
#define QVX_KEY_INS 0x2000
#define QVX_KEY_DEL 0x2001
#define QVX_KEY_ROLLUP 0x2002
#define QVX_KEY_ROLLDOWN 0x2003
#define QVX_KEY_CLR 0x2004
#define QVX_KEY_HOME 0x2005
#define QVX_KEY_HELP 0x2006
#define QVX_KEY_UP 0x2008
#define QVX_KEY_DOWN 0x2009
#define QVX_KEY_LEFT 0x200A
#define QVX_KEY_RIGHT 0x200B
#define QVX_SHIFT 0x01
#define QVX_CTRL 0x02
#define QVX_CAPS 0x04
#define QVX_GRPH 0x08
#define QVX_KANA 0x10

/* Colour indexes of make_attr and modifier bits. */
#define QVX_BLACK 0
#define QVX_BLUE 1
#define QVX_RED 2
#define QVX_MAGENTA 3
#define QVX_GREEN 4
#define QVX_CYAN 5
#define QVX_YELLOW 6
#define QVX_WHITE 7
#define QVX_REVERSE 1
#define QVX_BLINK 2
#define QVX_UNDERLINE 4
#define QVX_BRIGHT 8

/* A save area of save_screen / restore_screen must have at least this many bytes. */
#define QVX_SCREEN_SAVE_SIZE 12800

/* The record the file manager gives every module. Filled once at start-up; the values it points
 * to change as the program runs (file_entries is the array of the start). The settings pointers
 * (p_sleep .. p_exit, p_wpttlext, p_wptitle, p_sort) lead to the values the program works with:
 * a module that writes one changes what the program does from then on. */
typedef struct ModuleInterface {
  qvx_command_entry *key_table;
  int16_t key_table_size;
  int16_t *p_sleep;
  int16_t *p_sleepmode;
  int16_t *p_apmcancel;
  int16_t *p_directpop;
  int16_t *p_pgscroll;
  int16_t *p_scmkeep;
  int16_t *p_exit;
  int16_t *p_module_count;
  int16_t *p_module_word;     /* a word for the modules; the file manager never touches it */
  uint16_t *p_file_count;
  int16_t *p_form;            /* display form 0..3 (forms 1, 2, 3, 5) */
  int16_t *p_cursor;          /* index within the page */
  int16_t *p_panel_word;      /* a word for the modules; the file manager never touches it */
  int16_t *p_page;
  int16_t *p_page_count;
  int16_t *p_shown_page;      /* -1 makes the next refresh redraw the list */
  int16_t *p_wpttlext;
  int16_t *p_wptitle;
  int16_t *p_sort;
  qvx_file_entry *file_entries;
  char *p_mask;               /* the file mask, 15 bytes */
  volatile uint16_t *p_stop_requested;
  volatile uint16_t *p_copy_requested;

  int16_t (*key_waiting)(uint16_t *shift);
  uint16_t (*read_key)(uint16_t *shift);
  void (*cursor_on)(void);
  void (*cursor_off)(void);
  void (*save_screen)(uint8_t *area);
  void (*restore_screen)(const uint8_t *area);
  uint16_t (*make_attr)(int16_t colour, int16_t modifiers);
  uint16_t (*add_modifiers)(uint16_t attr, int16_t modifiers);
  void (*fill_rect)(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch,
                    uint16_t attr);
  void (*scroll_region_up)(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch,
                           uint16_t attr);
  void (*scroll_region_down)(int16_t col1, int16_t row1, int16_t col2, int16_t row2, uint16_t ch,
                             uint16_t attr);
  void (*set_attr)(uint16_t attr);
  uint16_t (*get_attr)(void);
  void (*goto_xy)(int16_t col, int16_t row);
  void (*get_xy)(int16_t *col, int16_t *row);
  void (*put_byte)(uint8_t b);
  void (*put_text)(const char *text);
  void (*beep)(void);
  void (*show_message)(const char *text);  /* NULL clears the message line */
  void (*popup_frame)(int16_t col1, int16_t row1, int16_t col2, int16_t row2);
  const char *(*format_thousands)(uint64_t value);  /* valid until the next call */
  void (*blank_list_area)(void);
  qvx_proc (*module_run_entry)(int16_t index);      /* NULL for an empty slot */
  uint16_t (*line_input)(int allow_updown, int cursor_at_start, int column, int row, int width,
                         char *text);
  uint16_t (*choice_menu)(const qvx_menu_item *items, int count, int *index);
  uint16_t (*input_box)(const char *title, const char *subtitle, int width, char *text);
  uint16_t (*history_input_box)(const char *title, const char *subtitle, int width, char *text,
                                qvx_input_history *history, int cursor_at_start);
  int16_t (*yes_no_box)(const char *message);  /* 0 yes, 1 no */
  int16_t (*message_box)(const char *line1, const char *line2);
  int16_t (*drive_prompt)(const char *message); /* 1 = A:, 0 cancelled */
  int16_t (*run_program)(int16_t no_wait, const char *command_line);
  int16_t (*expand_and_run)(int16_t mode, const char *command_template);
  int16_t *p_last_col;
  int16_t *p_last_row;
} ModuleInterface;

/* Function numbers of the power-management module's run entry (qv98). */
#define QVX_POWER_CHECK 0          /* returns QVX_POWER_PRESENT when the machine is managed */
#define QVX_POWER_MENU 1
#define QVX_POWER_CPU_LOW 2
#define QVX_POWER_CPU_HIGH 3
#define QVX_POWER_BACKLIGHT_ON 4
#define QVX_POWER_BACKLIGHT_OFF 5
#define QVX_POWER_DISK_OFF 6
#define QVX_POWER_STANDBY 7
#define QVX_POWER_RS232C_ON 8
#define QVX_POWER_RS232C_OFF 9
#define QVX_POWER_OFF 10
#define QVX_POWER_OFF_RESUME 11
#define QVX_POWER_BATTERY 12
#define QVX_POWER_PRESENT 0x0000504DL
/* A function the module does not carry out returns this; the file manager then reports nothing. */
#define QVX_POWER_UNSUPPORTED (-1L)

/* The battery result: bits 0-7 battery 1, bits 8-15 battery 2, bit 16 set when running on the
 * AC adapter. A battery's status is a charge level 0..7, 23 when full, 16 when no battery is
 * there, 18 while it takes its first charge, 20 for a fault, or has bit 3 (0x08) set when its
 * state is not known. */
#define QVX_BATTERY_LEVEL(n) ((n) & 7)
#define QVX_BATTERY_UNKNOWN 0x08
#define QVX_BATTERY_ABSENT 16
#define QVX_BATTERY_FULL 23
#define QVX_BATTERY_FIRST_CHARGE 18
#define QVX_BATTERY_FAULT 20
#define QVX_POWER_ON_AC 0x10000L

#ifdef __cplusplus
}
#endif

#endif /* QVX_H */
