/* Benchmark instrument, preloaded into the GTK program (LD_PRELOAD): writes
 * every text the program gives a GTK label, with the monotonic time it was
 * set, to the file named by TFM_LABEL_WATCH, one line each:
 *     SECONDS.NANOSECONDS TEXT
 * The discovery benchmark reads from it when discovery started ("Scanning
 * for more devices ...") and when the status line counted every device. The
 * program itself carries nothing for this. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct _GtkLabel GtkLabel;
typedef void (*SetText)(GtkLabel*, const char*);

static void Record(const char* text) {
  static FILE* out;
  if (!out) {
    const char* path = getenv("TFM_LABEL_WATCH");
    if (!path || !(out = fopen(path, "a"))) return;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(out, "%lld.%09ld %s\n", (long long)now.tv_sec, now.tv_nsec, text ? text : "");
  fflush(out);
}

static void Forward(const char* name, SetText* next, GtkLabel* label, const char* text) {
  if (!*next) *next = (SetText)dlsym(RTLD_NEXT, name);
  Record(text);
  if (*next) (*next)(label, text);
}

void gtk_label_set_text(GtkLabel* label, const char* text) {
  static SetText next;
  Forward("gtk_label_set_text", &next, label, text);
}

void gtk_label_set_text_with_mnemonic(GtkLabel* label, const char* text) {
  static SetText next;
  Forward("gtk_label_set_text_with_mnemonic", &next, label, text);
}
