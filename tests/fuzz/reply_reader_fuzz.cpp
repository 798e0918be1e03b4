// Fuzzes the reply reader: any bytes, split anywhere, must give the same outcome as the
// same bytes fed at once, and never a body over the limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const bool close = data[0] & 0x80;
  std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  http::ReplyLimits limits{256, 4096, 1024};

  http::ReplyReader whole(limits);
  whole.Feed(reply);
  if (close) whole.Finish();

  http::ReplyReader pieces(limits);
  for (std::size_t at = 0; at < reply.size(); at += step) pieces.Feed(reply.substr(at, step));
  if (close) pieces.Finish();

  if (whole.state() != pieces.state()) std::abort();
  if (whole.state() == http::ReplyReader::State::kDone) {
    if (whole.body() != pieces.body()) std::abort();
    if (whole.body().size() > limits.max_body) std::abort();
  }
  return 0;
}
