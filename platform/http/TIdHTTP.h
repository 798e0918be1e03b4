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

class TIdHTTP {
 public:
  struct Limits {
    std::chrono::milliseconds resolve{5000};
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds idle{5000};       // longest wait for the next reply byte
    std::chrono::milliseconds exchange{10000};  // from after resolution to the last byte
    http::ReplyLimits reply;
  };

  // Starts the system's socket library on first use; throws std::runtime_error when it
  // cannot be loaded. The program runs with the default limits; tests give shorter ones.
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
