// The exchange: resolve, connect, send the request in one piece, read the reply until
// the reader is satisfied, close.
#include "TIdHTTP.h"

#include <algorithm>
#include <optional>

#include "http_url.h"
#include "request_writer.h"
#include "tcp_stream.h"

namespace {

EIdSocketLibraryError::Step StepOf(net::SocketLibraryError::Step step) {
  using Net = net::SocketLibraryError::Step;
  using Http = EIdSocketLibraryError::Step;
  switch (step) {
    case Net::kLoad:
      return Http::kLoad;
    case Net::kBind:
      return Http::kBind;
    case Net::kStart:
      break;
  }
  return Http::kStart;
}

}  // namespace

TIdHTTP::TIdHTTP(const Limits& limits) : limits_(limits) {
  try {
    net::StartSocketLibrary();
  } catch (const net::SocketLibraryError& e) {
    throw EIdSocketLibraryError(StepOf(e.step), e.system_code);
  }
}

std::string TIdHTTP::Get(const std::string& url) {
  using net::Clock;
  try {
    http::HttpUrl target = http::ParseHttpUrl(url);
    net::Ipv4Address address = net::ResolveIpv4(target.host, limits_.resolve);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + limits_.exchange;

    net::TcpStream stream(address, target.port, std::min(start + limits_.connect, end));
    stream.SendAll(http::BuildGetRequest(target), end);

    http::ReplyReader reader(limits_.reply);
    char buffer[16 * 1024];
    while (reader.state() == http::ReplyReader::State::kNeedMore) {
      auto deadline = std::min(Clock::now() + limits_.idle, end);
      std::size_t n = stream.Receive(buffer, sizeof buffer, deadline);
      // A receive that never waits never looks at the deadline: a service that keeps
      // bytes coming would otherwise hold the exchange as long as it likes.
      if (Clock::now() >= end) throw EIdHTTPError("the exchange took longer than its limit");
      if (n == 0)
        reader.Finish();
      else
        reader.Feed(std::string_view(buffer, n));
    }
    if (reader.state() == http::ReplyReader::State::kFailed) throw EIdHTTPError(reader.failure());
    return reader.TakeBody();
  } catch (const EIdHTTPError&) {
    throw;
  } catch (const std::exception& e) {
    throw EIdHTTPError(e.what());
  }
}
