// Times a windowed program from exec to its first frame (its window mapped and painted)
// and from the request to close (WM_DELETE_WINDOW) to its exit, and reads its peak
// resident memory. Run on an X display without a window manager.
//   startup_probe PROGRAM [ARG...]   prints one JSON line
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Painted: the pixel at the window's centre is no longer the unpainted black.
bool Painted(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return false;
  XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1,
                            AllPlanes, ZPixmap);
  if (!image) return false;
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 3;
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  Window window = 0;
  while (!window) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect)
      window = event.xmap.window;
  }
  auto mapped = Clock::now();
  while (!Painted(display, window)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  auto painted = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it settle

  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = protocols;
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(delete_window);
  close.xclient.data.l[1] = CurrentTime;
  auto closing = Clock::now();
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  auto exited = Clock::now();
  std::printf(
      "{\"map_ms\": %.2f, \"first_frame_ms\": %.2f, \"close_to_exit_ms\": %.2f, "
      "\"peak_rss_kib\": %ld, \"exit_code\": %d}\n",
      Ms(mapped - start), Ms(painted - start), Ms(exited - closing), usage.ru_maxrss,
      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
