// The answer to a selection request from tables: the request's numbers and what the program
// holds in, the writes and the answer's property out, and then which writes failed.
#include "selection_answers.h"

#include <gtest/gtest.h>

#include <ostream>

#include "text_targets.h"

namespace forms::backend::selections {
namespace {

const Names kNames{.targets = 10,
                   .timestamp = 11,
                   .multiple = 12,
                   .save_targets = 13,
                   .atom_pair = 14,
                   .atom = 4,
                   .integer = 19,
                   .null = 15,
                   .utf8_string = 16,
                   .compound_text = 17,
                   .text = 18,
                   .string = 31,
                   .text_plain = 20,
                   .text_plain_utf8 = 21};
constexpr AtomId kUnknownTarget = 99, kP1 = 501, kP2 = 502, kP3 = 503, kList = 600;
const Limits kLimits{1000};

Held Holding(bool clipboard = true) { return {clipboard, 4242, "caf\xe9 \x80", U"café €"}; }

// Xlib's COMPOUND_TEXT stands in here as a marked copy of its input, and fails for a
// snowman, as Xlib fails for a character its locale's charsets lack.
int compound_calls = 0;
bool FakeCompoundText(const std::string& utf8, Encoded& out) {
  ++compound_calls;
  if (utf8.find("\xe2\x98\x83") != std::string::npos) return false;
  out = {kNames.compound_text, "CT[" + utf8 + "]"};
  return true;
}

Write Bytes(AtomId property, AtomId type, std::string bytes) {
  return {property, type, 8, std::move(bytes), {}};
}
Write Items(AtomId property, AtomId type, std::vector<unsigned long> items) {
  return {property, type, 32, {}, std::move(items)};
}

const std::vector<unsigned long> kClipboardTargets = {11, 10, 12, 13, 16, 17, 18, 31, 21, 20};

struct SingleCase {
  const char* name;
  AtomId target, property;
  Held held;
  std::optional<Write> write;  // nothing: refused
};
// Named by its row in test names, not dumped as bytes.
void PrintTo(const SingleCase& row, std::ostream* out) { *out << row.name; }

const SingleCase kSingles[] = {
    {"targets_of_the_clipboard", 10, kP1, Holding(), Items(kP1, 4, kClipboardTargets)},
    {"targets_of_the_primary", 10, kP1, Holding(false),
     Items(kP1, 4, {11, 10, 12, 16, 17, 18, 31, 21, 20})},
    {"timestamp", 11, kP1, Holding(), Items(kP1, 19, {4242})},
    {"save_targets", 13, kP1, Holding(), Items(kP1, 15, {})},
    {"utf8_string_is_the_bytes_copied", 16, kP1, Holding(), Bytes(kP1, 16, "caf\xe9 \x80")},
    {"string_is_latin1_of_what_is_shown", 31, kP1, Holding(), Bytes(kP1, 31, "caf\xe9 \\u20ac")},
    {"compound_text", 17, kP1, Holding(), Bytes(kP1, 17, "CT[caf\xc3\xa9 \xe2\x82\xac]")},
    {"text_is_compound_text", 18, kP1, Holding(), Bytes(kP1, 17, "CT[caf\xc3\xa9 \xe2\x82\xac]")},
    {"compound_text_xlib_cannot_write_is_refused",
     17,
     kP1,
     {true, 1, "\xe2\x98\x83", U"☃"},
     std::nullopt},
    {"text_xlib_cannot_write_is_string",
     18,
     kP1,
     {true, 1, "\xe2\x98\x83", U"☃"},
     Bytes(kP1, 31, "\\u2603")},
    {"text_plain_utf8", 21, kP1, {true, 1, "a\nb", U"a\nb"}, Bytes(kP1, 21, "a\r\nb")},
    {"text_plain", 20, kP1, Holding(), Bytes(kP1, 20, "caf\\u00e9 \\u20ac")},
    {"a_target_not_held_is_refused", kUnknownTarget, kP1, Holding(), std::nullopt},
    {"no_property_names_the_target", 16, kNone, Holding(), Bytes(16, 16, "caf\xe9 \x80")},
    {"no_target_and_no_property", kNone, kNone, Holding(), std::nullopt},
    {"multiple_without_a_property", 12, kNone, Holding(), std::nullopt},
    {"a_text_longer_than_one_request",
     16,
     kP1,
     {true, 1, std::string(1001, 'x'), U""},
     std::nullopt},
    {"a_text_as_long_as_one_request",
     16,
     kP1,
     {true, 1, std::string(1000, 'x'), U""},
     Bytes(kP1, 16, std::string(1000, 'x'))},
};

class Single : public testing::TestWithParam<SingleCase> {};

TEST_P(Single, WritesTheConversionAndNamesItsPropertyUnlessItFailed) {
  const SingleCase& c = GetParam();
  const Plan plan =
      PlanAnswer({c.target, c.property, {}}, c.held, kNames, kLimits, FakeCompoundText);
  EXPECT_FALSE(plan.pair_list);
  if (!c.write) {
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_EQ(Settle(plan, {}).property, kNone);
    return;
  }
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0], *c.write);
  // Answered with the property written; refused when that write failed.
  EXPECT_EQ(Settle(plan, {true}).property, c.write->property);
  EXPECT_EQ(Settle(plan, {false}).property, kNone);
  EXPECT_FALSE(Settle(plan, {false}).pair_list);
}

INSTANTIATE_TEST_SUITE_P(Table, Single, testing::ValuesIn(kSingles),
                         [](const auto& row) { return std::string(row.param.name); });

PairList Pairs(std::vector<unsigned long> items) {
  return {true, kNames.atom_pair, 32, std::move(items), false};
}

struct MultipleCase {
  const char* name;
  PairList pairs;
  Limits limits;
  // The pairs written back (nothing: the whole request refused) and the properties written.
  std::optional<std::vector<unsigned long>> answered;
  std::vector<AtomId> written;
};
// Named by its row in test names, not dumped as bytes.
void PrintTo(const MultipleCase& row, std::ostream* out) { *out << row.name; }

const unsigned long kHigh = ~0xffffffffUL;  // bits above the 32 a format-32 item carries

const MultipleCase kMultiples[] = {
    {"each_pair_as_its_target_alone",
     Pairs({16, kP1, kUnknownTarget, kP2, 11, kP3, 12, 504, 31, kNone}),
     kLimits,
     std::vector<unsigned long>{16, kP1, kUnknownTarget, kNone, 11, kP3, 12, kNone, 31, kNone},
     {kP1, kP3}},
    {"a_pair_writing_over_the_list",
     Pairs({16, kList, 16, kP1}),
     kLimits,
     std::vector<unsigned long>{16, kNone, 16, kP1},
     {kP1}},
    {"an_empty_list", Pairs({}), kLimits, std::vector<unsigned long>{}, {}},
    {"items_beyond_32_bits_are_their_low_32",
     Pairs({kHigh | 16, kHigh | kP1}),
     kLimits,
     std::vector<unsigned long>{16, kP1},
     {kP1}},
    {"writes_no_larger_than_one_request_together",
     Pairs({16, kP1, 16, kP2, 11, kP3}),
     {10},
     std::vector<unsigned long>{16, kP1, 16, kNone, 11, kP3},
     {kP1, kP3}},
    {"an_odd_list", Pairs({16, kP1, 31}), kLimits, std::nullopt, {}},
    {"not_atom_pair", {true, kNames.atom, 32, {16, kP1}, false}, kLimits, std::nullopt, {}},
    {"not_format_32", {true, kNames.atom_pair, 8, {}, false}, kLimits, std::nullopt, {}},
    {"not_readable", {false, kNone, 0, {}, false}, kLimits, std::nullopt, {}},
    {"longer_than_read", {true, kNames.atom_pair, 32, {16, kP1}, true}, kLimits, std::nullopt, {}},
    {"more_items_than_the_bound",
     Pairs(std::vector<unsigned long>(2 * kMaxPairs + 2, 11)),
     kLimits,
     std::nullopt,
     {}},
};

class Multiple : public testing::TestWithParam<MultipleCase> {};

TEST_P(Multiple, AnswersEachPairOrRefusesTheList) {
  const MultipleCase& c = GetParam();
  const Plan plan =
      PlanAnswer({kNames.multiple, kList, c.pairs}, Holding(), kNames, c.limits, FakeCompoundText);
  std::vector<AtomId> written;
  for (const Write& write : plan.writes) written.push_back(write.property);
  EXPECT_EQ(written, c.written);
  const Settled settled = Settle(plan, std::vector<bool>(plan.writes.size(), true));
  if (!c.answered) {
    EXPECT_FALSE(settled.pair_list);
    EXPECT_EQ(settled.property, kNone);
    return;
  }
  ASSERT_TRUE(settled.pair_list);
  EXPECT_EQ(*settled.pair_list, Items(kList, kNames.atom_pair, *c.answered));
  EXPECT_EQ(settled.property, kList);
}

INSTANTIATE_TEST_SUITE_P(Table, Multiple, testing::ValuesIn(kMultiples),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MultipleWrites, AFailedWriteNamesNoneForItsPairAlone) {
  const Plan plan =
      PlanAnswer({kNames.multiple, kList, Pairs({16, kP1, 99, kP2, 31, kP3, 11, 504})}, Holding(),
                 kNames, kLimits, FakeCompoundText);
  ASSERT_EQ(plan.writes.size(), 3u);
  EXPECT_EQ(plan.writes[1], Bytes(kP3, 31, "caf\xe9 \\u20ac"));
  const Settled settled = Settle(plan, {true, false, true});
  ASSERT_TRUE(settled.pair_list);
  EXPECT_EQ(settled.pair_list->items,
            (std::vector<unsigned long>{16, kP1, 99, kNone, 31, kNone, 11, 504}));
  EXPECT_EQ(settled.property, kList);
}

TEST(MultipleWrites, EachTargetIsConvertedOnceAndTheLongestListIsAnswered) {
  std::vector<unsigned long> items;
  for (std::size_t i = 0; i < kMaxPairs; ++i) items.insert(items.end(), {17, 1000 + i});
  compound_calls = 0;
  const Plan plan = PlanAnswer({kNames.multiple, kList, Pairs(items)}, Holding(), kNames, {1 << 20},
                               FakeCompoundText);
  EXPECT_EQ(compound_calls, 1);
  ASSERT_EQ(plan.writes.size(), kMaxPairs);
  EXPECT_EQ(plan.writes.back(), Bytes(1000 + kMaxPairs - 1, 17, "CT[caf\xc3\xa9 \xe2\x82\xac]"));
  EXPECT_EQ(Settle(plan, std::vector<bool>(kMaxPairs, true)).pair_list->items, items);
}

TEST(PairListProperty, OnlyMultipleReadsOne) {
  EXPECT_EQ(PairListProperty(kNames.multiple, kList, kNames), kList);
  EXPECT_EQ(PairListProperty(kNames.multiple, kNone, kNames), kNone);
  EXPECT_EQ(PairListProperty(kNames.utf8_string, kList, kNames), kNone);
}

}  // namespace
}  // namespace forms::backend::selections
