// Descriptors and times of other event loops, waited for by FLTK's: the only calls of
// Fl::add_fd and Fl::remove_fd in the program.
#include "loop_bridge.h"

#include <FL/Fl.H>
#include <poll.h>
#include <sys/select.h>

namespace forms::backend::loop {
namespace {

// FLTK names its events on its own, with a bit of their own for urgent data.
int FltkEvents(short events) {
  return (events & POLLIN ? FL_READ : 0) | (events & POLLOUT ? FL_WRITE : 0) |
         (events & POLLPRI ? FL_EXCEPT : 0);
}

}  // namespace

bool Watch::WaitFor(short events) {
  events &= POLLIN | POLLOUT | POLLPRI;
  // FLTK 1.3 waits with select(), whose sets hold FD_SETSIZE descriptors: FD_SET past
  // them would write beyond the set.
  bool waitable = fd_ >= 0 && fd_ < FD_SETSIZE;
  if (!waitable) events = 0;
  if (int gone = FltkEvents(static_cast<short>(events_ & ~events))) Fl::remove_fd(fd_, gone);
  // One entry for each event, each with a callback of its own: FLTK does not say which
  // event of an entry was ready.
  short added = static_cast<short>(events & ~events_);
  if (added & POLLIN) Fl::add_fd(fd_, FL_READ, OnReadable, this);
  if (added & POLLOUT) Fl::add_fd(fd_, FL_WRITE, OnWritable, this);
  if (added & POLLPRI) Fl::add_fd(fd_, FL_EXCEPT, OnUrgent, this);
  events_ = events;
  return waitable;
}

// Nothing of the Watch is touched after ready_: it may have been destroyed there.
void Watch::OnReadable(int, void* watch) {
  auto* w = static_cast<Watch*>(watch);
  w->ready_(w->data_, POLLIN);
}

void Watch::OnWritable(int, void* watch) {
  auto* w = static_cast<Watch*>(watch);
  w->ready_(w->data_, POLLOUT);
}

void Watch::OnUrgent(int, void* watch) {
  auto* w = static_cast<Watch*>(watch);
  w->ready_(w->data_, POLLPRI);
}

void Timer::Start(double seconds) {
  Stop();
  Fl::add_timeout(seconds, OnTime, this);
  pending_ = true;
}

void Timer::Stop() {
  if (pending_) Fl::remove_timeout(OnTime, this);
  pending_ = false;
}

// FLTK has taken the timeout off its list before it calls: the Timer is idle when fired_
// runs, which may start it again or destroy it.
void Timer::OnTime(void* timer) {
  auto* t = static_cast<Timer*>(timer);
  t->pending_ = false;
  t->fired_(t->data_);
}

void PolledLoop::WatchFd(int fd, short events) {
  auto entry = watches_.try_emplace(fd, fd, Turned, nullptr).first;
  // One that FLTK cannot wait on is left to the turns the loop takes anyway.
  if (!entry->second.WaitFor(events) || !entry->second.Waiting()) watches_.erase(entry);
}

void PolledLoop::UnwatchFd(int fd) { watches_.erase(fd); }

void PolledLoop::WakeWithin(int milliseconds) {
  if (milliseconds < 0)
    deadline_.Stop();
  else
    deadline_.Start(milliseconds / 1000.0);
}

}  // namespace forms::backend::loop
