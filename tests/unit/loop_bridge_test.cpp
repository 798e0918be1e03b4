// The bridge from other event loops into FLTK's, run by FLTK's own loop (which needs no
// display for descriptors and timers): a socket pair whose readiness each test sets.
#include "loop_bridge.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace loop = forms::backend::loop;

// `near` is the end that is watched: readable once `far` has written, writable until its
// own send buffer is full.
class SocketPair {
 public:
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
      ADD_FAILURE() << "socketpair";
    near_ = fds[0];
    far_ = fds[1];
  }
  ~SocketPair() {
    close(near_);
    close(far_);
  }
  int near() const { return near_; }
  void MakeReadable() { ASSERT_EQ(write(far_, "x", 1), 1); }
  void FillSendBuffer() {
    char chunk[4096] = {};
    while (write(near_, chunk, sizeof chunk) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
  }

 private:
  int near_ = -1, far_ = -1;
};

// What a Watch has been told, in the order told.
struct Heard {
  std::vector<short> events;
  static void Note(void* heard, short event) {
    static_cast<Heard*>(heard)->events.push_back(event);
  }
  std::vector<short> Sorted() const {
    std::vector<short> sorted = events;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
};

// One turn of FLTK's loop that waits for nothing: what is ready now is handled now. FLTK
// answers how many of the events it waits for were ready.
int TurnNow() { return static_cast<int>(Fl::wait(0.0)); }

// Turns FLTK's loop until `done`; a wait that outlasts its limit fails the test.
template <typename Done>
void TurnUntil(Done done, const char* what) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) {
      ADD_FAILURE() << "timed out waiting for " << what;
      return;
    }
    Fl::wait(0.1);
  }
}

struct WatchRow {
  const char* name;
  short waited;
  bool readable, writable;
  std::vector<short> heard;  // in increasing order
};

const WatchRow kWatchRows[] = {
    {"Readable", POLLIN, true, true, {POLLIN}},
    {"NothingToRead", POLLIN, false, true, {}},
    {"Writable", POLLOUT, false, true, {POLLOUT}},
    {"SendBufferFull", POLLOUT, true, false, {}},
    {"ReadableAndWritable", POLLIN | POLLOUT, true, true, {POLLIN, POLLOUT}},
    {"BothWaitedOnlyWritable", POLLIN | POLLOUT, false, true, {POLLOUT}},
    {"BothWaitedOnlyReadable", POLLIN | POLLOUT, true, false, {POLLIN}},
    {"NothingWaited", 0, true, true, {}},
    {"EventsPollReportsUnasked", POLLERR | POLLHUP | POLLNVAL, true, true, {}},
};

void PrintTo(const WatchRow& row, std::ostream* os) { *os << row.name; }

class LoopBridgeWatches : public testing::TestWithParam<WatchRow> {};

TEST_P(LoopBridgeWatches, HearsEachReadyEventItWaitsForOnce) {
  const WatchRow& row = GetParam();
  SocketPair pair;
  if (row.readable) pair.MakeReadable();
  if (!row.writable) pair.FillSendBuffer();
  Heard heard;
  loop::Watch watch(pair.near(), Heard::Note, &heard);
  EXPECT_TRUE(watch.WaitFor(row.waited));
  EXPECT_EQ(watch.Waiting(), !row.heard.empty() || (row.waited & (POLLIN | POLLOUT)));
  EXPECT_EQ(TurnNow(), static_cast<int>(row.heard.size()));
  EXPECT_EQ(heard.Sorted(), row.heard);
}

INSTANTIATE_TEST_SUITE_P(Table, LoopBridgeWatches, testing::ValuesIn(kWatchRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LoopBridgeWatch, WaitsForWhatItWasToldLast) {
  SocketPair pair;
  pair.MakeReadable();
  Heard heard;
  loop::Watch watch(pair.near(), Heard::Note, &heard);
  watch.WaitFor(POLLIN);
  watch.WaitFor(POLLOUT);
  TurnNow();
  EXPECT_EQ(heard.events, std::vector<short>{POLLOUT});
  watch.WaitFor(0);
  EXPECT_EQ(TurnNow(), 0);
  EXPECT_EQ(heard.events, std::vector<short>{POLLOUT});
}

// libdbus reads and writes one socket through two watches: each comes and goes on its own.
TEST(LoopBridgeWatch, TwoOnOneDescriptorEachKeepTheirOwn) {
  SocketPair pair;
  pair.MakeReadable();
  Heard reads, writes;
  loop::Watch reader(pair.near(), Heard::Note, &reads);
  reader.WaitFor(POLLIN);
  {
    loop::Watch writer(pair.near(), Heard::Note, &writes);
    writer.WaitFor(POLLOUT);
    EXPECT_EQ(TurnNow(), 2);
  }
  EXPECT_EQ(TurnNow(), 1);
  EXPECT_EQ(reads.events, (std::vector<short>{POLLIN, POLLIN}));
  EXPECT_EQ(writes.events, std::vector<short>{POLLOUT});
}

// libdbus may remove a watch while it handles it.
TEST(LoopBridgeWatch, MayBeDestroyedWhileItIsTold) {
  SocketPair pair;
  pair.MakeReadable();
  struct Owner {
    loop::Watch* watch = nullptr;
    int told = 0;
  } owner;
  owner.watch = new loop::Watch(
      pair.near(),
      [](void* data, short) {
        auto* o = static_cast<Owner*>(data);
        ++o->told;
        delete o->watch;
        o->watch = nullptr;
      },
      &owner);
  owner.watch->WaitFor(POLLIN | POLLOUT);
  TurnNow();
  EXPECT_EQ(owner.told, 1);
  EXPECT_EQ(owner.watch, nullptr);
  EXPECT_EQ(TurnNow(), 0);
}

TEST(LoopBridgeWatch, OnceDestroyedIsNeverTold) {
  SocketPair pair;
  pair.MakeReadable();
  Heard heard;
  { loop::Watch(pair.near(), Heard::Note, &heard).WaitFor(POLLIN | POLLOUT); }
  EXPECT_EQ(TurnNow(), 0);
  EXPECT_TRUE(heard.events.empty());
}

// FLTK 1.3's select() sets hold FD_SETSIZE descriptors; one past them is refused, not
// written beyond the set.
TEST(LoopBridgeWatch, RefusesADescriptorFltkCannotWaitOn) {
  SocketPair pair;
  pair.MakeReadable();
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int past = FD_SETSIZE + 10;
  if (limit.rlim_cur <= static_cast<rlim_t>(past)) {
    ASSERT_GT(limit.rlim_max, static_cast<rlim_t>(past)) << "no descriptor past FD_SETSIZE here";
    limit.rlim_cur = past + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  ASSERT_EQ(dup2(pair.near(), past), past);
  Heard heard;
  for (int fd : {past, -1}) {
    loop::Watch watch(fd, Heard::Note, &heard);
    EXPECT_FALSE(watch.WaitFor(POLLIN | POLLOUT)) << fd;
    EXPECT_FALSE(watch.Waiting()) << fd;
    EXPECT_EQ(TurnNow(), 0) << fd;
  }
  close(past);
  EXPECT_TRUE(heard.events.empty());
}

void Count(void* count) { ++*static_cast<int*>(count); }

TEST(LoopBridgeTimer, FiresOnceAfterItIsStarted) {
  int fired = 0;
  loop::Timer timer(Count, &fired);
  EXPECT_FALSE(timer.Pending());
  timer.Start(0.0);
  EXPECT_TRUE(timer.Pending());
  TurnNow();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.Pending());
  TurnNow();
  EXPECT_EQ(fired, 1);
}

TEST(LoopBridgeTimer, FiresWhenItsTimeHasCome) {
  int fired = 0;
  loop::Timer timer(Count, &fired);
  timer.Start(0.05);
  TurnUntil([&] { return fired > 0; }, "the timer");
  EXPECT_EQ(fired, 1);
}

TEST(LoopBridgeTimer, StartedAgainFiresAtTheNewTimeOnly) {
  int fired = 0;
  loop::Timer timer(Count, &fired);
  timer.Start(3600.0);
  timer.Start(0.0);
  TurnNow();
  TurnNow();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.Pending());
}

TEST(LoopBridgeTimer, StoppedOrDestroyedNeverFires) {
  int fired = 0;
  loop::Timer stopped(Count, &fired);
  stopped.Start(0.0);
  stopped.Stop();
  EXPECT_FALSE(stopped.Pending());
  { loop::Timer(Count, &fired).Start(0.0); }
  TurnNow();
  EXPECT_EQ(fired, 0);
}

// libdbus's timeouts fire every interval: started again from their own callback, or removed
// there.
TEST(LoopBridgeTimer, MayBeStartedAgainOrDestroyedWhileItFires) {
  struct Owner {
    loop::Timer* timer = nullptr;
    int fired = 0;
  } owner;
  owner.timer = new loop::Timer(
      [](void* data) {
        auto* o = static_cast<Owner*>(data);
        if (++o->fired < 3) {
          o->timer->Start(0.0);
        } else {
          delete o->timer;
          o->timer = nullptr;
        }
      },
      &owner);
  owner.timer->Start(0.0);
  for (int turn = 0; turn < 5; ++turn) TurnNow();
  EXPECT_EQ(owner.fired, 3);
  EXPECT_EQ(owner.timer, nullptr);
}

// GLib's descriptors as the plugin hands them over: FLTK waits for exactly what it was told
// last for each, whatever it was told before.
TEST(LoopBridgePolledLoop, WaitsForWhatEachDescriptorWasToldLast) {
  SocketPair pair;
  pair.MakeReadable();
  loop::PolledLoop polled;
  struct Step {
    short events;  // -1: unwatched
    int ready;     // events FLTK then finds ready
  };
  const Step steps[] = {{POLLIN, 1}, {POLLIN | POLLOUT, 2}, {POLLOUT, 1},
                        {0, 0},      {POLLIN, 1},           {-1, 0}};
  for (const Step& step : steps) {
    if (step.events < 0)
      polled.UnwatchFd(pair.near());
    else
      polled.WatchFd(pair.near(), step.events);
    EXPECT_EQ(TurnNow(), step.ready) << "events " << step.events;
  }
  polled.WatchFd(-1, POLLIN);
  polled.UnwatchFd(-1);
  EXPECT_EQ(TurnNow(), 0);
}

// A deadline is the loop's own: FLTK returns from its wait by then, with nothing ready.
TEST(LoopBridgePolledLoop, TurnsByItsDeadline) {
  loop::PolledLoop polled;
  polled.WakeWithin(50);
  auto start = std::chrono::steady_clock::now();
  Fl::wait(60.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
