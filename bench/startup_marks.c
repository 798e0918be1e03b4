/* Where a start-up's time goes: a preload library (LD_PRELOAD, set by startup_probe) that
 * writes a monotonic time, in milliseconds, at the points the bench's phase table uses,
 * one "name time" line each to the descriptor STARTUP_MARKS_FD. It wraps main and the
 * calls that bound each phase: the display connection (Xlib or xcb), FLTK's display
 * set-up and Xlib's input method, fontconfig's initialisation (on whichever thread), Xft's
 * font opening and the window's map request. Each wrapped call marks its start and end,
 * the first time only unless it is counted ("+" in the name: every call, summed later). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int marks_fd = -1;

static void mark(const char* name) {
  if (marks_fd < 0) {
    const char* fd = getenv("STARTUP_MARKS_FD");
    marks_fd = fd ? atoi(fd) : -2;
  }
  if (marks_fd < 0) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  char line[128];
  /* The thread tells fontconfig's set-up on the main thread from one beside it. */
  int main_thread = syscall(SYS_gettid) == getpid();
  int n = snprintf(line, sizeof line, "%s%s %.4f\n", name, main_thread ? "" : "@thread",
                   t.tv_sec * 1e3 + t.tv_nsec / 1e6);
  if (write(marks_fd, line, (size_t)n) < 0) marks_fd = -2;
}

/* The wrapped function, found past this library (POSIX's way to a function pointer). */
#define NEXT(var, symbol)                   \
  do {                                      \
    void* found = dlsym(RTLD_NEXT, symbol); \
    memcpy(&(var), &found, sizeof found);   \
  } while (0)

static int count_object(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  if (info->dlpi_name && strstr(info->dlpi_name, ".so") &&
      !strstr(info->dlpi_name, "startup_marks"))
    ++*(int*)data;
  return 0;
}

static int (*real_main)(int, char**, char**);

static int wrapped_main(int argc, char** argv, char** envp) {
  mark("main");
  int libraries = 0;
  dl_iterate_phdr(count_object, &libraries);
  char name[32];
  snprintf(name, sizeof name, "libraries=%d", libraries);
  mark(name);
  return real_main(argc, argv, envp);
}

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  int (*real)(int (*)(int, char**, char**), int, char**, void (*)(void), void (*)(void),
              void (*)(void), void*);
  NEXT(real, "__libc_start_main");
  real_main = main;
  return real(wrapped_main, argc, argv, init, fini, rtld_fini, stack_end);
}

/* A wrapped call: marks "NAME<" before and "NAME>" after, once (or always when counted). */
#define WRAP(ret, symbol, label, counted, params, args) \
  ret symbol params {                                   \
    static ret(*real) params;                           \
    static int seen;                                    \
    if (!real) NEXT(real, #symbol);                     \
    int marking = counted || !seen++;                   \
    if (marking) mark(label "<");                       \
    ret returned = real args;                           \
    if (marking) mark(label ">");                       \
    return returned;                                    \
  }

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef struct _XrmHashBucketRec* XrmDatabase;
typedef struct _XIM* XIM;
typedef struct xcb_connection_t xcb_connection_t;
typedef struct xcb_auth_info_t xcb_auth_info_t;
typedef struct _FcPattern FcPattern;
typedef struct _XftFont XftFont;
typedef struct {
  unsigned int sequence;
} xcb_void_cookie_t;

WRAP(Display*, XOpenDisplay, "xlib_display", 0, (const char* name), (name))
WRAP(xcb_connection_t*, xcb_connect, "xcb_display", 0, (const char* name, int* screen),
     (name, screen))
WRAP(XIM, XOpenIM, "input_method", 0,
     (Display * d, XrmDatabase db, char* res_name, char* res_class), (d, db, res_name, res_class))
WRAP(int, FcInit, "fontconfig_init", 0, (void), ())
WRAP(XftFont*, XftFontOpenPattern, "font_open+", 1, (Display * d, FcPattern* pattern), (d, pattern))
WRAP(FcPattern*, XftFontMatch, "font_match+", 1,
     (Display * d, int screen, const FcPattern* pattern, int* outcome),
     (d, screen, pattern, outcome))
WRAP(void*, dlopen, "dlopen", 0, (const char* file, int mode), (file, mode))
WRAP(int, XMapWindow, "map", 0, (Display * d, XID w), (d, w))
WRAP(int, XMapRaised, "map", 0, (Display * d, XID w), (d, w))
WRAP(xcb_void_cookie_t, xcb_map_window, "map", 0, (xcb_connection_t * c, unsigned int w), (c, w))
WRAP(xcb_void_cookie_t, xcb_map_window_checked, "map", 0, (xcb_connection_t * c, unsigned int w),
     (c, w))

/* FLTK's display set-up, fl_open_display() and fl_open_display(Display*), C++ functions:
 * the first call of either is marked (the first calls the second). */
static int fltk_open_display_seen;

void _Z15fl_open_displayv(void) {
  static void (*real)(void);
  if (!real) NEXT(real, "_Z15fl_open_displayv");
  int marking = !fltk_open_display_seen++;
  if (marking) mark("fltk_open_display<");
  real();
  if (marking) mark("fltk_open_display>");
}

void _Z15fl_open_displayP9_XDisplay(Display* d) {
  static void (*real)(Display*);
  if (!real) NEXT(real, "_Z15fl_open_displayP9_XDisplay");
  int marking = !fltk_open_display_seen++;
  if (marking) mark("fltk_open_display<");
  real(d);
  if (marking) mark("fltk_open_display>");
}
