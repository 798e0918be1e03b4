// The one way another library's event loop (libdbus's, GLib's) waits inside FLTK's: a
// descriptor watched for readiness and a timer, each an object whose life is the wait's.
// Nothing else in the program hands a descriptor to FLTK.
#pragma once

#include <unordered_map>

namespace forms::backend::loop {

// A descriptor that FLTK's loop waits on for another loop. Events are poll(2)'s POLLIN,
// POLLOUT and POLLPRI (urgent data), the words libdbus and GLib both map onto. FLTK keeps
// one waiter for each descriptor and event: two Watches never wait for the same event on
// one descriptor (libdbus reads and writes through separate watches; the plugin merges
// GLib's per descriptor).
class Watch {
 public:
  // Runs from FLTK's loop, once for each event waited for that is ready. It may destroy
  // the Watch.
  using Ready = void (*)(void* data, short event);

  Watch(int fd, Ready ready, void* data) : fd_(fd), ready_(ready), data_(data) {}
  ~Watch() { WaitFor(0); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Waits for `events` from now on, none for 0. False, and nothing waited for, when FLTK
  // cannot wait on the descriptor: FLTK 1.3's select() takes none past FD_SETSIZE.
  bool WaitFor(short events);
  bool Waiting() const { return events_ != 0; }

 private:
  static void OnReadable(int, void* watch);
  static void OnWritable(int, void* watch);
  static void OnUrgent(int, void* watch);

  const int fd_;
  short events_ = 0;
  const Ready ready_;
  void* const data_;
};

// A time that FLTK's loop wakes at for another loop: once, after Start, unless stopped.
class Timer {
 public:
  // Runs from FLTK's loop when the time has come. It may start the Timer again or destroy it.
  using Fired = void (*)(void* data);

  Timer(Fired fired, void* data) : fired_(fired), data_(data) {}
  ~Timer() { Stop(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Fires in `seconds`, instead of whenever it was to fire.
  void Start(double seconds);
  void Stop();
  bool Pending() const { return pending_; }

 private:
  static void OnTime(void* timer);

  const Fired fired_;
  void* const data_;
  bool pending_ = false;
};

// For a loop that polls its own descriptors on each turn of FLTK's (GLib's, run by the
// plugin from a check): FLTK's loop only has to turn when one of them is ready or the
// loop's deadline comes. Descriptors are named by number, as the plugin hands them over.
class PolledLoop {
 public:
  PolledLoop() = default;
  PolledLoop(const PolledLoop&) = delete;
  PolledLoop& operator=(const PolledLoop&) = delete;

  // Turns when `fd` has one of `events` (poll(2)'s), instead of what it was watched for.
  void WatchFd(int fd, short events);
  void UnwatchFd(int fd);
  // Turns within `milliseconds`, instead of at the last deadline; -1: no deadline.
  void WakeWithin(int milliseconds);

 private:
  static void Turned(void*, short) {}  // the turn itself was all that was wanted
  static void TurnedByTime(void*) {}

  std::unordered_map<int, Watch> watches_;
  Timer deadline_{TurnedByTime, nullptr};
};

}  // namespace forms::backend::loop
