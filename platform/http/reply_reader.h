// An incremental reader of one HTTP/1.1 reply over bytes the caller owns. It performs
// no I/O: feed it what arrived and tell it when the peer closed; it answers whether it
// needs more, has the body of a successful reply, or has failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace http {

struct ReplyLimits {
  std::size_t max_line = 16384;    // a status, header or chunk line, without CR LF
  std::size_t max_body = 1 << 20;  // body bytes, however framed
  // A header the framing reads (Transfer-Encoding, Content-Length), its folded
  // continuations joined; every other header's continuations are dropped as they come.
  std::size_t max_kept_header = 65536;
};

class ReplyReader {
 public:
  enum class State { kNeedMore, kDone, kFailed };

  explicit ReplyReader(ReplyLimits limits = {}) : limits_(limits) {}

  // Consumes `bytes`. Bytes after a finished reply are ignored.
  State Feed(std::string_view bytes);
  // The peer closed the connection; nothing more will be fed.
  State Finish();

  State state() const { return state_; }
  // The body of a successful reply (state kDone), byte for byte.
  const std::string& body() const { return body_; }
  std::string TakeBody() { return std::move(body_); }
  // Why the reply failed (state kFailed), for tests and debugging.
  const std::string& failure() const { return failure_; }

 private:
  enum class Phase {
    kStatusLine,
    kHeaders,
    kBodyLength,
    kBodyUntilClose,
    kChunkSize,
    kChunkData,
    kChunkDataEnd,
    kTrailers,
    kFinished,
  };
  // What the Content-Length headers seen so far add up to.
  enum class LengthKind { kAbsent, kUnusable, kValue, kConflict };
  // What becomes of the header being read and of its continuation lines.
  enum class Pending { kNone, kTransferEncoding, kContentLength };

  void TakeLine(std::string_view& bytes);
  void ProcessLine(std::string_view line);
  void ProcessStatusLine(std::string_view line);
  void ProcessHeaderLine(std::string_view line);
  void StartHeader(std::string_view line);
  void CompleteHeader();
  void EndOfHeaders();
  void ProcessChunkSize(std::string_view line);
  void AppendBody(std::string_view& bytes, std::size_t at_most);
  void Fail(std::string why);
  void Succeed();

  ReplyLimits limits_;
  State state_ = State::kNeedMore;
  Phase phase_ = Phase::kStatusLine;
  std::string line_;  // the part of the current line received so far
  std::string failure_;
  std::string body_;
  int status_ = 0;  // saturated at INT_MAX: such a reply is no success whatever it says

  // Header facts; only what framing and success need is kept.
  Pending pending_ = Pending::kNone;
  std::string pending_value_;  // the value of a kept header, until no continuation can follow
  bool has_location_ = false;
  bool chunked_ = false;
  LengthKind length_kind_ = LengthKind::kAbsent;
  std::uint64_t length_ = 0;
  std::string unusable_length_;  // the text of an unusable Content-Length, to compare others
  std::uint64_t left_ = 0;       // bytes still due in the current Content-Length body or chunk
};

}  // namespace http
