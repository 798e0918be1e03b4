// A loopback HTTP service for tests: it accepts connections on 127.0.0.1, records each
// request and plays a script of sends, pauses, closes and resets.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct Step {
  enum class Kind { kSend, kPause, kReset, kFlood, kUrgent } kind;
  std::string bytes;
  std::chrono::milliseconds pause{0};
};

inline Step Send(std::string bytes) { return {Step::Kind::kSend, std::move(bytes), {}}; }
inline Step Pause(std::chrono::milliseconds ms) { return {Step::Kind::kPause, {}, ms}; }
inline Step Reset() { return {Step::Kind::kReset, {}, {}}; }
// Sends one byte as TCP urgent (out-of-band) data, which a plain receive never reads.
inline Step Urgent(char byte) { return {Step::Kind::kUrgent, std::string(1, byte), {}}; }
// Sends `bytes` again and again without a pause until the client closes or `longest`
// has passed.
inline Step Flood(std::string bytes, std::chrono::milliseconds longest) {
  return {Step::Kind::kFlood, std::move(bytes), longest};
}
// Sends `bytes` one at a time with `gap` between them.
std::vector<Step> Trickle(const std::string& bytes, std::chrono::milliseconds gap);

class ScriptedService {
 public:
  // Every connection plays `script` after reading the request; the connection closes
  // when the script ends (unless it reset it).
  // `one_at_a_time`: connections are played in turn on one thread (no thread per
  // connection, whose stacks and arenas would blur a measure of the client's memory).
  explicit ScriptedService(std::vector<Step> script, bool one_at_a_time = false);
  ~ScriptedService();

  std::uint16_t port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  std::vector<std::string> Requests() const;  // the first hundred
  int Connections() const { return connections_.load(); }
  // Waits until every connection accepted so far has been played to its end and closed
  // on this side; false when that takes longer than `longest`.
  bool WaitUntilQuiet(std::chrono::milliseconds longest) const;

 private:
  void Serve();
  void Play(std::intptr_t client);

  std::vector<Step> script_;
  bool one_at_a_time_;
  std::intptr_t listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  int played_ = 0;  // connections played to their end, under mutex_
  mutable std::condition_variable all_done_;
  std::vector<std::thread> players_;  // one a connection, under mutex_
  std::thread acceptor_;
};

// A port on 127.0.0.1 that nothing listens on.
std::uint16_t ClosedPort();

}  // namespace testing_support
