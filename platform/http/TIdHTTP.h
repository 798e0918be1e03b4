// The HTTP client: one GET over a fresh connection, with a deadline on every wait.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include "reply_reader.h"

// A failed exchange: the network, the framing, or a reply that is not a success.
class EIdHTTPError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's socket library (Windows' ws2_32.dll) cannot be used, so no client can be
// made: which step failed, and the system's number for why (0 where it gives none).
class EIdSocketLibraryError : public std::runtime_error {
 public:
  enum class Step { kLoad, kBind, kStart };
  EIdSocketLibraryError(Step failed, unsigned long code)
      : std::runtime_error("the socket library cannot be used"), step(failed), system_code(code) {}
  Step step;
  unsigned long system_code;
};

class TIdHTTP {
 public:
  struct Limits {
    std::chrono::milliseconds resolve{5000};
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds idle{5000};       // longest wait for the next reply byte
    std::chrono::milliseconds exchange{10000};  // from after resolution to the last byte
    http::ReplyLimits reply;
  };

  // Starts the system's socket library on first use; throws EIdSocketLibraryError when it
  // cannot. The program runs with the default limits; tests give shorter ones.
  TIdHTTP() : TIdHTTP(Limits{}) {}
  explicit TIdHTTP(const Limits& limits);
  ~TIdHTTP() = default;
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  // Performs the exchange and returns the body of a 2xx reply without a Location
  // header; throws EIdHTTPError for everything else. The connection is closed before
  // it returns.
  std::string Get(const std::string& url);

 private:
  Limits limits_;
};
