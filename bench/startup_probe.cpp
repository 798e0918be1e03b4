// Times a windowed program from fork/exec to its first frame: the first DAMAGE event on
// the program's own top-level window (the one whose _NET_WM_PID is the child's), so that
// a window manager's frame, which is drawn on its own, never counts. Then it reads the
// program's memory and libraries, asks that same window to close (WM_DELETE_WINDOW, sent
// to the client window, not the manager's frame) and times the exit. Works with or
// without a window manager.
//   startup_probe [--hold MS] [--screenshot FILE.ppm] PROGRAM [ARG...]   prints one JSON line
// --hold: how long the window stays up after its first frame (200 ms; memory and
// libraries are read at the first frame and again just before closing).
// --screenshot: the window's pixels after the hold, as a binary PPM, and its title,
// class, icon and size in the JSON line, for comparing two programs' windows.
// When STARTUP_MARKS names a preload library (bench/startup_marks.c), the child runs with
// it and the marks it writes (monotonic times) are added to the JSON line.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go

struct Memory {
  long hwm_kib = 0, rss_kib = 0;
  int libraries = 0;
};

// Peak and current resident memory, and the shared objects mapped.
Memory Read(pid_t pid) {
  Memory m;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) m.hwm_kib = std::atol(line.c_str() + 6);
    if (line.rfind("VmRSS:", 0) == 0) m.rss_kib = std::atol(line.c_str() + 6);
  }
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> objects;
  for (std::string line; std::getline(maps, line);) {
    std::size_t at = line.find('/');
    if (at == std::string::npos) continue;
    std::string path = line.substr(at);
    if (path.find(".so") != std::string::npos && path.find("startup_marks") == std::string::npos)
      objects.insert(path);
  }
  m.libraries = static_cast<int>(objects.size());
  return m;
}

long Cardinal(Display* d, Window w, Atom property) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      data && n == 1 && format == 32)
    value = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return value;
}

// A property's bytes as text (strings), or a checksum of its items (the icon).
std::string Property(Display* d, Window w, const char* name, bool checksum = false) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, AnyPropertyType,
                         &type, &format, &n, &after, &data) == Success &&
      data) {
    if (checksum) {
      unsigned long long sum = 1469598103934665603ull;  // FNV-1a over the 32-bit items
      for (unsigned long i = 0; i < n; ++i) {
        unsigned long item = reinterpret_cast<unsigned long*>(data)[i] & 0xffffffffu;
        sum = (sum ^ item) * 1099511628211ull;
      }
      out = std::to_string(n) + ":" + std::to_string(sum);
    } else {
      out.assign(reinterpret_cast<char*>(data), n * static_cast<unsigned long>(format / 8));
    }
  }
  if (data) XFree(data);
  return out;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool Screenshot(Display* d, Window w, const char* path, int& width, int& height) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  width = a.width;
  height = a.height;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      unsigned char rgb[3] = {static_cast<unsigned char>((p & image->red_mask) >> 16),
                              static_cast<unsigned char>((p & image->green_mask) >> 8),
                              static_cast<unsigned char>(p & image->blue_mask)};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
  XDestroyImage(image);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int hold_ms = 200;
  const char* screenshot = nullptr;
  int first = 1;
  for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
    if (std::strcmp(argv[first], "--hold") == 0) hold_ms = std::atoi(argv[first + 1]);
    if (std::strcmp(argv[first], "--screenshot") == 0) screenshot = argv[first + 1];
  }
  if (first >= argc) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 3;
  int damage_event, damage_error;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) return 4;
  XSetErrorHandler(IgnoreErrors);
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);

  // The child's marks come through a pipe that the preload library writes to.
  int marks[2] = {-1, -1};
  const char* preload = std::getenv("STARTUP_MARKS");
  if (preload && pipe2(marks, O_CLOEXEC) != 0) return 5;

  double start = NowMs();
  pid_t child = fork();
  if (child == 0) {
    if (preload) {
      int fd = dup(marks[1]);  // without close-on-exec
      setenv("STARTUP_MARKS_FD", std::to_string(fd).c_str(), 1);
      setenv("LD_PRELOAD", preload, 1);
    }
    execvp(argv[first], argv + first);
    _exit(127);
  }
  if (preload) close(marks[1]);

  // Every window made on the root from now on is watched: its damage and its mapping.
  std::map<Window, int> ours;  // 1: the child's top-level window, 0: someone else's
  Window window = 0;
  double mapped = 0, painted = 0;
  const double give_up = start + 20000;
  while (!painted && NowMs() < give_up) {
    if (!XPending(display)) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
        !event.xcreatewindow.override_redirect) {
      Window w = event.xcreatewindow.window;
      XSelectInput(display, w, StructureNotifyMask);
      XDamageCreate(display, w, XDamageReportNonEmpty);
    } else if (event.type == MapNotify && event.xmap.window == event.xmap.event) {
      Window w = event.xmap.window;
      if (!ours.count(w)) ours[w] = Cardinal(display, w, net_wm_pid) == child;
      if (ours[w] && !mapped) mapped = NowMs();
    } else if (event.type == damage_event + XDamageNotify) {
      auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
      Window w = damage->drawable;
      XDamageSubtract(display, damage->damage, None, None);
      if (!ours.count(w) || !ours[w]) ours[w] = Cardinal(display, w, net_wm_pid) == child;
      if (ours[w]) {
        painted = NowMs();
        window = w;
      }
    }
  }
  Memory at_frame, later;
  if (window) at_frame = Read(child);
  std::string identity;
  if (window) {
    // Held while its start-up work after the first frame runs (the accessibility check).
    timespec hold{hold_ms / 1000, (hold_ms % 1000) * 1000000L};
    nanosleep(&hold, nullptr);
    later = Read(child);
    int w = 0, h = 0;
    if (screenshot && Screenshot(display, window, screenshot, w, h)) {
      XClassHint hint{};
      std::string wm_class;
      if (XGetClassHint(display, window, &hint)) {
        wm_class = std::string(hint.res_name) + "." + hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
      identity = ", \"width\": " + std::to_string(w) + ", \"height\": " + std::to_string(h) +
                 ", \"wm_name\": " + Json(Property(display, window, "WM_NAME")) +
                 ", \"net_wm_name\": " + Json(Property(display, window, "_NET_WM_NAME")) +
                 ", \"wm_icon_name\": " + Json(Property(display, window, "WM_ICON_NAME")) +
                 ", \"wm_class\": " + Json(wm_class) +
                 ", \"net_wm_icon\": " + Json(Property(display, window, "_NET_WM_ICON", true));
    }
  }

  double closing = NowMs();
  if (window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
  }
  int status = 0;
  rusage usage{};
  bool exited = false;
  for (int i = 0; i < 10000 && !exited; ++i) {  // 10 s
    exited = wait4(child, &status, WNOHANG, &usage) == child;
    if (!exited) usleep(1000);
  }
  if (!exited) {
    kill(child, SIGKILL);
    wait4(child, &status, 0, &usage);
  }
  double gone = NowMs();

  std::ostringstream mark_list;
  if (preload) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(marks[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    // "name milliseconds" a line, made relative to the fork.
    std::istringstream lines(text);
    std::string name;
    double at;
    const char* comma = "";
    while (lines >> name >> at) {
      mark_list << comma << "[" << Json(name) << ", " << at - start << "]";
      comma = ", ";
    }
  }
  std::printf(
      "{\"map_ms\": %.3f, \"first_frame_ms\": %.3f, \"close_to_exit_ms\": %.3f, "
      "\"peak_rss_kib\": %ld, \"hwm_first_frame_kib\": %ld, \"rss_first_frame_kib\": %ld, "
      "\"libraries_first_frame\": %d, \"hwm_later_kib\": %ld, \"rss_later_kib\": %ld, "
      "\"libraries_later\": %d, \"hold_ms\": %d, \"closed\": %s, \"exit_code\": %d%s%s%s%s}\n",
      mapped ? mapped - start : -1, painted ? painted - start : -1, exited ? gone - closing : -1,
      usage.ru_maxrss, at_frame.hwm_kib, at_frame.rss_kib, at_frame.libraries, later.hwm_kib,
      later.rss_kib, later.libraries, hold_ms, exited ? "true" : "false",
      WIFEXITED(status) ? WEXITSTATUS(status) : -1, identity.c_str(),
      preload ? ", \"marks\": [" : "", mark_list.str().c_str(), preload ? "]" : "");
  return window && exited ? 0 : 1;
}
