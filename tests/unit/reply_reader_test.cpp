// The reply reader over a table of raw replies, fed whole and byte by byte.
#include "reply_reader.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using http::ReplyReader;
using State = ReplyReader::State;

// A table of raw replies runs through two parameterised tests, one feeding the reply whole and one
// a byte at a time. Both then pass the reader to ExpectOutcome, which closes it if the row says so
// and compares the state and body. A row has one expected result for both ways, because the
// outcome must not depend on how the bytes were split. The tests after the table build their own
// input for the limits on lines, folded headers and bodies.
struct Case {
  const char* name;
  std::string reply;
  bool closed_after;                // the peer closes after sending `reply`
  std::optional<std::string> body;  // nullopt: the reply fails
};

// Each header must bring its own line end, since only the blank line after them is added here.
// With no headers the body follows the status line and that blank line, and so runs until the
// close.
std::string Ok(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
}

// Repeated lengths agree by value when they are numbers (3 and 003) and by text when they are not;
// an unusable length that agrees is ignored and the body runs until the close. A Location header
// fails even a 200. The limit is 1048576 bytes: a length of 1048577 or a chunk size of hex 100001,
// the same number, fails. Sizes that would wrap are refused as well: hex 10000000000000001 is 2^64
// + 1 and would become 1.
const Case kCases[] = {
    {"length", Ok("Content-Length: 11\r\n", "203.0.113.7"), false, "203.0.113.7"},
    {"until_close", Ok("", "198.51.100.1"), true, "198.51.100.1"},
    {"until_close_not_closed", Ok("", "198.51.100.1"), false, std::nullopt},
    {"bare_lf_lines", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", false, "abc"},
    {"no_reason_phrase", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx", false, "x"},
    {"empty_200", Ok("Content-Length: 0\r\n", ""), false, ""},
    {"empty_until_close", Ok("", ""), true, ""},
    {"204_ignores_body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", false, ""},
    {"299", "HTTP/1.1 299 Whatever\r\nContent-Length: 2\r\n\r\nok", false, "ok"},
    {"multiline_body_unchanged", Ok("Content-Length: 9\r\n", " 1.2\r\n3 \n"), false,
     " 1.2\r\n3 \n"},
    {"binary_body", Ok("Content-Length: 4\r\n", std::string("\0\xff\r\x80", 4)), false,
     std::string("\0\xff\r\x80", 4)},
    {"header_case", Ok("cOnTeNt-LeNgTh: 2\r\n", "ab"), false, "ab"},
    {"100_then_200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
     false, "hi"},
    {"100_headers_forgotten",
     "HTTP/1.1 100 Continue\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\n\r\nhi", true, "hi"},
    {"101", "HTTP/1.1 101 Switching\r\n\r\n", false, std::nullopt},
    {"301", "HTTP/1.1 301 Moved\r\nLocation: http://x/\r\nContent-Length: 2\r\n\r\nab", false,
     std::nullopt},
    {"302_without_location", "HTTP/1.1 302 Found\r\nContent-Length: 2\r\n\r\nab", false,
     std::nullopt},
    {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", false, std::nullopt},
    {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\n1.2.3.4", false, std::nullopt},
    {"500", "HTTP/1.1 500 Oops\r\n\r\n1.2.3.4", true, std::nullopt},
    {"200_with_location", Ok("Location: /elsewhere\r\nContent-Length: 2\r\n", "ab"), false,
     std::nullopt},
    {"200_with_empty_location", Ok("location:\r\n", "ab"), true, std::nullopt},
    {"status_not_number", "HTTP/1.1 2OO OK\r\n\r\nab", true, std::nullopt},
    // A status of digits is a number however long: leading zeros count for nothing, and
    // a value that would wrap around 2^32 to a success or an interim reply is neither.
    {"status_leading_zeros", "HTTP/1.1 0000000200 OK\r\nContent-Length: 2\r\n\r\nab", false, "ab"},
    {"status_many_leading_zeros", "HTTP/1.1 " + std::string(40, '0') + "204 X\r\n\r\n", false, ""},
    {"status_2_32_plus_200", "HTTP/1.1 4294967496 OK\r\nContent-Length: 2\r\n\r\nab", false,
     std::nullopt},
    {"status_2_32_plus_100_then_200",
     "HTTP/1.1 4294967396 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", false,
     std::nullopt},
    {"status_2_64_plus_200", "HTTP/1.1 18446744073709551816 OK\r\n\r\nab", true, std::nullopt},
    {"status_past_any_range", "HTTP/1.1 " + std::string(30, '9') + " OK\r\n\r\nab", true,
     std::nullopt},
    {"status_missing", "HTTP/1.1\r\n\r\nab", true, std::nullopt},
    {"garbage", "hello\r\n\r\n", true, std::nullopt},
    {"closed_before_anything", "", true, std::nullopt},
    {"closed_in_status_line", "HTTP/1.1 200 O", true, std::nullopt},
    {"closed_in_headers", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", true, std::nullopt},
    {"cut_short", Ok("Content-Length: 20\r\n", "203.0.113.7\n"), true, std::nullopt},
    {"extra_bytes_ignored", Ok("Content-Length: 2\r\n", "abcdef"), false, "ab"},
    {"length_not_decimal", Ok("Content-Length: 0x10\r\n", "abc"), true, "abc"},
    {"length_negative", Ok("Content-Length: -3\r\n", "abc"), true, "abc"},
    {"length_repeated_same", Ok("Content-Length: 3\r\nContent-Length: 3\r\n", "abc"), false, "abc"},
    {"length_differing", Ok("Content-Length: 3\r\nContent-Length: 4\r\n", "abcd"), false,
     std::nullopt},
    {"length_same_number_other_text", Ok("Content-Length: 3\r\nContent-Length: 003\r\n", "abc"),
     false, "abc"},
    {"length_unusable_repeated_same", Ok("Content-Length: abc\r\nContent-Length: abc\r\n", "ab"),
     true, "ab"},
    {"length_unusable_differing", Ok("Content-Length: abc\r\nContent-Length: xyz\r\n", "ab"), true,
     std::nullopt},
    {"length_unusable_then_usable", Ok("Content-Length: abc\r\nContent-Length: 2\r\n", "ab"), true,
     std::nullopt},
    {"length_usable_then_unusable", Ok("Content-Length: 2\r\nContent-Length: -2\r\n", "ab"), true,
     std::nullopt},
    {"length_unusable_folded_differs", Ok("Content-Length: a\r\n b\r\nContent-Length: a\r\n", "ab"),
     true, std::nullopt},
    {"length_over_limit", Ok("Content-Length: 1048577\r\n", ""), false, std::nullopt},
    {"length_huge", Ok("Content-Length: 99999999999999999999999\r\n", ""), false, std::nullopt},
    {"length_at_limit_waits", Ok("Content-Length: 1048576\r\n", "x"), false, std::nullopt},
    {"folded_length", Ok("Content-Length:\r\n 4\r\n", "abcd"), false, "abcd"},
    // The line limit is on each line as read, not on a folded header joined up.
    {"folded_over_two_long_lines",
     Ok("X-Long: " + std::string(10000, 'a') + "\r\n " + std::string(10000, 'b') + "\r\n" +
            "Content-Length: 2\r\n",
        "ab"),
     false, "ab"},
    {"folded_length_over_two_long_lines",
     Ok("Content-Length:" + std::string(10000, ' ') + "\r\n" + std::string(10000, ' ') + "2\r\n",
        "ab"),
     false, "ab"},
    {"folded_other_header_cannot_hide_location",
     Ok("X-A: 1\r\n Location: /x\r\nContent-Length: 2\r\n", "ab"), false, "ab"},
    {"location_folded_away_still_present",
     Ok("Location:\r\n " + std::string(10000, 'x') + "\r\n", "ab"), true, std::nullopt},
    {"folded_transfer_encoding",
     Ok("Transfer-Encoding: gzip,\r\n\tchunked\r\n", "2\r\nab\r\n0\r\n\r\n"), false, "ab"},
    {"chunked",
     Ok("Transfer-Encoding: chunked\r\n", "3\r\n203\r\n8;ext=1\r\n.0.113.7\r\n0\r\n\r\n"), false,
     "203.0.113.7"},
    {"chunked_wins_over_length",
     Ok("Content-Length: 1\r\nTransfer-Encoding: Chunked\r\n", "2\r\nab\r\n0\r\nX-T: 1\r\n\r\n"),
     false, "ab"},
    {"chunked_uppercase_hex", Ok("Transfer-Encoding: chunked\r\n", "A\r\n0123456789\r\n0\r\n\r\n"),
     false, "0123456789"},
    {"chunked_closed_midway", Ok("Transfer-Encoding: chunked\r\n", "5\r\nab"), true, std::nullopt},
    {"chunked_closed_before_trailer_end", Ok("Transfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\n"),
     true, std::nullopt},
    {"chunk_data_overrun", Ok("Transfer-Encoding: chunked\r\n", "2\r\nabc\r\n0\r\n\r\n"), false,
     std::nullopt},
    {"chunk_size_not_hex", Ok("Transfer-Encoding: chunked\r\n", "zz\r\n"), false, std::nullopt},
    {"chunk_size_2_64_plus_1", Ok("Transfer-Encoding: chunked\r\n", "10000000000000001\r\n"), false,
     std::nullopt},
    {"chunk_size_over_limit", Ok("Transfer-Encoding: chunked\r\n", "100001\r\n"), false,
     std::nullopt},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds nothing of its own; it is there so that GetParam gives each test its row.
class ReplyTable : public ::testing::TestWithParam<Case> {};

void ExpectOutcome(const Case& c, ReplyReader& reader) {
  // Must come before the state is read: a body without a length is complete only once the close is
  // known.
  if (c.closed_after) reader.Finish();
  if (c.body) {
    // Stops this helper on failure, so that the body is compared only for a finished reply.
    ASSERT_EQ(reader.state(), State::kDone) << reader.failure();
    EXPECT_EQ(reader.body(), *c.body);
  } else {
    // Not a check for kFailed, because some of these rows leave the reader waiting:
    // until_close_not_closed has all its bytes but no close, and length_at_limit_waits has 1 byte
    // of 1048576.
    EXPECT_NE(reader.state(), State::kDone) << "body: " << reader.body();
  }
}

TEST_P(ReplyTable, WholeReply) {
  ReplyReader reader;
  reader.Feed(GetParam().reply);
  ExpectOutcome(GetParam(), reader);
}

TEST_P(ReplyTable, ByteByByte) {
  ReplyReader reader;
  // The view points at the loop's own copy of the byte, which is gone after the call, so the
  // reader has to copy what it keeps. Bytes also go on arriving after the reply is done, as in
  // extra_bytes_ignored, and must not change the result.
  for (char c : GetParam().reply) reader.Feed(std::string_view(&c, 1));
  ExpectOutcome(GetParam(), reader);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyTable, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReplyLines, LimitIsOnTheLineWithoutItsEnd) {
  const std::string longest(16384, 'a');
  for (const char* end : {"\r\n", "\n"}) {
    ReplyReader ok;
    // "X-Long: " is 8 characters, so 8 + 16376 gives a line of exactly 16384, the longest allowed.
    // Neither the line feed nor the carriage return before it counts.
    ok.Feed(Ok("X-Long: " + longest.substr(8) + end, ""));
    // No length was sent, so the empty body is done only with the close.
    ok.Finish();
    EXPECT_EQ(ok.state(), State::kDone) << ok.failure();

    ReplyReader over;
    // One character more, 8 + 16377 = 16385, is over the limit.
    over.Feed(Ok("X-Long: " + longest.substr(7) + end, ""));
    over.Finish();
    EXPECT_EQ(over.state(), State::kFailed);
  }
}

TEST(ReplyLines, EndlessLineFailsWithoutBuffering) {
  ReplyReader reader;
  reader.Feed("HTTP/1.1 200 OK\r\nX: ");
  const std::string block(4096, 'a');
  int fed = 0;
  // The cap on blocks ends the loop if the reader never fails, so that a regression shows as a
  // failed check and not as a hang.
  while (reader.state() == State::kNeedMore && fed < 100) {
    reader.Feed(block);
    ++fed;
  }
  EXPECT_EQ(reader.state(), State::kFailed);
  // The line starts with the 3 characters "X: ", so four blocks bring it to 16387, past 16384; a
  // fifth is allowed as slack. A reader that looked at the length only at the line's end would
  // take all 100.
  EXPECT_LE(fed, 5);
}

// Folded values of these two headers have to be joined before they can be read, so they are
// buffered and need a cap of their own: every single line here is well within the line limit.
TEST(ReplyLines, EndlessFoldedFramingHeaderFails) {
  for (const char* header : {"Content-Length: 1", "Transfer-Encoding: gzip"}) {
    ReplyReader reader;
    reader.Feed("HTTP/1.1 200 OK\r\n" + std::string(header) + "\r\n");
    // The leading space is what makes the line a continuation of the header before it.
    const std::string line = std::string(1000, 'a').insert(0, 1, ' ') + "\r\n";
    int fed = 0;
    for (; fed < 1000 && reader.state() == State::kNeedMore; ++fed) reader.Feed(line);
    EXPECT_EQ(reader.state(), State::kFailed) << header;
    // The joined cap, 64 KiB, and not much more.
    EXPECT_GE(fed, 60) << header;
    // Each line adds about 1001 characters, so 65536 is passed at about the 66th. The range of 60
    // to 70 leaves room for how the joined text is counted.
    EXPECT_LE(fed, 70) << header;
  }
}

TEST(ReplyLines, EndlessFoldedOtherHeaderIsLetGo) {
  // Continuations of a header the framing does not read are dropped line by line, so
  // however many come, the reader keeps going and still frames the body.
  ReplyReader reader;
  reader.Feed("HTTP/1.1 200 OK\r\nX: a\r\n");
  // 16001 characters without the line end, just under the line limit, so that no single line is
  // the reason for a failure.
  const std::string line = std::string(16000, 'a').insert(0, 1, ' ') + "\r\n";
  // About 3.2 million characters in all, some fifty times the cap that applies to joined framing
  // headers.
  for (int i = 0; i < 200; ++i) reader.Feed(line);
  ASSERT_EQ(reader.state(), State::kNeedMore) << reader.failure();
  // A line without a leading space ends the folded header, and this one must still be recognised
  // after all the dropped text.
  reader.Feed("Content-Length: 2\r\n\r\nab");
  ASSERT_EQ(reader.state(), State::kDone) << reader.failure();
  EXPECT_EQ(reader.body(), "ab");
}

TEST(ReplyBody, UntilCloseOverLimitFails) {
  // The first limit is for a line, the second for the body, here 10 bytes.
  ReplyReader reader({16384, 10});
  reader.Feed(Ok("", "0123456789"));
  // Ten bytes are exactly at the limit and allowed; the reader waits because only a close can end
  // this body.
  EXPECT_EQ(reader.state(), State::kNeedMore);
  reader.Feed("x");
  EXPECT_EQ(reader.state(), State::kFailed);
  // A failed reply gives up the bytes it had gathered, so a caller cannot take a part for the
  // whole.
  EXPECT_TRUE(reader.body().empty());
}

TEST(ReplyBody, ChunksAddUpAgainstTheLimit) {
  ReplyReader reader({16384, 10});
  // Either chunk of 6 would fit in 10, but together they make 12. The second chunk's data is never
  // fed, so the reader has to fail on its size line alone, before storing anything of it.
  reader.Feed(Ok("Transfer-Encoding: chunked\r\n", "6\r\n012345\r\n6\r\n"));
  EXPECT_EQ(reader.state(), State::kFailed);
}

}  // namespace
