// The reply reader: status line, headers (with folding), then the body by the first
// framing rule that applies: chunked, Content-Length, until close.
#include "reply_reader.h"

#include <algorithm>
#include <limits>

namespace http {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
    if (EqualsNoCase(text.substr(i, word.size()), word)) return true;
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The empty check matters: all_of is true for an empty range, and an empty Content-Length or a
// missing status code must not pass as a number.
bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits to a number, saturating instead of overflowing.
std::uint64_t ParseDecimal(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. For
    // 1844674407370955161 a next digit 5 just fits the 64 bits, while 6 saturates.
    if (value > (kSaturated - d) / 10) return kSaturated;
    value = value * 10 + d;
  }
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The input may be cut anywhere: an unfinished line waits in line_ and the rest of a counted body
// in left_, so the next call resumes where this one stopped. Bytes that follow the end of the
// reply are ignored.
ReplyReader::State ReplyReader::Feed(std::string_view bytes) {
  while (state_ == State::kNeedMore && !bytes.empty()) {
    switch (phase_) {
      case Phase::kBodyLength:
      case Phase::kChunkData:
        // The minimum is taken in 64 bits before the cast, so a large left_ is not truncated where
        // size_t is narrower. left_ is not 0 on entry, as empty bodies and the last chunk never
        // reach these phases.
        AppendBody(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size())));
        if (left_ == 0) {
          if (phase_ == Phase::kBodyLength)
            Succeed();
          else
            phase_ = Phase::kChunkDataEnd;
        }
        break;
      case Phase::kBodyUntilClose:
        AppendBody(bytes, bytes.size());
        break;
      default:
        TakeLine(bytes);
        break;
    }
  }
  return state_;
}

// To be called when the connection has closed. Only a body without its own framing ends well that
// way; a chunked one fails even after its zero-size chunk if the blank line closing the trailers
// has not come.
ReplyReader::State ReplyReader::Finish() {
  if (state_ != State::kNeedMore) return state_;
  switch (phase_) {
    case Phase::kBodyUntilClose:
      Succeed();
      break;
    case Phase::kBodyLength:
      Fail("connection closed before the announced length");
      break;
    case Phase::kStatusLine:
    case Phase::kHeaders:
      Fail("connection closed before the end of the headers");
      break;
    default:
      Fail("connection closed inside the chunked body");
      break;
  }
  return state_;
}

void ReplyReader::TakeLine(std::string_view& bytes) {
  std::size_t lf = bytes.find('\n');
  std::size_t take = lf == std::string_view::npos ? bytes.size() : lf;
  // One byte over the limit may still be the CR of a line that is just long enough.
  if (line_.size() + take > limits_.max_line + 1) {
    Fail("reply line longer than the limit");
    return;
  }
  // The check above comes before the append, so a line that never ends cannot make line_ grow
  // beyond max_line + 1 bytes.
  line_.append(bytes.data(), take);
  bytes.remove_prefix(lf == std::string_view::npos ? take : take + 1);
  if (lf == std::string_view::npos) return;

  // A view into line_, which therefore may be cleared only after ProcessLine has returned. Lines
  // ending in a bare LF are taken as well as CRLF.
  std::string_view line = line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > limits_.max_line) {
    Fail("reply line longer than the limit");
    return;
  }
  ProcessLine(line);
  line_.clear();
}

void ReplyReader::ProcessLine(std::string_view line) {
  switch (phase_) {
    case Phase::kStatusLine:
      ProcessStatusLine(line);
      break;
    case Phase::kHeaders:
      ProcessHeaderLine(line);
      break;
    case Phase::kChunkSize:
      ProcessChunkSize(line);
      break;
    case Phase::kChunkDataEnd:
      if (line.empty())
        phase_ = Phase::kChunkSize;
      else
        Fail("chunk data longer than its size");
      break;
    // Trailer lines are dropped unread; the blank one completes the reply.
    case Phase::kTrailers:
      if (line.empty()) Succeed();
      break;
    default:
      break;
  }
}

void ReplyReader::ProcessStatusLine(std::string_view line) {
  // The code is what stands between the first and second space: "HTTP/1.1 200 OK" gives "200". The
  // text before it is not checked, and the reason phrase may be absent.
  std::size_t first = line.find(' ');
  std::string_view code =
      first == std::string_view::npos ? std::string_view() : line.substr(first + 1);
  code = code.substr(0, code.find(' '));
  if (!IsDigits(code)) {
    Fail("status code is not a number");
    return;
  }
  // However many digits: leading zeros count for nothing, and a value past int's range
  // stays past every range the reader accepts.
  status_ = static_cast<int>(
      std::min<std::uint64_t>(ParseDecimal(code), std::numeric_limits<int>::max()));
  phase_ = Phase::kHeaders;
}

void ReplyReader::ProcessHeaderLine(std::string_view line) {
  if (!line.empty() && IsBlank(line.front())) {
    // A continuation of the previous header, joined to it by one space; only the
    // headers the framing reads are joined, the rest are let go line by line.
    if (pending_ == Pending::kNone) return;
    line = Trim(line);
    // The limit counts the joining space and guards against a value growing through endless short
    // continuation lines, each within max_line.
    if (pending_value_.size() + 1 + line.size() > limits_.max_kept_header) {
      Fail("folded header longer than the limit");
      return;
    }
    pending_value_ += ' ';
    pending_value_.append(line);
    return;
  }
  // A header can be judged only once the next line proves not to continue it, so this comes before
  // both the blank line's EndOfHeaders and the next StartHeader. "Content-Length:" followed by "
  // 12" is thus read as 12.
  CompleteHeader();
  if (line.empty()) {
    EndOfHeaders();
    return;
  }
  StartHeader(line);
}

void ReplyReader::StartHeader(std::string_view line) {
  std::size_t colon = line.find(':');
  // A line without a colon is skipped, not refused; pending_ is kNone here, so its continuations
  // are skipped too.
  if (colon == std::string_view::npos) return;
  std::string_view name = Trim(line.substr(0, colon));
  if (EqualsNoCase(name, "Location")) {
    has_location_ = true;  // its presence is all that counts
  } else if (EqualsNoCase(name, "Transfer-Encoding")) {
    pending_ = Pending::kTransferEncoding;
  } else if (EqualsNoCase(name, "Content-Length")) {
    pending_ = Pending::kContentLength;
  }
  if (pending_ != Pending::kNone) pending_value_.assign(Trim(line.substr(colon + 1)));
}

void ReplyReader::CompleteHeader() {
  std::string_view value = Trim(pending_value_);
  if (pending_ == Pending::kTransferEncoding) {
    // A word within a list such as "gzip, chunked" is enough, and a later Transfer-Encoding header
    // cannot take the mark back.
    chunked_ = chunked_ || ContainsNoCase(value, "chunked");
  } else if (pending_ == Pending::kContentLength) {
    // Usable values are compared as numbers (03 is 3), unusable ones by their text.
    bool usable = IsDigits(value);
    std::uint64_t parsed = usable ? ParseDecimal(value) : 0;
    LengthKind kind = usable ? LengthKind::kValue : LengthKind::kUnusable;
    // The first value is recorded and later ones must agree with it: 5 and 05 do, 5 and 6 do not,
    // nor do 5 and "abc". A conflict is final, because `kind` is never kConflict and so differs
    // from it each time.
    if (length_kind_ == LengthKind::kAbsent) {
      length_kind_ = kind;
      length_ = parsed;
      if (!usable) unusable_length_.assign(value);
    } else if (length_kind_ != kind || (usable ? length_ != parsed : unusable_length_ != value)) {
      length_kind_ = LengthKind::kConflict;
    }
  }
  pending_ = Pending::kNone;
  pending_value_.clear();
}

// The order of the tests decides which rule wins: status first, then Location, then 204, then
// chunked, and the length last. A chunked reply is therefore accepted even when its Content-Length
// values conflict.
void ReplyReader::EndOfHeaders() {
  if (status_ == 100) {
    // An interim reply: its headers count for nothing; the real status line follows.
    has_location_ = chunked_ = false;
    length_kind_ = LengthKind::kAbsent;
    length_ = 0;
    unusable_length_.clear();
    phase_ = Phase::kStatusLine;
    return;
  }
  if (status_ < 200 || status_ > 299) {
    Fail("status " + std::to_string(status_));
    return;
  }
  if (has_location_) {
    Fail("reply carries a Location header");
    return;
  }
  // A 204 reply has no body by definition, so waiting for one, whatever the headers announce,
  // could only stall.
  if (status_ == 204) {
    Succeed();
    return;
  }
  if (chunked_) {
    phase_ = Phase::kChunkSize;
    return;
  }
  switch (length_kind_) {
    case LengthKind::kConflict:
      Fail("differing Content-Length values");
      return;
    case LengthKind::kValue:
      // A zero length has to finish here: Feed would wait for a byte that need not come, and
      // Finish would report the body as cut short.
      if (length_ == 0) {
        Succeed();
      } else if (length_ > limits_.max_body) {
        Fail("Content-Length over the body limit");
      } else {
        left_ = length_;
        phase_ = Phase::kBodyLength;
      }
      return;
    // Reached with no Content-Length, or with an unusable one whose repeats all had the same text.
    default:
      phase_ = Phase::kBodyUntilClose;
      return;
  }
}

void ReplyReader::ProcessChunkSize(std::string_view line) {
  std::uint64_t size = 0;
  std::size_t i = 0;
  for (; i < line.size() && HexValue(line[i]) >= 0; ++i) {
    // The shift below drops the top four bits, so they must still be clear; leading zeros do no
    // harm, however many.
    if (size > (kSaturated >> 4)) {
      Fail("chunk size does not fit 64 bits");
      return;
    }
    size = (size << 4) | static_cast<std::uint64_t>(HexValue(line[i]));
  }
  std::string_view rest = Trim(line.substr(i));
  // At least one hex digit is required, and after it only blanks or an extension from ';' on,
  // which is ignored: "1A;x=1" is a chunk of 1 * 16 + 10 = 26 bytes.
  if (i == 0 || (!rest.empty() && rest.front() != ';')) {
    Fail("bad chunk size line");
    return;
  }
  if (size == 0) {
    phase_ = Phase::kTrailers;
  } else if (size > limits_.max_body - body_.size()) {
    Fail("chunked body over the body limit");
  } else {
    left_ = size;
    phase_ = Phase::kChunkData;
  }
}

// `at_most` must not exceed the bytes at hand. Only the body read until close is measured here,
// since counted bodies were checked against max_body when their size was announced.
void ReplyReader::AppendBody(std::string_view& bytes, std::size_t at_most) {
  if (phase_ == Phase::kBodyUntilClose && body_.size() + at_most > limits_.max_body) {
    Fail("body over the limit");
    return;
  }
  body_.append(bytes.data(), at_most);
  bytes.remove_prefix(at_most);
  if (phase_ != Phase::kBodyUntilClose) left_ -= at_most;
}

// Leaving kNeedMore is what ends Feed's loop, even if input remains. The partial body is dropped
// so that a failed reply leaves none of it behind.
void ReplyReader::Fail(std::string why) {
  state_ = State::kFailed;
  phase_ = Phase::kFinished;
  failure_ = std::move(why);
  body_.clear();
}

void ReplyReader::Succeed() {
  state_ = State::kDone;
  phase_ = Phase::kFinished;
}

}  // namespace http
